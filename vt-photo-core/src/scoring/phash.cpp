#include "vt_photo_core/scoring/phash.hpp"

#include "vt_photo_core/image/box_thumbnail.hpp"

#include <algorithm>
#include <bit>

namespace vt_photo_core {
namespace {

constexpr std::uint32_t thumb_side = 128;
constexpr std::uint32_t grid = 16;
constexpr std::uint32_t block_side = thumb_side / grid;  // 8
constexpr std::uint32_t bands = 4;
constexpr std::uint32_t band_blocks = grid * grid / bands;  // 64
// Half the largest block value, 8 × 8 × 255 / 2: a block equal to a median above it is set.
constexpr std::uint32_t half_block = block_side * block_side * 255 / 2;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Blockhash: the 256 block sums form four horizontal bands of 64 blocks (four block rows each).
// Within a band, a block's bit is set when its sum is above the band's median (the 33rd smallest
// sum), or equal to it while that median is above half the largest block value.
Phash phash_of(const LumaImage& luma) {
    const LumaImage thumb = box_thumbnail(luma, thumb_side, thumb_side);

    std::array<std::uint32_t, grid * grid> blocks{};
    for (std::uint32_t y = 0; y < thumb_side; ++y)
        for (std::uint32_t x = 0; x < thumb_side; ++x)
            blocks[(y / block_side) * grid + x / block_side] += thumb.pixels[std::size_t{y} * thumb_side + x];

    Phash hash;
    for (std::uint32_t band = 0; band < bands; ++band) {
        const auto first = blocks.begin() + band * band_blocks;
        std::array<std::uint32_t, band_blocks> sorted;
        std::copy(first, first + band_blocks, sorted.begin());
        std::nth_element(sorted.begin(), sorted.begin() + band_blocks / 2, sorted.end());
        const std::uint32_t median = sorted[band_blocks / 2];
        for (std::uint32_t i = 0; i < band_blocks; ++i) {
            const std::uint32_t value = first[i];
            const bool set = value > median || (value == median && median > half_block);
            if (!set) continue;
            const std::uint32_t k = band * band_blocks + i;
            hash.bytes[k / 8] |= static_cast<std::uint8_t>(0x80u >> (k % 8));
        }
    }
    return hash;
}

std::string phash_to_hex(const Phash& hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(hash.bytes.size() * 2);
    for (const std::uint8_t byte : hash.bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::optional<Phash> phash_from_hex(std::string_view text) {
    Phash hash;
    if (text.size() != hash.bytes.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < hash.bytes.size(); ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        hash.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return hash;
}

bool phash_distance(const Phash& a, const Phash& b, std::uint32_t max_dist) {
    std::uint32_t distance = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        distance += static_cast<std::uint32_t>(std::popcount(static_cast<std::uint8_t>(a.bytes[i] ^ b.bytes[i])));
    return distance <= max_dist;
}

}  // namespace vt_photo_core
