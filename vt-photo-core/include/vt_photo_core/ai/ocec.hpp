// OCEC eye-state classifier: is one eye open or closed, from a small crop around it.
//
//   Result<OcecModel> ocec = OcecModel::load(paths.ocec, 1);
//   Result<EyeState> eye = ocec->eye_state(rgb, square_around_eye);   // eye->closed in 0..1
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <filesystem>
#include <span>
#include <string>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t OCEC_SIDE = 32;

struct EyeState {
    float closed = 0;  // the probability that the eye is closed, 0..1
    float open = 0;
};

struct OcecModel {
    ModelSession session;
    std::string input_name;
    std::string output_name;
    bool rgb_input = false;  // the order of the input planes: false is B, G, R

    static Result<OcecModel> load(const std::filesystem::path& path, int intra_threads);

    // The rectangle stretched to 32 × 32, fed as planes of (v − 127) / 255. A rectangle under 4
    // pixels on a side is not run and reads as open: {0, 1}.
    Result<EyeState> eye_state(const RgbImage& rgb, const PixelRect& rect);
};

// The first two output values clamped to 0..1 (a NaN stays NaN).
Result<EyeState> eye_state_from(std::span<const float> values);

}  // namespace vt_photo_core::ai
