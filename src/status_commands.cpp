// The status command: what the page shows of the AI runtime.
#include "command_handlers.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/text.hpp"

namespace marlowen {

namespace ai = vt_photo_core::ai;

// Three states are told apart: a null pointer means no initialisation yet, a failed result gives
// its error as the note, and a good one leaves the note null.
Json ai_status() {
    Json status = Json::object();
    const Result<ai::Runtime>* kept = ai::runtime();
    status["ready"] = kept != nullptr && kept->ok();
    if (kept == nullptr) {
        status["note"] = "ИИ не инициализирован";
    } else if (!kept->ok()) {
        status["note"] = kept->error().message();
    } else {
        status["note"] = nullptr;
    }
    status["runtime"] =
        kept != nullptr && kept->ok() ? Json(vt_photo_core::to_valid_utf8((*kept)->ort_version)) : Json(nullptr);
    // An array in every state, empty when the runtime is not ready, so the page can go through it
    // without a null check.
    status["degraded"] = Json::array();
    if (kept != nullptr && kept->ok()) {
        for (const auto& key : ai::missing_optional_models((*kept)->models)) status["degraded"].push_back(key);
    }
    return status;
}

namespace handlers {

Result<Json> ai_status_command(const Args&, Context&) { return ai_status(); }

}  // namespace handlers
}  // namespace marlowen
