/*
 * Runs up to two optional image-scoring models, NIMA and CLIP with its head, and turns their
 * failures into log lines and absent scores instead of errors. Loading tries each model by itself,
 * so one that is absent or does not load leaves the other in use. Scoring runs whichever models
 * are present and passes each answer through one last filter, so a caller sees either a finite
 * number or nothing.
 */
#include "vt_photo_core/ai/aesthetics.hpp"

#include "float_text.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/platform/files.hpp"

#include <cmath>

namespace vt_photo_core::ai {
namespace {

constexpr std::string_view log_target = "vt_photo_core::ai";
constexpr std::string_view nima_label = "NIMA (эстетика)";
constexpr std::string_view clip_label = "CLIP+LAION (красота)";

using platform::file_exists;

void log_missing(std::string_view label) {
    log::info(log_target, "{}: модели нет - сигнал выключен (сборка без неё)", label);
}

void log_broken(std::string_view label, const Error& error) {
    log::error(log_target, "{}: модель НА МЕСТЕ, но не поднялась - это битая сборка, а не тонкая: {}", label,
               error.message());
}

}  // namespace

std::optional<Aesthetics> Aesthetics::create(const Result<Runtime>& runtime) {
    // Without a runtime no model file is looked at, and the runtime's own error is not logged
    // here.
    if (!runtime) return std::nullopt;
    return load(runtime->models);
}

Aesthetics Aesthetics::load(const ModelPaths& paths) {
    Aesthetics aesthetics;
    if (file_exists(paths.nima)) {
        auto nima = NimaModel::load(paths.nima, 1);
        if (nima) {
            aesthetics.nima.emplace(std::move(*nima));
        } else {
            log_broken(nima_label, nima.error());
        }
    } else {
        log_missing(nima_label);
    }
    // The encoder and the head work only as a pair: with either file absent CLIP counts as
    // missing, logged at info level, not as broken.
    if (file_exists(paths.clip_encoder) && file_exists(paths.clip_head)) {
        auto clip = ClipModel::load(paths.clip_encoder, paths.clip_head, 1);
        if (clip) {
            aesthetics.clip.emplace(std::move(*clip));
        } else {
            log_broken(clip_label, clip.error());
        }
    } else {
        log_missing(clip_label);
    }
    return aesthetics;
}

AestheticScores Aesthetics::score(const RgbImage& rgb) {
    AestheticScores scores;
    if (nima) scores.nima = keep_finite_score(nima->score(rgb), "NIMA");
    if (clip) scores.clip = keep_finite_score(clip->score(rgb), "CLIP");
    return scores;
}

std::optional<float> keep_finite_score(const Result<float>& result, std::string_view label) {
    if (!result) {
        log::warn(log_target, "{}: {}", label, result.error().message());
        return std::nullopt;
    }
    // A NaN or an infinity arrives as a successful result, so it needs a check of its own.
    if (!std::isfinite(*result)) {
        log::warn(log_target, "{}: балл не число ({})", label, float_text(*result));
        return std::nullopt;
    }
    return *result;
}

}  // namespace vt_photo_core::ai
