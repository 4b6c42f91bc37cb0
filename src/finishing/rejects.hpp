// Acting on the photos of rejected frames: moving them into the shoot's `_Rejected` folder (with
// the verdict reject) and back, counting what lies there, and sending photos to the Trash after
// asking whether the Trash would keep them.
//
// The file work and its journalling are the session's; these commands keep the request to the
// shoot, hold the session for the whole batch and turn the per-file outcomes into one answer. A
// file that cannot be handled is a failure line of the answer; only a missing folder, a journal
// that cannot be written or a Trash that refuses the batch at the last moment fail the call.
//
//   Result<Json> moved = finishing::move_to_rejected(state, {"/shoot/a.jpg"});
//   // {"moved":1,"movedPaths":["/shoot/a.jpg"],"failed":[]}
//   Result<Json> sent = finishing::recycle(state, paths);
//   // {"recycled":..,"recycledPaths":[..],"destroyed":[..],"failed":[..],"blocked":null}
#pragma once

#include "app.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/recycle.hpp"

#include <string>
#include <vector>

namespace marlowen::finishing {

using vt_photo_core::Result;

// {"moved", "movedPaths", "failed"}: every path whose key builds is given the verdict reject, then
// all paths are moved into `_Rejected`.
Result<Json> move_to_rejected(AppState& state, const std::vector<std::string>& paths);
// {"moved", "movedPaths", "failed"}: everything the journal shows in `_Rejected` moved back.
Result<Json> restore_rejected(AppState& state);
// {"count", "bytes"} of the files the journal moved into `_Rejected` that are still there.
Result<Json> rejected_stats(AppState& state);
// null when the Trash would keep every path of the shoot among them, else the blocker.
Result<Json> recycle_preflight(AppState& state, const std::vector<std::string>& paths,
                               vt_photo_core::fileops::TrashSystem& system = vt_photo_core::fileops::system_trash());
// {"recycled", "recycledPaths", "destroyed", "failed", "blocked"}.
Result<Json> recycle(AppState& state, const std::vector<std::string>& paths,
                     vt_photo_core::fileops::TrashSystem& system = vt_photo_core::fileops::system_trash());


}  // namespace marlowen::finishing
