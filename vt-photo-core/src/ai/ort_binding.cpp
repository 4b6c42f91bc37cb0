#include "ort_binding.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/text.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace vt_photo_core::ai::ort {
namespace {

std::mutex binding_mutex;
// Published once with release order; read without locking by every session.
std::atomic<const Binding*> kept_binding{nullptr};

std::string dl_error_text() {
    const char* text = dlerror();
    return text ? to_valid_utf8(text) : std::string("dlopen failed, but system did not report the error");
}

}  // namespace

std::string loadable_path(const std::filesystem::path& library) {
    const std::string& text = library.native();
    if (text.find('/') != std::string::npos) return text;
    return "./" + text;
}

std::string take_status_text(const Api& api, OrtStatus* status) {
    if (status == nullptr) return {};
    const char* message = api.GetErrorMessage(status);
    std::string text = message ? to_valid_utf8(message) : std::string();
    api.ReleaseStatus(status);
    return text;
}

Result<ProbedLibrary> probe_library(const std::filesystem::path& library) {
    dlerror();
    void* handle = dlopen(loadable_path(library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return make_error("onnxruntime.dll не грузится (битая, не та разрядность, нет зависимостей): {}",
                          dl_error_text());
    }
    auto get_api_base = reinterpret_cast<GetApiBaseFunction>(dlsym(handle, "OrtGetApiBase"));
    if (get_api_base == nullptr) {
        dlclose(handle);
        return make_error("это не onnxruntime.dll: нет экспорта OrtGetApiBase");
    }
    const ApiBase* base = get_api_base();
    if (base == nullptr) {
        dlclose(handle);
        return make_error("onnxruntime.dll: OrtGetApiBase вернул NULL");
    }
    const Api* api = base->GetApi(REQUIRED_ORT_API);
    const char* version_text = base->GetVersionString();
    std::string version = version_text ? to_valid_utf8(version_text) : std::string("неизвестна");
    if (api == nullptr) {
        dlclose(handle);
        return make_error("onnxruntime.dll версии {} старее, чем требует сборка (нужен API 1.{}.x)", version,
                          REQUIRED_ORT_API);
    }
    return ProbedLibrary{handle, api, std::move(version)};
}

Result<EnvironmentSetup> set_up_environment(const std::filesystem::path& library) {
    std::lock_guard lock(binding_mutex);
    if (kept_binding.load(std::memory_order_relaxed) != nullptr) return EnvironmentSetup::already_configured;

    dlerror();
    void* handle = dlopen(loadable_path(library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Error(dl_error_text());
    auto get_api_base = reinterpret_cast<GetApiBaseFunction>(dlsym(handle, "OrtGetApiBase"));
    const ApiBase* base = get_api_base ? get_api_base() : nullptr;
    const Api* api = base ? base->GetApi(REQUIRED_ORT_API) : nullptr;
    if (api == nullptr) {
        dlclose(handle);
        return make_error("{}: нет API 1.{}.x", path_text(library), REQUIRED_ORT_API);
    }
    OrtEnv* env = nullptr;
    if (OrtStatus* status = api->CreateEnv(LOGGING_LEVEL_WARNING, "marlowen", &env)) {
        std::string text = take_status_text(*api, status);
        dlclose(handle);
        return Error(std::move(text));
    }
    // The library and the environment stay for the life of the process; so does this record.
    kept_binding.store(new Binding{api, env}, std::memory_order_release);
    return EnvironmentSetup::created;
}

const Binding* binding() { return kept_binding.load(std::memory_order_acquire); }

}  // namespace vt_photo_core::ai::ort
