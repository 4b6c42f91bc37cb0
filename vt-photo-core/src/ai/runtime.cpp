/*
 * Decides which ONNX Runtime library and model files to use and keeps the outcome for the process.
 * `init` runs `load_runtime` at most once and stores its result, success or failure; `runtime`
 * only reads that result. `load_runtime` goes from library file to probe, environment and models,
 * and stops at the first step that fails.
 */
#include "vt_photo_core/ai/runtime.hpp"

#include "ort_binding.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/environment.hpp"
#include "vt_photo_core/platform/files.hpp"

#include <fmt/ranges.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace vt_photo_core::ai {
namespace {

constexpr std::string_view log_target = "vt_photo_core::ai";
constexpr std::string_view default_library_name = "libonnxruntime.so.1";

using platform::environment_text;
using platform::file_exists;

// The variable names the library file itself, not a folder, and there is no fallback to `base`
// when that file is missing.
std::filesystem::path library_path(const std::filesystem::path& base) {
    if (auto value = environment_text("ORT_DYLIB_PATH")) return std::filesystem::path(*value);
    return base / default_library_name;
}

// Held while `load_runtime` runs, so callers racing with the first one wait for its result instead
// of loading again.
std::mutex init_mutex;
// Published once with release order; `runtime` reads it without locking. Never freed.
std::atomic<const Result<Runtime>*> kept{nullptr};

}  // namespace

// Only builds the paths; whether the files exist is checked elsewhere. "models" is always
// appended: "/a" gives "/a/models/u2netp.onnx".
ModelPaths ModelPaths::in(const std::filesystem::path& model_base) {
    const std::filesystem::path folder = model_base / "models";
    return ModelPaths{
        .yolox = folder / "yolox_n_body_head_hand_post_0461_0.4428_1x3x480x640.onnx",
        .yunet = folder / "face_detection_yunet_2023mar.onnx",
        .ocec = folder / "open_closed_eye.onnx",
        .ferplus = folder / "emotion-ferplus-8.onnx",
        .saliency = folder / "u2netp.onnx",
        .movenet = folder / "movenet_lightning.onnx",
        .nima = folder / "nima_mobilenet_aesthetic.onnx",
        .clip_encoder = folder / "clip_vit_b32_image_encoder_int8.onnx",
        .clip_head = folder / "laion_aesthetic_head_vit_b_32.onnx",
    };
}

// The first finished call decides for good: later calls ignore `base`, and a failure is kept as
// well, so calling again does not retry.
const Result<Runtime>& init(const std::filesystem::path& base) {
    if (const auto* result = kept.load(std::memory_order_acquire)) return *result;
    std::lock_guard lock(init_mutex);
    // Another thread may have stored a result while this one waited for the lock.
    if (const auto* result = kept.load(std::memory_order_relaxed)) return *result;
    const auto* result = new Result<Runtime>(load_runtime(base));
    kept.store(result, std::memory_order_release);
    return *result;
}

// Null until an `init` has finished; it neither starts nor waits for one.
const Result<Runtime>* runtime() { return kept.load(std::memory_order_acquire); }

Result<std::string> probe_onnxruntime(const std::filesystem::path& library) {
    // A library that answered stays loaded for the life of the process.
    return VT_TRY(ort::probe_library(library)).version;
}

Result<Runtime> load_runtime(const std::filesystem::path& base) {
    const std::filesystem::path library = library_path(base);
    if (!file_exists(library)) return make_error("libonnxruntime.so.1 не найдена: {}", path_text(library));

    std::string version = VT_TRY(probe_onnxruntime(library));

    auto setup = ort::set_up_environment(library);
    if (!setup) return make_error("ONNX Runtime не поднялся: {}", setup.error().message());
    // Not a failure: the earlier environment stays in use and loading goes on.
    if (*setup == ort::EnvironmentSetup::already_configured) {
        log::warn(log_target, "ONNX Runtime уже был сконфигурирован раньше - наша DLL ({}) не применилась",
                  path_text(library));
    }

    const auto model_base = environment_text("VT_PHOTO_MODELS");
    // The variable replaces the parent of the "models" folder: "/m" leads to "/m/models".
    ModelPaths models = ModelPaths::in(model_base ? std::filesystem::path(*model_base) : base);
    // Checked last, so when this fails the library is already loaded and the environment exists.
    if (auto missing = missing_required_models(models); !missing.empty()) {
        return make_error("нет файлов моделей: {}", fmt::join(model_file_names(missing), ", "));
    }

    log::info(log_target, "ONNX Runtime {} (API 1.{}.x)", version, REQUIRED_ORT_API);
    return Runtime{std::move(version), std::move(models)};
}

std::vector<std::filesystem::path> missing_required_models(const ModelPaths& paths) {
    std::vector<std::filesystem::path> missing;
    for (const auto* path : {&paths.yolox, &paths.yunet, &paths.ocec}) {
        if (!file_exists(*path)) missing.push_back(*path);
    }
    return missing;
}

std::vector<std::string> model_file_names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        // A path ending in '/' has no file name and is left out, so the result can be shorter than
        // the input.
        if (path.has_filename()) names.push_back(path_text(path.filename()));
    }
    return names;
}

std::vector<std::string> missing_optional_models(const ModelPaths& paths) {
    std::vector<std::string> keys;
    if (!file_exists(paths.ferplus)) keys.emplace_back("smile");
    if (!file_exists(paths.saliency)) keys.emplace_back("subjectMask");
    if (!file_exists(paths.movenet)) keys.emplace_back("poses");
    if (!file_exists(paths.nima)) keys.emplace_back("aestheticNima");
    // The two CLIP files work as a pair: if either is missing, the key is reported, once.
    if (!file_exists(paths.clip_encoder) || !file_exists(paths.clip_head)) keys.emplace_back("aestheticClip");
    return keys;
}

}  // namespace vt_photo_core::ai
