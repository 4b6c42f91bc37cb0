/*
 * Reads and replaces the open folder's session and root. No function here holds both field mutexes
 * at once, so they need no lock order.
 */
#include "open_session.hpp"

#include <string>
#include <utility>

namespace marlowen {

vt_photo_core::Result<std::filesystem::path> current_folder(OpenSession& state) {
    std::lock_guard lock(state.root_mutex);
    if (!state.root) return vt_photo_core::Error(std::string(no_folder_text));
    return *state.root;
}

vt_photo_core::Result<std::shared_ptr<SharedSession>> current_session(OpenSession& state) {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return vt_photo_core::Error(std::string(no_folder_text));
    return state.session;
}

vt_photo_core::Result<HeldSession> hold_session(OpenSession& state) {
    // The field's mutex is already free when `HeldSession` waits for a busy session, so others can
    // still read the field.
    return HeldSession(VT_TRY(current_session(state)));
}

void set_open_session(OpenSession& state, std::shared_ptr<SharedSession> session,
                      std::optional<std::filesystem::path> root) {
    {
        // The scope ends this lock before the root's is taken.
        std::lock_guard lock(state.session_mutex);
        state.session = std::move(session);
    }
    std::lock_guard lock(state.root_mutex);
    state.root = std::move(root);
}

}  // namespace marlowen
