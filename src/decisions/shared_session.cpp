#include "decisions/shared_session.hpp"

#include "commands.hpp"

namespace marlowen {

vt_photo_core::Result<HeldSession> hold_session(AppState& state) {
    auto shared = current_session(state);
    if (!shared) return std::move(shared).error();
    return HeldSession(std::move(*shared));
}

}  // namespace marlowen
