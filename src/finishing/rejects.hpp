// Acting on the photos of rejected frames: moving them into the shoot's `_Rejected` folder (with
// the verdict reject) and back, counting what lies there, and sending photos to the Trash after
// asking whether the Trash would keep them.
//
// The file work and its journalling are the session's; these commands keep the request to the
// shoot, hold the session for the batch (a long one lets it go between its slices) and turn the
// per-file outcomes into one answer. A file that cannot be handled is a failure line of the
// answer; only a missing folder, a journal that cannot be written or a Trash that refuses the
// batch at the last moment fail the call.
//
//   Result<MoveResult> moved = finishing::move_to_rejected(state, {"/shoot/a.jpg"});
//   // moved->moved_paths == {"/shoot/a.jpg"}, moved->failed empty
//   Result<RecycleResult> sent = finishing::recycle(state, paths);   // sent->blocked: none, it ran
#pragma once

#include "open_session.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/recycle.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlowen::finishing {

using vt_photo_core::Result;
using vt_photo_core::fileops::RecycleBlocker;

// A batch of moves: the moved photos' paths and the failure lines, each in the order handled.
struct MoveResult {
    std::vector<std::string> moved_paths;
    std::vector<std::string> failed;
};

// The files the journal moved into `_Rejected` that are still there, and apart from them the files
// there that no record accounts for (`fileops::unrecorded_rejected`).
struct RejectedStats {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t unrecorded_count = 0;
    std::uint64_t unrecorded_bytes = 0;
};

// A batch sent to the Trash, or why none was sent.
struct RecycleResult {
    std::vector<std::string> recycled_paths;  // as sent
    std::vector<std::string> destroyed;       // deleted outright instead
    std::vector<std::string> failed;          // the filter's lines first, then the batch's
    std::optional<RecycleBlocker> blocked;    // none when the batch ran
};

// Every path whose key builds is given the verdict reject (the verdicts as one journal group),
// then all paths are moved into `_Rejected`. The keys are built and the files moved in slices with
// `let_in` called between them, the session let go meanwhile, so that a key press is answered
// while a long batch runs.
Result<MoveResult> move_to_rejected(OpenSession& state, const std::vector<std::string>& paths,
                                    const vt_photo_core::fileops::BatchPause& let_in = {});
// Everything the journal shows in `_Rejected` moved back, in slices as above.
Result<MoveResult> restore_rejected(OpenSession& state, const vt_photo_core::fileops::BatchPause& let_in = {});
Result<RejectedStats> rejected_stats(OpenSession& state);
// The files in `_Rejected` that no record accounts for, moved back to the places their paths there
// name, only where nothing lies (journalled, reject verdicts reset, as a restore of everything).
Result<MoveResult> restore_unrecorded(OpenSession& state);
// None when the Trash would keep every path of the shoot among them, else the blocker. The volumes
// are asked in slices with `let_in` called between them, as for a move (the session is not held).
Result<std::optional<RecycleBlocker>> recycle_preflight(
    OpenSession& state, const std::vector<std::string>& paths,
    vt_photo_core::fileops::TrashSystem& system = vt_photo_core::fileops::system_trash(),
    const vt_photo_core::fileops::BatchPause& let_in = {});
// The photos of the shoot among `paths` sent to the Trash after the preflight, in slices with
// `let_in` called between them, the session let go meanwhile (as for a move).
Result<RecycleResult> recycle(OpenSession& state, const std::vector<std::string>& paths,
                              vt_photo_core::fileops::TrashSystem& system = vt_photo_core::fileops::system_trash(),
                              const vt_photo_core::fileops::BatchPause& let_in = {});
}  // namespace marlowen::finishing
