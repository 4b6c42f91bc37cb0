/*
 * Checks box_thumbnail, which resizes an 8-bit grey image so that an output cell is the mean of
 * the source area it covers. A table of tiny images pins down rounding, fractional overlaps and
 * degenerate inputs. Uniform images show whether the weights of a cell add up to exactly one, and
 * pseudo-random noise is compared with a slow integer reference computed in the test itself.
 * Pixels must match exactly, with no tolerance.
 */
#include "vt_photo_core/image/box_thumbnail.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace vt_photo_core {
namespace {

// The pixel count is not matched against width × height, which lets the table below build a 4 × 4
// image from only two pixels.
LumaImage luma(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    return {width, height, PixelVector<std::uint8_t>(pixels.begin(), pixels.end())};
}

TEST(BoxThumbnail, CellMeansByFractionalOverlap) {
    struct Case {
        const char* name;
        LumaImage source;
        std::uint32_t width, height;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"same size is a copy", luma(3, 1, {5, 6, 7}), 3, 1, {5, 6, 7}},
        // 2 × 2 means: 0.5 rounds up, 0.25 down.
        {"halving", luma(4, 2, {0, 1, 0, 0, 1, 0, 0, 1}), 2, 1, {1, 0}},
        // Three pixels into two cells of 1.5: (0 + 45) / 1.5 and (45 + 180) / 1.5.
        {"three into two", luma(3, 1, {0, 90, 180}), 2, 1, {30, 150}},
        // Upscaling: the middle cell straddles both source pixels by a third each.
        {"two into three", luma(2, 1, {0, 100}), 3, 1, {0, 50, 100}},
        {"two into four", luma(2, 1, {0, 100}), 4, 1, {0, 0, 100, 100}},
        // Rows and columns at once, with different ratios.
        {"both axes", luma(2, 3, {0, 60, 30, 90, 60, 120}), 1, 2, {40, 80}},
        {"no source pixels", luma(0, 5, {}), 2, 2, {0, 0, 0, 0}},
        {"short pixel buffer", luma(4, 4, {255, 255}), 1, 1, {0}},
        {"zero output", luma(2, 1, {1, 2}), 0, 3, {}},
    };
    for (const auto& c : cases) {
        const LumaImage thumb = box_thumbnail(c.source, c.width, c.height);
        EXPECT_EQ(thumb.width, c.width) << c.name;
        EXPECT_EQ(thumb.height, c.height) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(thumb.pixels.begin(), thumb.pixels.end()), c.expected) << c.name;
    }
}

TEST(BoxThumbnail, UniformStaysExactAtAnyRatio) {
    // 130 × 3 shrinks across and stretches down at once; 1 × 1 spreads one pixel over the whole
    // output.
    for (const auto& [w, h] : {std::pair{1001u, 777u}, std::pair{1u, 1u}, std::pair{130u, 3u}, std::pair{6000u, 1u}}) {
        const LumaImage source{w, h, PixelVector<std::uint8_t>(std::size_t{w} * h, 201)};
        const LumaImage thumb = box_thumbnail(source, 128, 128);
        EXPECT_EQ(thumb.pixels, PixelVector<std::uint8_t>(128 * 128, 201)) << w << "x" << h;
    }
}

// Noise reduced at ratios with long runs of whole pixels per cell (and a cell edge through a pixel)
// against the overlap rule computed pixel by pixel: each source pixel adds level × x-overlap ×
// y-overlap to the cells it touches.
TEST(BoxThumbnail, NoiseMatchesThePixelByPixelRule) {
    for (const auto& [w, h, tw, th] :
         {std::array<std::uint32_t, 4>{1000, 700, 128, 128}, std::array<std::uint32_t, 4>{517, 300, 37, 91},
          std::array<std::uint32_t, 4>{64, 64, 128, 16}}) {
        LumaImage source{w, h, PixelVector<std::uint8_t>(std::size_t{w} * h, 0)};
        std::uint32_t seed = w * 31 + h;
        for (auto& v : source.pixels) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of a generator modulo 2^32 repeat after
            // short periods.
            v = static_cast<std::uint8_t>(seed >> 24);
        }
        std::vector<std::uint64_t> sums(std::size_t{tw} * th, 0);
        const auto overlap = [](std::uint64_t j, std::uint64_t i, std::uint64_t in, std::uint64_t out) {
            // The axis is cut into in × out units to stay in integers: pixel j covers [j·out,
            // (j+1)·out), cell i covers [i·in, (i+1)·in). For 3 into 2, pixel 1 is [2, 4) and cell
            // 0 is [0, 3), so they share 1 unit of the pixel's 2.
            const std::uint64_t lo = std::max(i * in, j * out), hi = std::min((i + 1) * in, (j + 1) * out);
            return hi > lo ? hi - lo : 0;
        };
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x)
                for (std::uint64_t r = y * th / h; r < th && r * h < (y + 1) * th; ++r)
                    for (std::uint64_t i = x * tw / w; i < tw && i * w < (x + 1) * tw; ++i)
                        sums[r * tw + i] += source.pixels[y * w + x] * overlap(x, i, w, tw) * overlap(y, r, h, th);
        PixelVector<std::uint8_t> expected(sums.size(), 0);
        // The overlaps of one cell add up to w across and h down, so w × h is its full weight
        // whatever the output size. Adding half of it before the division rounds halves up.
        const std::uint64_t area = std::uint64_t{w} * h;
        for (std::size_t k = 0; k < sums.size(); ++k)
            expected[k] = static_cast<std::uint8_t>((sums[k] + area / 2) / area);
        EXPECT_EQ(box_thumbnail(source, tw, th).pixels, expected) << w << "x" << h << " to " << tw << "x" << th;
    }
}

}  // namespace
}  // namespace vt_photo_core
