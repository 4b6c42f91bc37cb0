/*
 * Turns the current session into a locked one; a failed lookup is passed on.
 */
#include "decisions/shared_session.hpp"

#include "commands.hpp"

namespace marlowen {

vt_photo_core::Result<HeldSession> hold_session(AppState& state) {
    return HeldSession(VT_TRY(current_session(state)));
}

}  // namespace marlowen
