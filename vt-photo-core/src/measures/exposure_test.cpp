#include "vt_photo_core/measures/exposure.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vt_photo_core {
namespace {

using test::filled;

Image rgb_filled(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
    Image image = Image::make(width, height, PixelLayout::rgb8);
    std::fill(image.u8().begin(), image.u8().end(), level);
    return image;
}

void paint(Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto px = image.u8().subspan((std::size_t{y} * image.width + x) * 3, 3);
    px[0] = r, px[1] = g, px[2] = b;
}

TEST(LumaHistogramStats, HandWorkedHistograms) {
    EXPECT_EQ(luma_histogram_stats(filled(30, 20, 0)), (LumaStats{0, 1, 0, 0, 0, 0, 0}));
    // Also when each reduced row averages hundreds of rows (a panorama 70,000 pixels tall).
    EXPECT_EQ(luma_histogram_stats(filled(3, 70000, 0)), (LumaStats{0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(luma_histogram_stats(LumaImage{}), LumaStats{});
    EXPECT_EQ(luma_histogram_stats(LumaImage{0, 7, {}}), LumaStats{});

    // 0, 0, 255, 255: ⌈0.5 · 4⌉ = 2 is reached at level 0; ⌈3.96⌉ = 4 only at 255.
    const LumaStats halves = luma_histogram_stats(LumaImage{2, 2, {0, 0, 255, 255}});
    EXPECT_EQ(halves, (LumaStats{0.5, 0.5, 0.5, 1, 0, 1, 0.5}));

    // Thresholds: 5 is a shadow, 6 is not; 154 is bright, 250 clipped, 249 not.
    const LumaStats edges = luma_histogram_stats(LumaImage{6, 1, {5, 6, 153, 154, 249, 250}});
    EXPECT_DOUBLE_EQ(edges.shadow_clip, 1.0 / 6);
    EXPECT_DOUBLE_EQ(edges.bright_share, 3.0 / 6);
    EXPECT_DOUBLE_EQ(edges.highlight_clip, 1.0 / 6);
    EXPECT_DOUBLE_EQ(edges.median, 153.0 / 255);  // ⌈3⌉ = 3 pixels at or below 153
    EXPECT_DOUBLE_EQ(edges.p99, 250.0 / 255);
    EXPECT_DOUBLE_EQ(edges.entropy, std::log2(6.0));
    EXPECT_DOUBLE_EQ(edges.mean, (5 + 6 + 153 + 154 + 249 + 250) / 6.0 / 255);
}

TEST(LumaHistogramStats, LargeFramesAreReduced) {
    // 1200 × 600, left half 0 and right half 200: reduced to 512 × 256, where only the columns
    // next to the border mix the two levels.
    LumaImage image = filled(1200, 600, 0);
    for (std::uint32_t y = 0; y < 600; ++y)
        for (std::uint32_t x = 600; x < 1200; ++x) image.pixels[y * 1200 + x] = 200;
    const LumaStats stats = luma_histogram_stats(image);
    EXPECT_NEAR(stats.shadow_clip, 0.5, 4.0 / 512);
    EXPECT_NEAR(stats.bright_share, 0.5, 4.0 / 512);
    EXPECT_EQ(stats.p99, 200.0 / 255);
}

TEST(SubjectExposure, HandWorkedFrame) {
    // 10 × 10: subject columns 2–5, rows 2–6 at 25 and 26 alternately (mean 25.5 = 0.1 · 255),
    // background 127 and 128 alternately (mean 127.5 = 0.5 · 255).
    LumaImage image = filled(10, 10, 0);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 6;
            image.pixels[y * 10 + x] = static_cast<std::uint8_t>((inside ? 25 : 127) + x % 2);
        }
    const auto e = subject_exposure(image, PixelRect{2, 2, 4, 5});
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->subject_mean, 0.1);
    EXPECT_DOUBLE_EQ(e->background_mean, 0.5);
    EXPECT_NEAR(e->ev_gap, 2.156, 0.0005);
    EXPECT_EQ(e->dark_share, 0);
    EXPECT_EQ(e->clipped_share, 0);
    EXPECT_EQ(e->bright_share, 0);
    EXPECT_DOUBLE_EQ(e->area_share, 0.2);

    // Shares inside: levels 5 (dark), 6, 190 (bright), 250 (clipped and bright).
    LumaImage shares = filled(4, 4, 100);
    shares.pixels = {100, 100, 100, 100, 100, 5, 6, 100, 100, 190, 250, 100, 100, 100, 100, 100};
    const auto s = subject_exposure(shares, PixelRect{1, 1, 2, 2});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->dark_share, 0.25);
    EXPECT_EQ(s->clipped_share, 0.25);
    EXPECT_EQ(s->bright_share, 0.5);
    EXPECT_EQ(s->area_share, 0.25);
}

TEST(SubjectExposure, AbsentCases) {
    const LumaImage image = filled(10, 10, 50);
    EXPECT_FALSE(subject_exposure(LumaImage{}, PixelRect{0, 0, 5, 5}));
    EXPECT_FALSE(subject_exposure(image, PixelRect{2, 2, 0, 5}));
    EXPECT_FALSE(subject_exposure(image, PixelRect{2, 2, 5, 0}));
    EXPECT_FALSE(subject_exposure(image, PixelRect{0, 0, 10, 10}));  // no background
    EXPECT_FALSE(subject_exposure(image, PixelRect{0, 0, 50, 50}));  // clamped to the whole frame
    EXPECT_FALSE(subject_exposure(image, PixelRect{3, 3, 1, 5}));    // a single column
    EXPECT_FALSE(subject_exposure(image, PixelRect{30, 30, 5, 5}));  // outside: one pixel
    EXPECT_TRUE(subject_exposure(image, PixelRect{8, 8, 50, 50}));   // clamped to 2 × 2
    EXPECT_TRUE(subject_exposure(image, PixelRect{0, 0, 10, 9}));    // one row of background
}

TEST(SubjectExposure, FourThousandByThreeThousand) {
    // Measured at 512 × 384: (1000, 750, 2000, 1500) maps to columns 128–383 and rows 96–287. The
    // dark block reaches 40 pixels beyond the rectangle, so every reduced pixel of the subject is
    // dark, while the background is mostly 200.
    LumaImage image = filled(4000, 3000, 200);
    for (std::uint32_t y = 710; y < 2290; ++y)
        for (std::uint32_t x = 960; x < 3040; ++x) image.pixels[std::size_t{y} * 4000 + x] = 0;
    const auto e = subject_exposure(image, PixelRect{1000, 750, 2000, 1500});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->area_share, 0.25);
    EXPECT_EQ(e->subject_mean, 0);
    EXPECT_EQ(e->dark_share, 1);
    EXPECT_NEAR(e->background_mean, 200.0 / 255, 0.05);
    EXPECT_NEAR(e->ev_gap, std::log2((200.0 / 255 + 4.0 / 255) / (4.0 / 255)), 0.1);

