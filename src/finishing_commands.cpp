// Finishing: the reject folder, the trash, copies of the selected frames and sidecars.
#include "command_handlers.hpp"

#include "finishing/finish.hpp"
#include "finishing/rejects.hpp"

namespace marlowen {
namespace {

using finishing::RecycleBlocker;

constexpr std::string_view finish_progress_event = "finish-progress";

// The page matches on these exact strings, so they are part of the answer's format and must not
// follow a rename of the enumerators.
std::string_view blocker_kind_name(RecycleBlocker::Kind kind) {
    switch (kind) {
        case RecycleBlocker::Kind::no_recycle_bin_on_volume: return "noRecycleBinOnVolume";
        case RecycleBlocker::Kind::deletes_bypass_bin: return "deletesBypassBin";
        case RecycleBlocker::Kind::budget_unknown: return "budgetUnknown";
        case RecycleBlocker::Kind::too_big: return "tooBig";
        case RecycleBlocker::Kind::read_only_volume: return "readOnlyVolume";
    }
    // Reached only by a value outside the enumerators. Without a default label in the switch,
    // compilers can warn when a new kind has no name here.
    return "budgetUnknown";
}

// Shared by the move into the reject folder and both restores. The count is taken from the list of
// moved paths, so the two cannot disagree.
Json move_result_json(const finishing::MoveResult& result) {
    Json answer = Json::object();
    answer["moved"] = result.moved_paths.size();
    answer["movedPaths"] = result.moved_paths;
    answer["failed"] = result.failed;
    return answer;
}

Json rejected_stats_json(const finishing::RejectedStats& stats) {
    Json answer = Json::object();
    answer["count"] = stats.count;
    answer["bytes"] = stats.bytes;
    answer["unrecorded"] = stats.unrecorded_count;
    answer["unrecordedBytes"] = stats.unrecorded_bytes;
    return answer;
}

// A batch can succeed in part: the recycled, destroyed and failed lists are reported side by side.
// For a.jpg sent twice and sub/d.jpg sent in two spellings, "recycled" is 2 and "failed" is empty.
// "blocked" is null when nothing blocked the run.
Json recycle_result_json(const finishing::RecycleResult& result) {
    Json answer = Json::object();
    answer["recycled"] = result.recycled_paths.size();
    answer["recycledPaths"] = result.recycled_paths;
    answer["destroyed"] = result.destroyed;
    answer["failed"] = result.failed;
    answer["blocked"] = recycle_blocker_json(result.blocked);
    return answer;
}

Json copy_result_json(const finishing::CopyResult& result) {
    Json answer = Json::object();
    answer["dir"] = json_path(result.dir);
    answer["copied"] = result.copied;
    answer["existed"] = result.existed;
    answer["bytes"] = result.bytes;
    answer["failed"] = result.failed;
    return answer;
}

// Two raw files that share one sidecar name give created 1, merged 0 and one failure line for the
// second.
Json xmp_result_json(const finishing::XmpResult& result) {
    Json answer = Json::object();
    answer["created"] = result.created;
    answer["merged"] = result.merged;
    answer["failed"] = result.failed;
    return answer;
}

// Sends "finish-progress" {done, total} to the page.
finishing::Progress emit_finish_progress(AppHandle& app) {
    // The callback holds a reference to the app, so it must not outlive it. The handlers below
    // pass it straight into the call that reports progress.
    return [&app](std::uint64_t done, std::uint64_t total) {
        Json payload = Json::object();
        payload["done"] = done;
        payload["total"] = total;
        app.emit(finish_progress_event, payload);
    };
}

// The items of a sidecar call, each an object or an array of its three fields.
Result<std::vector<finishing::XmpItem>> xmp_items(const Args& args, std::string_view key) {
    // The order of the names sets the indexes below: f[0] is the path, f[1] the stars, f[2] the
    // label. Reordering them here means changing the reads too.
    static const RecordShape shape{"an XmpItem record", {"path", "stars", "label"}, "path"};
    return args.records<finishing::XmpItem>(key, shape, [](const RecordFields& f) -> Result<finishing::XmpItem> {
        finishing::XmpItem item;
        item.path = VT_TRY(text_field(*f[0]));
        // A null rating or label is skipped before it is parsed, so the item keeps its default for
        // that field instead of failing.
        if (!f[1]->is_null()) item.stars = VT_TRY(byte_field(*f[1]));
        if (!f[2]->is_null()) item.label = VT_TRY(text_field(*f[2]));
        return item;
    });
}

}  // namespace

// Used both as the whole answer of recycle_preflight and as the "blocked" field of recycle, so the
// page reads one format in both places.
Json recycle_blocker_json(const std::optional<RecycleBlocker>& blocker) {
    if (!blocker) return nullptr;
    Json answer = Json::object();
    answer["kind"] = blocker_kind_name(blocker->kind);
    // The byte counts are sent for this kind alone; for the others the keys are absent, not zero.
    if (blocker->kind == RecycleBlocker::Kind::too_big) {
        answer["needBytes"] = blocker->need_bytes;
        answer["freeBytes"] = blocker->free_bytes;
    }
    return answer;
}

namespace handlers {

// An error from VT_TRY ends the whole command, while a refused path does not: it comes back as a
// line in "failed" of a successful answer. The other batch handlers work the same way.
Result<Json> move_to_rejected(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return move_result_json(VT_TRY(finishing::move_to_rejected(context.state, paths, let_in(context))));
}

Result<Json> restore_rejected(const Args&, Context& context) {
    return move_result_json(VT_TRY(finishing::restore_rejected(context.state, let_in(context))));
}

Result<Json> restore_unrecorded(const Args&, Context& context) {
    return move_result_json(VT_TRY(finishing::restore_unrecorded(context.state)));
}

Result<Json> rejected_stats(const Args&, Context& context) {
    return rejected_stats_json(VT_TRY(finishing::rejected_stats(context.state)));
}

// Answers only the blocker, or null when there is none, and asks about the same system trash that
// recycle uses.
Result<Json> recycle_preflight(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return recycle_blocker_json(VT_TRY(
        finishing::recycle_preflight(context.state, paths, vt_photo_core::fileops::system_trash(), let_in(context))));
}

Result<Json> recycle(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return recycle_result_json(
        VT_TRY(finishing::recycle(context.state, paths, vt_photo_core::fileops::system_trash(), let_in(context))));
}

Result<Json> copy_to_selected(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return copy_result_json(
        VT_TRY(finishing::copy_to_selected(context.state, context.app, paths, emit_finish_progress(context.app))));
}

Result<Json> write_xmp(const Args& args, Context& context) {
    // The items are read in full before any sidecar is written, so an error here leaves the shoot
    // untouched.
    const std::vector<finishing::XmpItem> items = VT_TRY(xmp_items(args, "items"));
    return xmp_result_json(
        VT_TRY(finishing::write_xmp(context.state, context.app, items, emit_finish_progress(context.app))));
}

}  // namespace handlers

}  // namespace marlowen
