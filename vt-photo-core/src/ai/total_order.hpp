// The IEEE total order of 32-bit floats as a signed key: −NaN < −inf < … < −0 < +0 < … < +inf < +NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace vt_photo_core::ai {

inline std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace vt_photo_core::ai