    // One column less on each side of the mapping shows in the area.
    const auto narrower = subject_exposure(image, PixelRect{1008, 750, 1985, 1500});
    ASSERT_TRUE(narrower);
    EXPECT_DOUBLE_EQ(narrower->area_share, 254.0 * 192 / (512 * 384));
}

// The reduced copy made once gives the same figures as each measure reducing on its own, for a
// frame that is reduced, one that is not, and an empty one.
TEST(ExposureLumaShared, SameFiguresAsTheSingleMeasures) {
    LumaImage big = filled(1500, 1000, 30);
    for (std::uint32_t y = 0; y < 1000; ++y)
        for (std::uint32_t x = 0; x < 1500; ++x)
            big.pixels[std::size_t{y} * 1500 + x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
    LumaImage small = filled(300, 200, 90);
    for (std::uint32_t x = 0; x < 300; ++x) small.pixels[x] = 255;
    const std::pair<const LumaImage*, PixelRect> cases[] = {
        {&big, {400, 300, 500, 200}}, {&big, {0, 0, 3, 3}}, {&small, {10, 0, 50, 40}}, {&small, {0, 0, 300, 200}}};
    for (const auto& [image, rect] : cases) {
        const ExposureLuma working = exposure_luma(*image);
        EXPECT_EQ(working.full_width, image->width);
        EXPECT_EQ(luma_histogram_stats(working), luma_histogram_stats(*image));
        EXPECT_EQ(subject_exposure(working, rect), subject_exposure(*image, rect)) << rect.x << "," << rect.width;
    }
    const ExposureLuma empty = exposure_luma(LumaImage{});
    EXPECT_EQ(luma_histogram_stats(empty), LumaStats{});
    EXPECT_FALSE(subject_exposure(empty, PixelRect{0, 0, 1, 1}));
}

TEST(HighlightClipping, PixelClasses) {
    Image image = rgb_filled(4, 1, 0);
    paint(image, 0, 0, 250, 250, 250);  // blown
    paint(image, 1, 0, 250, 250, 249);  // clipped, not blown
    paint(image, 2, 0, 240, 245, 249);  // near white
    paint(image, 3, 0, 234, 240, 240);  // none of them
    const ClippingStats stats = highlight_clipping(image);
    EXPECT_EQ(stats.blown, 0.25);
    EXPECT_EQ(stats.clipped, 0.25);
    EXPECT_EQ(stats.near_white, 0.25);
    ASSERT_EQ(stats.regions.size(), 1u);
    EXPECT_EQ(stats.regions[0].area_share, 0.25);
    EXPECT_EQ(stats.regions[0].fill, 1);
    EXPECT_EQ(stats.regions[0].edge_gradient, 0);  // a 1-pixel-high image has no ring
    EXPECT_EQ(stats.blown_area, 0.25);
    EXPECT_EQ(stats.largest_region, 0.25);

    EXPECT_EQ(highlight_clipping(Image{}), ClippingStats{});
    EXPECT_EQ(highlight_clipping(rgb_filled(10, 10, 100)), ClippingStats{});
}

TEST(HighlightClipping, Regions) {
    // In a 10 × 10 dark frame: two pixels touching at a corner (one region), a separate 2 × 1 bar.
    Image image = rgb_filled(10, 10, 0);
    paint(image, 6, 1, 255, 255, 255);
    paint(image, 7, 1, 255, 255, 255);
    paint(image, 2, 2, 255, 255, 255);
    paint(image, 3, 3, 255, 255, 255);
    const ClippingStats stats = highlight_clipping(image);
    ASSERT_EQ(stats.regions.size(), 2u);
    // Raster order of the first pixel: the bar (row 1) first.
    EXPECT_EQ(stats.regions[0].area_share, 0.02);
    EXPECT_EQ(stats.regions[0].fill, 1);
    EXPECT_EQ(stats.regions[1].area_share, 0.02);
    EXPECT_EQ(stats.regions[1].fill, 0.5);
    EXPECT_GT(stats.regions[1].edge_gradient, 0);
    EXPECT_DOUBLE_EQ(stats.blown, 0.04);
    EXPECT_DOUBLE_EQ(stats.blown_area, 0.04);  // fill 0.5 and 1, but 0.02 ≥ 0.0005: both count
    EXPECT_DOUBLE_EQ(stats.largest_region, 0.02);
}

TEST(HighlightClipping, RingGradientByHand) {
    // One blown pixel at (3, 3) of a 7 × 7 black frame. Its ring: the 25 interior pixels (1–5)
    // less itself, 24 pixels. The four beside it have |∇L| = 255 / 2, the four diagonal ones and
    // the rest 0 (their central differences straddle no blown pixel, or two equal ones).
    Image image = rgb_filled(7, 7, 0);
    paint(image, 3, 3, 255, 255, 255);
    const ClippingStats stats = highlight_clipping(image);
    ASSERT_EQ(stats.regions.size(), 1u);
    EXPECT_DOUBLE_EQ(stats.regions[0].edge_gradient, 4 * 127.5 / 24);
}

TEST(HighlightClipping, AllWhiteAndGlints) {
    const ClippingStats white = highlight_clipping(rgb_filled(20, 15, 255));
    ASSERT_EQ(white.regions.size(), 1u);
    EXPECT_EQ(white.regions[0], (BlownRegion{1, 1, 0}));
    EXPECT_EQ(white.blown, 1);
    EXPECT_EQ(white.blown_area, 1);
    EXPECT_EQ(white.largest_region, 1);

    // A white frame larger than the working size is reduced first: still one region of it all.
    const ClippingStats large_white = highlight_clipping(rgb_filled(1500, 700, 255));
    ASSERT_EQ(large_white.regions.size(), 1u);
    EXPECT_EQ(large_white.regions[0], (BlownRegion{1, 1, 0}));

    // At 512 × 512, compact hard-edged regions: a single pixel, 131 pixels (12 × 11 less a corner)
    // and 132 pixels (12 × 11). Below 0.0005 of the frame they are glints, left out of the area.
    const auto frame_with = [](std::uint32_t w, std::uint32_t h, bool cut_corner) {
        Image image = rgb_filled(512, 512, 10);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (!(cut_corner && x == 0 && y == 0)) paint(image, 200 + x, 300 + y, 255, 255, 255);
        return highlight_clipping(image);
    };
    const ClippingStats dot = frame_with(1, 1, false);
    ASSERT_EQ(dot.regions.size(), 1u);
    EXPECT_GT(dot.regions[0].edge_gradient, 8);
    EXPECT_EQ(dot.blown_area, 0);
    EXPECT_EQ(dot.largest_region, 1.0 / (512 * 512));

    const ClippingStats small = frame_with(12, 11, true);
    ASSERT_EQ(small.regions.size(), 1u);
    EXPECT_EQ(small.regions[0].area_share, 131.0 / (512 * 512));
    EXPECT_EQ(small.blown_area, 0);
    EXPECT_EQ(small.largest_region, 131.0 / (512 * 512));

    const ClippingStats counted = frame_with(12, 11, false);
    EXPECT_EQ(counted.blown_area, 132.0 / (512 * 512));
}

TEST(HighlightClipping, OtherLayouts) {
    // 16-bit: 64,250 / 257 = 250 is blown, 63,993 (249) is not. Grey repeats into the channels.
    Image grey = Image::make(2, 1, PixelLayout::luma16);
    grey.u16()[0] = 64250;
    grey.u16()[1] = 63993;
    const ClippingStats g = highlight_clipping(grey);
    EXPECT_EQ(g.blown, 0.5);
    EXPECT_EQ(g.near_white, 0.5);

    Image rgba = Image::make(2, 1, PixelLayout::rgba8);
    const std::uint8_t px[] = {255, 255, 255, 0, 255, 0, 0, 255};  // alpha is ignored
    std::copy(std::begin(px), std::end(px), rgba.u8().begin());
    const ClippingStats c = highlight_clipping(rgba);
    EXPECT_EQ(c.blown, 0.5);
    EXPECT_EQ(c.clipped, 0.5);

    Image floats = Image::make(1, 1, PixelLayout::rgb32f);
    std::fill(floats.f32().begin(), floats.f32().end(), 1.5f);
    EXPECT_EQ(highlight_clipping(floats).blown, 1);

    // Samples that do not match the layout are nothing to measure.
    Image broken = Image::make(2, 2, PixelLayout::rgb16);
    broken.samples = PixelVector<std::uint8_t>(12, 255);
    EXPECT_EQ(highlight_clipping(broken), ClippingStats{});
}

}  // namespace
}  // namespace vt_photo_core
