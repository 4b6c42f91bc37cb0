// Numeric conversions that never invoke undefined behaviour.
//
// A plain cast of a float that is NaN, negative or too large to an unsigned integer is undefined
// in C++. Geometry becomes pixel counts through `saturate_u32` (truncation toward zero; NaN and
// negatives give 0, values of 2^32 or more give 4,294,967,295), and other counts through the
// sibling helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vt_photo_core {

template <class Integer, class Float>
constexpr Integer saturate_cast(Float value) {
    static_assert(std::is_integral_v<Integer> && std::is_floating_point_v<Float>);
    if (std::isnan(value)) return 0;
    constexpr auto low = std::numeric_limits<Integer>::min();
    constexpr auto high = std::numeric_limits<Integer>::max();
    if (value <= static_cast<Float>(low)) return low;
    // high may not be representable; compare against 2^bits (exact in binary floating point).
    if (value >= static_cast<Float>(high) + static_cast<Float>(1)) return high;
    const Float truncated = std::trunc(value);
    if (truncated >= static_cast<Float>(high)) return high;
    return static_cast<Integer>(truncated);
}

constexpr std::uint32_t saturate_u32(double value) { return saturate_cast<std::uint32_t>(value); }
constexpr std::uint64_t saturate_u64(double value) { return saturate_cast<std::uint64_t>(value); }
constexpr std::int64_t saturate_i64(double value) { return saturate_cast<std::int64_t>(value); }
constexpr std::uint8_t saturate_u8(double value) { return saturate_cast<std::uint8_t>(value); }

// Maximum and minimum that ignore a NaN operand (NaN only when both are NaN).
inline float nan_max(float a, float b) { return std::fmax(a, b); }
inline float nan_min(float a, float b) { return std::fmin(a, b); }
inline double nan_max(double a, double b) { return std::fmax(a, b); }
inline double nan_min(double a, double b) { return std::fmin(a, b); }

}  // namespace vt_photo_core
