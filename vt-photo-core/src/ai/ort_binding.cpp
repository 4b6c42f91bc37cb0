/*
 * Loads ONNX Runtime and holds the single binding of the process. `probe_library` checks a
 * candidate and leaves it loaded; `set_up_environment` then loads it again, creates the
 * environment and publishes table and environment together for `binding` to read.
 */
#include "ort_binding.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/library.hpp"

#include <atomic>
#include <mutex>

namespace vt_photo_core::ai::ort {
namespace {

// Held for the whole set-up, so two callers cannot both find no binding and create two
// environments.
std::mutex binding_mutex;
// Published once with release order; read without locking by every session.
std::atomic<const Binding*> kept_binding{nullptr};

}  // namespace

std::string loadable_path(const std::filesystem::path& library) {
    const std::string& text = library.native();
    if (text.find('/') != std::string::npos) return text;
    return "./" + text;
}

std::string take_status_text(const Api& api, OrtStatus* status) {
    if (status == nullptr) return {};
    // The message lives inside the status, so it is copied before the release.
    const char* message = api.GetErrorMessage(status);
    std::string text = message ? to_valid_utf8(message) : std::string();
    api.ReleaseStatus(status);
    return text;
}

Result<ProbedLibrary> probe_library(const std::filesystem::path& library) {
    Result<platform::Library> loaded = platform::Library::load(loadable_path(library));
    if (!loaded) {
        return make_error("libonnxruntime.so.1 не грузится (битая, не та разрядность, нет зависимостей): {}",
                          loaded.error().message());
    }
    auto get_api_base = reinterpret_cast<GetApiBaseFunction>(loaded->symbol("OrtGetApiBase"));
    if (get_api_base == nullptr) return make_error("это не libonnxruntime.so.1: нет экспорта OrtGetApiBase");
    const ApiBase* base = get_api_base();
    if (base == nullptr) return make_error("libonnxruntime.so.1: OrtGetApiBase вернул NULL");
    const Api* api = base->GetApi(REQUIRED_ORT_API);
    // Read before the null check on the table, because the error for a library that is too old
    // names its version.
    const char* version_text = base->GetVersionString();
    std::string version = version_text ? to_valid_utf8(version_text) : std::string("неизвестна");
    if (api == nullptr) {
        return make_error("libonnxruntime.so.1 версии {} старее, чем требует сборка (нужен API 1.{}.x)", version,
                          REQUIRED_ORT_API);
    }
    return ProbedLibrary{std::move(*loaded).keep_loaded(), api, std::move(version)};
}

Result<EnvironmentSetup> set_up_environment(const std::filesystem::path& library) {
    std::lock_guard lock(binding_mutex);
    // Relaxed is enough here: the mutex already orders this read after an earlier store.
    if (kept_binding.load(std::memory_order_relaxed) != nullptr) return EnvironmentSetup::already_configured;

    platform::Library loaded = VT_TRY(platform::Library::load(loadable_path(library)));
    auto get_api_base = reinterpret_cast<GetApiBaseFunction>(loaded.symbol("OrtGetApiBase"));
    // A missing export, a null base and a missing API level all collapse into a null table and
    // share one error.
    const ApiBase* base = get_api_base ? get_api_base() : nullptr;
    const Api* api = base ? base->GetApi(REQUIRED_ORT_API) : nullptr;
    if (api == nullptr) return make_error("{}: нет API 1.{}.x", path_text(library), REQUIRED_ORT_API);
    OrtEnv* env = nullptr;
    if (OrtStatus* status = api->CreateEnv(LOGGING_LEVEL_WARNING, "marlowen", &env)) {
        return Error(take_status_text(*api, status));
    }
    // The library and the environment stay for the life of the process; so does this record.
    std::move(loaded).keep_loaded();
    // Stored as the last step, so a failure above leaves no binding and a later call can try
    // again. The release order makes both fields visible to a reader that sees the pointer.
    kept_binding.store(new Binding{api, env}, std::memory_order_release);
    return EnvironmentSetup::created;
}

const Binding* binding() { return kept_binding.load(std::memory_order_acquire); }

}  // namespace vt_photo_core::ai::ort
