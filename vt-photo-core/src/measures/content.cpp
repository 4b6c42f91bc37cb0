#include "vt_photo_core/measures/content.hpp"

#include "bytes16.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vt_photo_core {
namespace {

// 0xff in the lanes where |a − b| < 2.
Bytes16 close16(Bytes16 a, Bytes16 b) {
    const Bytes16 one = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return reinterpret_cast<Bytes16>(absolute_difference(a, b) <= one);
}

bool is_flat(const std::uint8_t* row, const std::uint8_t* below, std::size_t x) {
    const int p = row[x];
    return std::abs(p - row[x + 1]) < 2 && std::abs(p - below[x]) < 2;
}

}  // namespace

// Samples the pixels at odd columns x ≤ W − 2 of odd rows y ≤ H − 2 (one in four); a sample p is
// flat when max(|p − right|, |p − below|) < 2. Sixteen columns (eight samples) at a time.
double flat_fraction(const LumaImage& luma) {
    const std::size_t w = luma.width;
    const std::size_t h = luma.height;
    if (w < 3 || h < 3 || luma.pixels.size() < w * h) return 0;
    // The odd columns are the even lanes of a group starting at an odd column.
    const Bytes16 sampled = {0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0};
    std::uint64_t flat = 0;
    std::uint64_t samples = 0;
    for (std::size_t y = 1; y + 2 <= h; y += 2) {
        const std::uint8_t* row = luma.pixels.data() + y * w;
        const std::uint8_t* below = row + w;
        // Each lane counts its flat samples (0xff is −1), emptied before it can overflow.
        std::size_t x = 1;
        while (x + 16 < w) {
            Bytes16 lanes = {};
            for (int round = 0; round < 255 && x + 16 < w; ++round, x += 16) {
                const Bytes16 p = load16(row + x);
                lanes -= close16(p, load16(row + x + 1)) & close16(p, load16(below + x)) & sampled;
            }
            for (int lane = 0; lane < 16; lane += 2) flat += lanes[lane];
        }
        for (; x + 2 <= w; x += 2) flat += is_flat(row, below, x);
        samples += (w - 1) / 2;
    }
    return static_cast<double>(flat) / static_cast<double>(samples);
}

}  // namespace vt_photo_core
