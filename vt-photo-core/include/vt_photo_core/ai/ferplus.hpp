// FER+ expression classifier: eight emotion classes of a face, of which class 1 is happiness.
//
//   Result<FerPlusModel> fer = FerPlusModel::load(paths.ferplus, 1);
//   Result<FerResult> result = fer->expression(rgb, face_box);
//   bool happy = result->class_id == FER_HAPPINESS && result->confidence >= 0.5f;
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t FER_SIDE = 64;
inline constexpr std::uint32_t FER_MIN_SIDE = 40;
inline constexpr std::size_t FER_CLASSES = 8;
inline constexpr std::uint32_t FER_HAPPINESS = 1;

// The most probable class, the probability of happiness and that of the class. A face too small
// to classify gives all zeros. Logits that are not finite give class 0 with NaN probabilities.
struct FerResult {
    std::uint32_t class_id = 0;
    float happiness = 0;
    float confidence = 0;
};

struct FerPlusModel {
    ModelSession session;
    std::string input_name;
    std::string output_name;

    static Result<FerPlusModel> load(const std::filesystem::path& path, int intra_threads);

    // The rectangle stretched to 64 × 64 grey (0.299 R + 0.587 G + 0.114 B, 0..255); a rectangle
    // under 40 pixels on a side is not run and gives the all-zero result.
    Result<FerResult> expression(const RgbImage& rgb, const PixelRect& rect);
};

// Softmax of the logits (at least one) and the index of the largest probability; of equal
// probabilities the last index wins.
FerResult softmax_argmax(std::span<const float> logits);

}  // namespace vt_photo_core::ai
