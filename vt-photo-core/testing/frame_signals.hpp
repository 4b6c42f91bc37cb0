// Frame signals for tests and benchmarks: a well exposed frame without a face, whose fusion terms
// are all 0 for a whole-frame sharpness of 12 or more.
//
//   FrameSignals s = well_exposed_frame(12);          // green, 100
//   FrameSignals blurred = well_exposed_frame(3);
#pragma once

#include "vt_photo_core/scoring/signals.hpp"

#include <cstdint>

namespace vt_photo_core::testing {

inline FrameSignals well_exposed_frame(double sharpness, std::uint32_t long_side = 4032) {
    FrameSignals s;
    s.sharpness.score = sharpness;
    s.motion.anisotropy = 0.1;
    s.luma.mean = 0.5;
    s.luma.entropy = 7;
    s.luma.median = 0.5;
    s.luma.bright_share = 0.3;
    s.long_side = long_side;
    return s;
}

}  // namespace vt_photo_core::testing
