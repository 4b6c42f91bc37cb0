#include "open_session.hpp"

#include <string>

namespace marlowen {

vt_photo_core::Result<std::filesystem::path> current_folder(AppState& state) {
    std::lock_guard lock(state.root_mutex);
    if (!state.root) return vt_photo_core::Error(std::string(no_folder_text));
    return *state.root;
}

vt_photo_core::Result<std::shared_ptr<SharedSession>> current_session(AppState& state) {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return vt_photo_core::Error(std::string(no_folder_text));
    return state.session;
}

vt_photo_core::Result<HeldSession> hold_session(AppState& state) { return HeldSession(VT_TRY(current_session(state))); }

}  // namespace marlowen
