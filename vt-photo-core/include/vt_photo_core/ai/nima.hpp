// NIMA on a MobileNet backbone: a distribution over the ratings 1 to 10 whose mean is the photo's
// aesthetics score.
//
//   Result<NimaModel> nima = NimaModel::load(paths.nima, 1);
//   Result<float> rating = nima->score(rgb);        // about 1..10
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <filesystem>
#include <span>
#include <string>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t NIMA_SIDE = 224;
inline constexpr std::size_t NIMA_BINS = 10;

struct NimaModel {
    ModelSession session;
    std::string input_name;
    std::string output_name;

    static Result<NimaModel> load(const std::filesystem::path& path, int intra_threads);

    // The whole image stretched to 224 × 224, fed as [1, 224, 224, 3] with v / 127.5 − 1 per
    // channel R, G, B; the answer is the mean rating of the model's distribution.
    Result<float> score(const RgbImage& rgb);
};

// The mean rating p0·1 + … + p9·10 of the first ten values, which must add up to 1 within 0.01.
Result<float> nima_mean_rating(std::span<const float> values);

}  // namespace vt_photo_core::ai
