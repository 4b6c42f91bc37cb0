/*
 * Checks box_thumbnail, where each output pixel is the mean of the source area it covers, with
 * partly covered pixels weighted by their overlap. One table holds small results worked out by
 * hand, including empty and short inputs; a second test looks for rounding drift at uneven ratios.
 */
#include "vt_photo_core/box_thumbnail.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

LumaImage luma(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    return {width, height, std::move(pixels)};
}

TEST(BoxThumbnail, CellMeansByFractionalOverlap) {
    struct Case {
        const char* name;
        LumaImage source;
        std::uint32_t width, height;
        std::vector<std::uint8_t> expected;
    };
    // In "both axes" the rows average 30, 60 and 90, and each output cell covers one and a half of
    // them: (30 + 30) / 1.5 = 40 and (30 + 90) / 1.5 = 80. A buffer shorter than its stated size
    // gives zeros, not a mean of the bytes present.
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
        // The requested size is kept even when there are no pixels, as in 0 × 3.
        EXPECT_EQ(thumb.width, c.width) << c.name;
        EXPECT_EQ(thumb.height, c.height) << c.name;
        EXPECT_EQ(thumb.pixels, c.expected) << c.name;
    }
}

TEST(BoxThumbnail, UniformStaysExactAtAnyRatio) {
    // At 1001 × 777 a cell covers about 7.82 × 6.07 pixels, so nearly all cells have fractional
    // edges, yet the mean must stay exactly 201. The other sizes enlarge one or both axes.
    for (const auto& [w, h] : {std::pair{1001u, 777u}, std::pair{1u, 1u}, std::pair{130u, 3u}, std::pair{6000u, 1u}}) {
        const LumaImage source{w, h, std::vector<std::uint8_t>(std::size_t{w} * h, 201)};
        const LumaImage thumb = box_thumbnail(source, 128, 128);
        EXPECT_EQ(thumb.pixels, std::vector<std::uint8_t>(128 * 128, 201)) << w << "x" << h;
    }
}

}  // namespace
}  // namespace vt_photo_core
