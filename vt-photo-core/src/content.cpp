#include "vt_photo_core/content.hpp"

#include <cstdint>
#include <cstdlib>

namespace vt_photo_core {

// Samples the pixels at odd columns x ≤ W − 2 of odd rows y ≤ H − 2 (one in four); a sample p is
// flat when max(|p − right|, |p − below|) < 2.
double flat_fraction(const LumaImage& luma) {
    const std::size_t w = luma.width;
    const std::size_t h = luma.height;
    if (w < 3 || h < 3 || luma.pixels.size() < w * h) return 0;
    std::uint64_t flat = 0;
    std::uint64_t samples = 0;
    for (std::size_t y = 1; y + 2 <= h; y += 2) {
        const std::uint8_t* row = luma.pixels.data() + y * w;
        const std::uint8_t* below = row + w;
        std::uint64_t row_flat = 0;
        for (std::size_t x = 1; x + 2 <= w; x += 2) {
            const int p = row[x];
            row_flat += static_cast<std::uint64_t>(std::abs(p - row[x + 1]) < 2 && std::abs(p - below[x]) < 2);
        }
        flat += row_flat;
        samples += (w - 1) / 2;
    }
    return static_cast<double>(flat) / static_cast<double>(samples);
}

}  // namespace vt_photo_core
