// Floats in messages: NaN reads "NaN" and the infinities "inf" and "-inf", whatever the format.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace vt_photo_core::ai {

// The shortest text that reads back as the value, or with a fixed number of decimals.
inline std::string float_text(float value, int decimals = -1) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (decimals < 0) return fmt::format("{}", value);
    return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace vt_photo_core::ai
