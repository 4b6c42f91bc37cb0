// The process's binding to ONNX Runtime: the probed library kept loaded, its function table and
// the one environment every session runs in. Internal to module `ai`; the wrappers reach it
// through the session layer (ai/session.hpp).
#pragma once

#include "ort_api.hpp"
#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <string>

namespace vt_photo_core::ai::ort {

// A library that answered the probe: still loaded, with the table of the required API level.
struct ProbedLibrary {
    void* handle = nullptr;
    const Api* api = nullptr;
    std::string version;
};

// Loads the library and checks it is ONNX Runtime of the required API level. On any failure
// after loading, the library is released again before the error is returned.
Result<ProbedLibrary> probe_library(const std::filesystem::path& library);

enum class EnvironmentSetup { created, already_configured };

// Loads the library (again), takes its table and creates the process's environment, which is
// kept until the process ends. When an environment exists already, nothing changes and the
// answer says so. The error texts are the library's own.
Result<EnvironmentSetup> set_up_environment(const std::filesystem::path& library);

struct Binding {
    const Api* api = nullptr;
    OrtEnv* env = nullptr;
};

// The binding once `set_up_environment` has succeeded in this process, else null. Never blocks.
const Binding* binding();

// The message of a failed status, which is released.
std::string take_status_text(const Api& api, OrtStatus* status);

// A path for dlopen: one without '/' would be searched for in the system's folders instead of
// being taken as a file, so "./" is put in front of it.
std::string loadable_path(const std::filesystem::path& library);

}  // namespace vt_photo_core::ai::ort
