// Decisions: verdicts, ratings and labels, the counts, undo and redo.
#include "command_handlers.hpp"

#include "decisions/decisions.hpp"

namespace marlowen {
namespace {

// Flattens the nested verdict counts, so the three totals sit beside canUndo and canRedo in one
// object.
Json counts_json(const decisions::Counts& counts) {
    Json answer = Json::object();
    answer["keep"] = counts.verdicts.keep;
    answer["maybe"] = counts.verdicts.maybe;
    answer["reject"] = counts.verdicts.reject;
    answer["canUndo"] = counts.can_undo;
    answer["canRedo"] = counts.can_redo;
    return answer;
}

// Shared by undo and undo_many, so a single step and a batch report a frame in the same shape.
Json undo_entry_json(const decisions::UndoEntry& entry) {
    Json answer = Json::object();
    answer["path"] = json_path(entry.path);
    // Null covers both a frame with no decision and one whose decision lacks a verdict: a frame
    // with 3 stars and no verdict gives null here and 3 in stars.
    answer["verdict"] = entry.verdict ? Json(std::string(vt_photo_core::verdict_text(*entry.verdict))) : Json(nullptr);
    answer["human"] = entry.human;
    answer["stars"] = entry.stars;
    answer["label"] = json_optional(entry.label);
    return answer;
}

}  // namespace

namespace handlers {

Result<Json> set_verdict(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    const Verdict verdict = VT_TRY(args.verdict("verdict"));
    // Only failure is passed on; a verdict equal to the stored one writes no record, yet still
    // answers null.
    VT_TRY(decisions::set_verdict(context.state, path, verdict));
    return Json(nullptr);
}

Result<Json> set_verdicts(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const Verdict verdict = VT_TRY(args.verdict("verdict"));
    // The number answered can be lower than the number of paths: of 5 frames, 2 already holding
    // this verdict, 3 are written, and 3 is then the n that undo_many needs to take the batch
    // back.
    return Json(VT_TRY(decisions::set_verdicts(context.state, paths, verdict, let_in(context))));
}

Result<Json> set_rating(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    const std::uint8_t stars = VT_TRY(args.byte("stars"));
    const std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));
    // Stars and label are stored together, so a label of none clears the stored one; set_ratings
    // changes stars alone.
    VT_TRY(decisions::set_rating(context.state, path, stars, label));
    return Json(nullptr);
}

Result<Json> set_ratings(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const std::uint8_t stars = VT_TRY(args.byte("stars"));
    return Json(VT_TRY(decisions::set_ratings(context.state, paths, stars, let_in(context))));
}

Result<Json> set_labels(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));
    return Json(VT_TRY(decisions::set_labels(context.state, paths, label, let_in(context))));
}

Result<Json> counts(const Args&, Context& context) { return counts_json(VT_TRY(decisions::counts(context.state))); }

Result<Json> undo(const Args&, Context& context) {
    // An error returns here, while an empty history comes back as an empty optional and is
    // answered as null.
    const std::optional<decisions::UndoEntry> undone = VT_TRY(decisions::undo(context.state));
    return undone ? undo_entry_json(*undone) : Json(nullptr);
}

Result<Json> undo_many(const Args& args, Context& context) {
    const std::uint64_t n = VT_TRY(args.count("n"));
    // If a step fails, the error replaces the whole list, even when earlier steps were undone.
    const std::vector<decisions::UndoEntry> undone = VT_TRY(decisions::undo_many(context.state, n, let_in(context)));
    Json entries = Json::array();
    for (const decisions::UndoEntry& entry : undone) {
        entries.push_back(undo_entry_json(entry));
    }
    return entries;
}

// Answers just true or false, with no frame entry as undo gives.
Result<Json> redo(const Args&, Context& context) { return Json(VT_TRY(decisions::redo(context.state))); }

}  // namespace handlers

}  // namespace marlowen
