// The open folder's session as the commands and the scan share it: the `Session` with the mutex
// that each user holds for one whole operation (a decision, an undo of many steps, a batch of file
// actions, the journal write of a skipped file), and the open folder's canonical root. `AppState`
// holds the handle; the scan's workers hold clones, so the session (and its folder lock) lives
// until the last of them lets go. `OpenSession` holds the two fields, each under its own mutex;
// `AppState` is one.
//
//   const fs::path root = VT_TRY(current_folder(state));  // "папка не открыта" when none is open
//   HeldSession held = VT_TRY(hold_session(state));
//   VT_TRY(held.session().set_verdict(key, Verdict::keep));   // the lock goes with `held`
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace marlowen {

inline constexpr std::string_view no_folder_text = "папка не открыта";

struct SharedSession {
    explicit SharedSession(vt_photo_core::Session opened) : session(std::move(opened)) {}

    std::mutex mutex;
    vt_photo_core::Session session;
};

// The open session, locked for as long as the object lives; it keeps the session alive even when
// another folder is opened meanwhile.
class HeldSession {
public:
    explicit HeldSession(std::shared_ptr<SharedSession> shared) : shared_(std::move(shared)), lock_(shared_->mutex) {}

    vt_photo_core::Session& session() { return shared_->session; }

private:
    std::shared_ptr<SharedSession> shared_;
    std::unique_lock<std::mutex> lock_;
};

// The open folder's session and canonical root; none while no folder is open.
struct OpenSession {
    std::mutex session_mutex;
    std::shared_ptr<SharedSession> session;
    std::mutex root_mutex;
    std::optional<std::filesystem::path> root;
};

// The open folder's canonical root, or "папка не открыта".
vt_photo_core::Result<std::filesystem::path> current_folder(OpenSession& state);
// The open folder's session, or "папка не открыта"; its field is locked only for the copy. Lock
// the session itself for the whole operation.
vt_photo_core::Result<std::shared_ptr<SharedSession>> current_session(OpenSession& state);
// The open session, locked.
vt_photo_core::Result<HeldSession> hold_session(OpenSession& state);
// Makes `session` (none: no folder) the open one with its root, each field under its mutex.
void set_open_session(OpenSession& state, std::shared_ptr<SharedSession> session,
                      std::optional<std::filesystem::path> root);

}  // namespace marlowen
