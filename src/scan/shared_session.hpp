// The open folder's session as the commands and the scan share it: the `Session` with the mutex
// that each user holds for one whole operation (a decision, an undo, a batch of moves, the journal
// write of a skipped file). `AppState` holds the handle; the scan's workers hold clones, so the
// session (and its folder lock) lives until the last of them lets go.
//
//   Result<std::shared_ptr<SharedSession>> shared = current_session(state);
//   std::lock_guard lock((*shared)->mutex);
//   VT_TRY((*shared)->session.set_verdict(key, verdict));
#pragma once

#include "vt_photo_core/journal/session.hpp"

#include <mutex>
#include <utility>

namespace marlowen {

struct SharedSession {
    explicit SharedSession(vt_photo_core::Session opened) : session(std::move(opened)) {}

    std::mutex mutex;
    vt_photo_core::Session session;
};

}  // namespace marlowen
