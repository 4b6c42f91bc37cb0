// The open folder's session as the commands share it: the `Session` with the mutex that a command
// holds from its first session call to its answer, so that a batch of decisions, an undo of many
// steps or a batch of file actions runs as one uninterrupted operation.
//
//   Result<HeldSession> held = hold_session(state);     // "папка не открыта" when none is open
//   if (!held) return held.error();
//   held->session().set_verdict(key, Verdict::keep);    // the lock goes with `held`
#pragma once

#include "app.hpp"
#include "scan/shared_session.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace marlowen {

// The open session, locked for as long as the object lives; it keeps the session alive even when
// another folder is opened meanwhile.
class HeldSession {
public:
    explicit HeldSession(std::shared_ptr<SharedSession> shared)
        : shared_(std::move(shared)), lock_(shared_->mutex) {}

    vt_photo_core::Session& session() { return shared_->session; }

private:
    std::shared_ptr<SharedSession> shared_;
    std::unique_lock<std::mutex> lock_;
};

// Takes the session handle out of the state (its field locked only for the copy), then locks the
// session itself.
vt_photo_core::Result<HeldSession> hold_session(AppState& state);

}  // namespace marlowen
