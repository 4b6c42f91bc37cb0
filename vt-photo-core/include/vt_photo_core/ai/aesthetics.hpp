// The two optional aesthetics scores of a photo, NIMA and CLIP+LAION. Each analysis worker builds
// its own `Aesthetics` once from the process's AI runtime and scores one photo at a time.
//
//   std::optional<Aesthetics> aesthetics = Aesthetics::create(ai::init(base));
//   if (aesthetics && aesthetics->holds_any()) scores = aesthetics->score(to_rgb8(image));
//
// A missing model file switches its score off (logged as information); a present file that does
// not load is logged as an error. Scoring never fails: a model that fails on a photo, or answers
// a value that is not finite, costs only that score, with a warning.
#pragma once

#include "vt_photo_core/ai/clip.hpp"
#include "vt_photo_core/ai/nima.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <optional>
#include <string_view>

namespace vt_photo_core::ai {

struct AestheticScores {
    std::optional<float> nima;  // the mean rating, in practice 1..10
    std::optional<float> clip;  // the head's output
};

struct Aesthetics {
    std::optional<NimaModel> nima;
    std::optional<ClipModel> clip;

    // None, silently, from an error result; otherwise `load` of the runtime's model paths.
    static std::optional<Aesthetics> create(const Result<Runtime>& runtime);
    // Every model present is loaded with one intra-op thread; the result may hold neither.
    static Aesthetics load(const ModelPaths& paths);

    bool holds_any() const { return nima.has_value() || clip.has_value(); }
    AestheticScores score(const RgbImage& rgb);
};

// A finite value passes; an error or a value that is not finite is logged as a warning naming
// the label and gives none.
std::optional<float> keep_finite_score(const Result<float>& result, std::string_view label);

}  // namespace vt_photo_core::ai
