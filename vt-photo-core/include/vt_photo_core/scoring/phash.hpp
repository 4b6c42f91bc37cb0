// The perceptual hash of a photo: 256 bits from a block hash over a 16 × 16 grid, so that frames
// of one scene differ in few bits. Series grouping joins frames whose hashes lie close together.
//
//   Phash h = phash_of(luma);
//   std::string text = phash_to_hex(h);                 // 64 lower-case hex digits
//   std::optional<Phash> back = phash_from_hex(text);   // the same hash
//   bool same_scene = phash_distance(h, *back, 90);     // Hamming distance at most 90
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core {

struct Phash {
    std::array<std::uint8_t, 32> bytes{};

    bool operator==(const Phash&) const = default;
};

// The hash of an 8-bit luma image. The image is first averaged down (or up) to exactly 128 × 128
// pixels; its 8 × 8 blocks, in row-major order, give one bit each, most significant bit first.
Phash phash_of(const LumaImage& luma);

// Two lower-case hexadecimal digits per byte, bytes in order.
std::string phash_to_hex(const Phash& hash);

// A hash written as exactly 64 hexadecimal digits (either case); anything else is none.
std::optional<Phash> phash_from_hex(std::string_view text);

// True when a and b differ in at most max_dist of their 256 bits.
bool phash_distance(const Phash& a, const Phash& b, std::uint32_t max_dist);

}  // namespace vt_photo_core
