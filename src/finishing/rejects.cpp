/*
 * Carries out the reject and Trash commands on the open shoot by handing batches to the `fileops`
 * layer and folding its per-file results into one answer. A command first resolves the open folder
 * or session and returns early with the error when there is none. The batches that take a pause
 * hold the session's mutex through a `unique_lock` and pass `decisions::unlocked(lock, let_in)`
 * along, so the session is free between slices. The two conversion helpers at the top build the
 * answers, so a file's failure becomes a line of text while a batch's failure becomes the error of
 * the call.
 */
#include "finishing/rejects.hpp"

#include "decisions/decisions.hpp"
#include "finishing/shoot_paths.hpp"
#include "open_session.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"
#include "vt_photo_core/platform/sys.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace marlowen::finishing {
namespace {

namespace core = vt_photo_core;
namespace fileops = vt_photo_core::fileops;
namespace fs = std::filesystem;

using fileops::FileOpResult;

// The moved paths and failure lines of a batch of moves, in the order handled.
MoveResult move_result(const std::vector<FileOpResult>& results) {
    MoveResult answer;
    for (const FileOpResult& result : results) {
        // The path listed is the one the file was moved from: a restore of `_Rejected/day/b.jpg`
        // reports that path, not `day/b.jpg`. An outcome that is neither a move nor a failure
        // appears in neither list.
        if (result.outcome.moved_dst() != nullptr) {
            answer.moved_paths.push_back(core::path_text(result.path));
        } else if (const std::string* error = result.outcome.failed_error()) {
            answer.failed.push_back(failure_line(result.path, *error));
        }
    }
    return answer;
}

// `failed` arrives holding the path filter's lines and is taken by value so that the batch's own
// failures can be appended behind them.
RecycleResult recycle_result(std::vector<std::string> failed, const std::vector<FileOpResult>& results,
                             const std::optional<RecycleBlocker>& blocked) {
    RecycleResult answer;
    answer.failed = std::move(failed);
    for (const FileOpResult& result : results) {
        if (std::holds_alternative<core::Outcome::Recycled>(result.outcome.value)) {
            answer.recycled_paths.push_back(core::path_text(result.path));
        } else if (std::holds_alternative<core::Outcome::Destroyed>(result.outcome.value)) {
            answer.destroyed.push_back(core::path_text(result.path));
        } else if (const std::string* error = result.outcome.failed_error()) {
            answer.failed.push_back(failure_line(result.path, *error));
        }
    }
    answer.blocked = blocked;
    return answer;
}

std::vector<fs::path> as_paths(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

Result<MoveResult> move_to_rejected(OpenSession& state, const std::vector<std::string>& paths,
                                    const fileops::BatchPause& let_in) {
    const fs::path root = VT_TRY(current_folder(state));
    const std::vector<fs::path> targets = as_paths(paths);
    // This `shared_ptr` keeps the session alive for the whole batch, even if `state` lets go of it
    // while the lock is released between slices.
    const std::shared_ptr<SharedSession> shared = VT_TRY(current_session(state));
    // Done before the lock is taken, so the session stays free while keys are read. A missing file
    // yields no key but remains in `targets`: for a.jpg, b.jpg and a missing gone.jpg, two
    // verdicts are recorded, three moves are tried and one failure line comes back.
    const std::vector<core::FileKey> keys = decisions::keys_of(root, paths, let_in);
    std::unique_lock lock(shared->mutex);
    core::Session& session = shared->session;
    // The verdicts go in before any file moves, and a file whose move then fails keeps its reject.
    VT_TRY(session.set_group(keys, [](const std::optional<core::Decision>& in_force) {
        return core::Session::with_verdict(in_force, core::Verdict::reject);
    }));
    return move_result(VT_TRY(fileops::move_to_rejected(session, targets, decisions::unlocked(lock, let_in))));
}

Result<MoveResult> restore_rejected(OpenSession& state, const fileops::BatchPause& let_in) {
    const std::shared_ptr<SharedSession> shared = VT_TRY(current_session(state));
    std::unique_lock lock(shared->mutex);
    // The list is taken once, before the first slice; moves recorded while the lock is let go are
    // not added to it.
    const std::vector<fileops::RejectedMove> view = fileops::rejected_view(shared->session);
    if (view.empty()) return move_result({});
    return move_result(VT_TRY(fileops::restore_rejected(shared->session, view, decisions::unlocked(lock, let_in))));
}

Result<RejectedStats> rejected_stats(OpenSession& state) {
    HeldSession held = VT_TRY(hold_session(state));
    RejectedStats stats;
    const std::vector<fileops::RejectedMove> view = fileops::rejected_view(held.session());
    const std::vector<fileops::RejectedMove> unrecorded = fileops::unrecorded_rejected(held.session(), view);
    if (view.empty() && unrecorded.empty()) return stats;
    // Only what is still a photo of the shoot counts: a link put in its place is not followed out.
    const fs::path& root = held.session().root();
    // One open handle on the shoot serves every lookup below. Failing to open it gives zero
    // counts, not an error.
    const Result<core::platform::Dir> folder = core::platform::Dir::open(root);
    if (!folder) return stats;  // the shoot itself is gone: nothing lies there
    const auto tally = [&](const std::vector<fileops::RejectedMove>& moves, std::uint64_t& count,
                           std::uint64_t& bytes) {
        for (const fileops::RejectedMove& move : moves) {
            Result<vt_photo_core::shoot::ShootPhoto> photo =
                vt_photo_core::shoot::find_shoot_photo(*folder, root, move.current);
            // Skipped files make the count smaller than the list. With a.jpg of 4 bytes and b.jpg
            // of 2 the tally is 2 files and 6 bytes; once a.jpg is deleted by hand it is 1 and 2.
            if (!photo) continue;
            ++count;
            bytes += photo->stat.size;
        }
    };
    tally(view, stats.count, stats.bytes);
    tally(unrecorded, stats.unrecorded_count, stats.unrecorded_bytes);
    return stats;
}

Result<MoveResult> restore_unrecorded(OpenSession& state) {
    HeldSession held = VT_TRY(hold_session(state));
    const std::vector<fileops::RejectedMove> unrecorded = fileops::unrecorded_rejected(held.session());
    if (unrecorded.empty()) return move_result({});
    // No pause is passed here, so the session stays held from the listing to the last move.
    return move_result(VT_TRY(fileops::restore_rejected(held.session(), unrecorded)));
}

Result<std::optional<RecycleBlocker>> recycle_preflight(OpenSession& state, const std::vector<std::string>& paths,
                                                        fileops::TrashSystem& system,
                                                        const fileops::BatchPause& let_in) {
    const fs::path root = VT_TRY(current_folder(state));
    const ShootPaths split = filter_shoot_photos(root, paths);
    // Only the shoot's own photos are asked about; the filter's failure lines are dropped here,
    // and `recycle` reports them.
    return fileops::check_recycle_volumes(split.kept, system, let_in);
}

Result<RecycleResult> recycle(OpenSession& state, const std::vector<std::string>& paths, fileops::TrashSystem& system,
                              const fileops::BatchPause& let_in) {
    const fs::path root = VT_TRY(current_folder(state));
    ShootPaths split = filter_shoot_photos(root, paths);
    // Asked again even if the caller ran the preflight, and before the session is locked. One
    // blocker stops the whole batch: nothing is sent, and the answer carries only the filter's
    // lines and the blocker.
    if (auto blocker = fileops::check_recycle_volumes(split.kept, system, let_in)) {
        return recycle_result(std::move(split.failures), {}, blocker);
    }
    const std::shared_ptr<SharedSession> shared = VT_TRY(current_session(state));
    std::unique_lock lock(shared->mutex);
    // An error here fails the call as a whole, so the filter's lines are not reported either.
    const std::vector<FileOpResult> sent =
        VT_TRY(fileops::recycle(shared->session, split.kept, system, decisions::unlocked(lock, let_in)));
    return recycle_result(std::move(split.failures), sent, std::nullopt);
}

}  // namespace marlowen::finishing
