#include "finishing/rejects.hpp"

#include "commands.hpp"
#include "decisions/shared_session.hpp"
#include "finishing/shoot_paths.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <array>
#include <utility>

namespace marlowen::finishing {
namespace {

namespace core = vt_photo_core;
namespace fileops = vt_photo_core::fileops;
namespace fs = std::filesystem;

using fileops::FileOpResult;

Json text_list(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const std::string& text : texts) list.push_back(text);
    return list;
}

// The answer of a batch of moves: moved paths and failure lines, in the order handled.
Json move_result(const std::vector<FileOpResult>& results) {
    std::vector<std::string> moved;
    std::vector<std::string> failed;
    for (const FileOpResult& result : results) {
        if (result.outcome.moved_dst() != nullptr) {
            moved.push_back(core::path_text(result.path));
        } else if (const std::string* error = result.outcome.failed_error()) {
            failed.push_back(failure_line(result.path, *error));
        }
    }
    Json answer = Json::object();
    answer["moved"] = moved.size();
    answer["movedPaths"] = text_list(moved);
    answer["failed"] = text_list(failed);
    return answer;
}

Json recycle_result(std::vector<std::string> failed, const std::vector<FileOpResult>& results,
                    const std::optional<fileops::RecycleBlocker>& blocked) {
    std::vector<std::string> recycled;
    std::vector<std::string> destroyed;
    for (const FileOpResult& result : results) {
        if (std::holds_alternative<core::Outcome::Recycled>(result.outcome.value)) {
            recycled.push_back(core::path_text(result.path));
        } else if (std::holds_alternative<core::Outcome::Destroyed>(result.outcome.value)) {
            destroyed.push_back(core::path_text(result.path));
        } else if (const std::string* error = result.outcome.failed_error()) {
            failed.push_back(failure_line(result.path, *error));
        }
    }
    Json answer = Json::object();
    answer["recycled"] = recycled.size();
    answer["recycledPaths"] = text_list(recycled);
    answer["destroyed"] = text_list(destroyed);
    answer["failed"] = text_list(failed);
    answer["blocked"] = fileops::recycle_blocker_json(blocked);
    return answer;
}

Json stats_json(std::uint64_t count, std::uint64_t bytes) {
    Json answer = Json::object();
    answer["count"] = count;
    answer["bytes"] = bytes;
    return answer;
}

std::vector<fs::path> as_paths(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}


}  // namespace

Result<Json> move_to_rejected(AppState& state, const std::vector<std::string>& paths) {
    const fs::path root = VT_TRY(current_folder(state));
    const std::vector<fs::path> targets = as_paths(paths);
    HeldSession held = VT_TRY(hold_session(state));
    core::Session& session = held.session();
    for (const fs::path& path : targets) {
        Result<core::FileKey> key = core::FileKey::of(root, path);
        if (!key) continue;
        VT_TRY(session.set_verdict(*key, core::Verdict::reject));
    }
    return move_result(VT_TRY(fileops::move_to_rejected(session, targets)));
}

Result<Json> restore_rejected(AppState& state) {
    HeldSession held = VT_TRY(hold_session(state));
    const std::vector<fileops::RejectedMove> view = fileops::rejected_view(held.session());
    if (view.empty()) return move_result({});
    return move_result(VT_TRY(fileops::restore_rejected(held.session(), view)));
}

Result<Json> rejected_stats(AppState& state) {
    HeldSession held = VT_TRY(hold_session(state));
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    const std::vector<fileops::RejectedMove> view = fileops::rejected_view(held.session());
    if (view.empty()) return stats_json(count, bytes);
    // Only what is still a photo of the shoot counts: a link put in its place is not followed out.
    const fs::path& root = held.session().root();
    const Result<core::platform::Dir> folder = core::platform::Dir::open(root);
    if (!folder) return stats_json(count, bytes);  // the shoot itself is gone: nothing lies there
    for (const fileops::RejectedMove& move : view) {
        Result<fileops::ShootPhoto> photo = fileops::find_shoot_photo(*folder, root, move.current);
        if (!photo) continue;
        ++count;
        bytes += photo->stat.size;
    }
    return stats_json(count, bytes);
}

Result<Json> recycle_preflight(AppState& state, const std::vector<std::string>& paths,
                               fileops::TrashSystem& system) {
    const fs::path root = VT_TRY(current_folder(state));
    const ShootPaths split = filter_shoot_photos(root, paths);
    return fileops::recycle_blocker_json(fileops::check_recycle_volumes(split.kept, system));
}

Result<Json> recycle(AppState& state, const std::vector<std::string>& paths, fileops::TrashSystem& system) {
    const fs::path root = VT_TRY(current_folder(state));
    ShootPaths split = filter_shoot_photos(root, paths);
    if (auto blocker = fileops::check_recycle_volumes(split.kept, system)) {
        return recycle_result(std::move(split.failures), {}, blocker);
    }
    HeldSession held = VT_TRY(hold_session(state));
    const std::vector<FileOpResult> sent = VT_TRY(fileops::recycle(held.session(), split.kept, system));
    return recycle_result(std::move(split.failures), sent, std::nullopt);
}

}  // namespace marlowen::finishing
