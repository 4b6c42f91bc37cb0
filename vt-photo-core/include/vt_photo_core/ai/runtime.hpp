// The process-wide AI runtime: ONNX Runtime found, probed and set up once, and the model files
// located. The application calls `ai::init` once at start-up; everything else reads `ai::runtime`.
//
//   const Result<ai::Runtime>& kept = ai::init(executable_folder);
//   if (const auto* runtime = ai::runtime(); runtime && runtime->ok()) use((*runtime)->models);
//
// The library is `ORT_DYLIB_PATH` when set (valid UTF-8), else "libonnxruntime.so.1" in the base
// folder; it is loaded by path only, never searched for in the system's folders. The models lie
// in `<VT_PHOTO_MODELS or base>/models`. Nothing here stops the program: without a `Runtime` the
// kept result is the text of why, and the analysis stays on the classic measures.
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vt_photo_core::ai {

// The ONNX Runtime API level requested from the library (1.21 or newer).
inline constexpr unsigned REQUIRED_ORT_API = 21;

// The nine model files inside `<base>/models`, in their fixed order.
struct ModelPaths {
    std::filesystem::path yolox;
    std::filesystem::path yunet;
    std::filesystem::path ocec;
    std::filesystem::path ferplus;
    std::filesystem::path saliency;
    std::filesystem::path movenet;
    std::filesystem::path nima;
    std::filesystem::path clip_encoder;
    std::filesystem::path clip_head;

    // Path joining only; no file is tested.
    static ModelPaths in(const std::filesystem::path& model_base);
};

struct Runtime {
    std::string ort_version;
    ModelPaths models;
};

// The first call runs `load_runtime(base)` and keeps its result; every call returns the kept one.
const Result<Runtime>& init(const std::filesystem::path& base);
// The kept result once `init` has completed, else null. Never blocks.
const Result<Runtime>* runtime();

Result<Runtime> load_runtime(const std::filesystem::path& base);
// The library's version text, or why it is not a usable ONNX Runtime.
Result<std::string> probe_onnxruntime(const std::filesystem::path& library);

std::vector<std::filesystem::path> missing_required_models(const ModelPaths& paths);
std::vector<std::string> model_file_names(const std::vector<std::filesystem::path>& paths);
// Keys of the switched-off optional signals: "smile", "subjectMask", "poses", "aestheticNima",
// "aestheticClip", in that order.
std::vector<std::string> missing_optional_models(const ModelPaths& paths);

}  // namespace vt_photo_core::ai
