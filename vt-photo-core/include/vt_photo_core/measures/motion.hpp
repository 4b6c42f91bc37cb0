// Whether the detail of a photograph is smeared in one direction.
//
//   MotionBlur motion = detect_motion_blur(luma);
//   if (motion.direction_deg) ...   // smeared; the angle is that of the weakest spectral band
//
// The centre square is reduced to 256 × 256, windowed and transformed; the power of the middle
// frequencies is summed in 36 orientation bins of 5 degrees. A blur along one direction leaves one
// orientation poor in power, which shows as a large spread between the 90th and 10th percentile
// of the bin means. Pure and thread-safe: the transform's plan is made once per process.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <optional>

namespace vt_photo_core {

struct MotionBlur {
    // Present only when `anisotropy` > 0.2: the centre (2.5 … 177.5 degrees) of the 5-degree bin
    // with the lowest mean power.
    std::optional<double> direction_deg;
    // 0 to 1: how unevenly the power of the middle frequencies spreads over the orientations.
    double anisotropy = 0;

    bool operator==(const MotionBlur&) const = default;
};

MotionBlur detect_motion_blur(const LumaImage& luma);

}  // namespace vt_photo_core
