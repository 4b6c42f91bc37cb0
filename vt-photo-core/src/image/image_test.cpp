/*
 * Checks the image turning and the conversions to 8-bit luma and RGB against expected pixels. The
 * turns are tested twice: on a tiny image against tables written out by hand, then on larger
 * images against the point mapping that gives each source pixel its destination. The conversions
 * are compared with worked values and with an integer formula evaluated beside the call. Each test
 * builds its own images, so no state passes between tests and their order does not matter.
 */
#include "vt_photo_core/image/image.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

// A 3 × 2 grey image whose pixel values are 10·y + x, so every position is recognisable.
Image numbered() {
    Image image = Image::make(3, 2, PixelLayout::luma8);
    // Rows are packed without padding, so the index is y · width + x and the buffer reads 0, 1, 2,
    // 10, 11, 12.
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) image.u8()[y * 3 + x] = static_cast<std::uint8_t>(10 * y + x);
    return image;
}

TEST(ImageOrientation, EveryValueMovesPixelsAsExifSays) {
    struct Case {
        std::uint32_t orientation;
        std::uint32_t width, height;
        std::vector<std::uint8_t> pixels;
    };
    // Orientations 5 to 8 exchange width and height. Orientation 6 is a clockwise quarter turn:
    // the left column, 0 above 10, becomes the top row 10, 0. The values 0 and 9 lie outside 1 to
    // 8 and must leave the image as it was.
    const std::vector<Case> cases = {
        {1, 3, 2, {0, 1, 2, 10, 11, 12}}, {2, 3, 2, {2, 1, 0, 12, 11, 10}}, {3, 3, 2, {12, 11, 10, 2, 1, 0}},
        {4, 3, 2, {10, 11, 12, 0, 1, 2}}, {5, 2, 3, {0, 10, 1, 11, 2, 12}}, {6, 2, 3, {10, 0, 11, 1, 12, 2}},
        {7, 2, 3, {12, 2, 11, 1, 10, 0}}, {8, 2, 3, {2, 12, 1, 11, 0, 10}}, {0, 3, 2, {0, 1, 2, 10, 11, 12}},
        {9, 3, 2, {0, 1, 2, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        const Image turned = apply_orientation(numbered(), c.orientation);
        EXPECT_EQ(turned.width, c.width) << c.orientation;
        EXPECT_EQ(turned.height, c.height) << c.orientation;
        EXPECT_EQ(std::vector<std::uint8_t>(turned.u8().begin(), turned.u8().end()), c.pixels) << c.orientation;
        EXPECT_EQ(turned.layout, PixelLayout::luma8);
    }
}

TEST(ImageOrientation, KeepsChannelsTogether) {
    Image image = Image::make(2, 1, PixelLayout::rgb16);
    const std::vector<std::uint16_t> samples = {1, 2, 3, 4, 5, 6};
    std::copy(samples.begin(), samples.end(), image.u16().begin());
    // The left pixel ends up on top, so the sample sequence stays 1 to 6. Turning single samples
    // instead of whole pixels would break up the triples.
    const Image turned = apply_orientation(std::move(image), 6);
    ASSERT_EQ(turned.width, 1u);
    ASSERT_EQ(turned.height, 2u);
    EXPECT_EQ(std::vector<std::uint16_t>(turned.u16().begin(), turned.u16().end()),
              (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
}

// The turn goes by tiles of 64 pixels: sizes that end inside a tile, span several and are thinner
// than one, in every sample type and channel count, land each pixel where oriented_point says.
TEST(ImageOrientation, TilesPlaceEveryPixelAsOrientedPointSays) {
    const PixelLayout layouts[] = {PixelLayout::luma8, PixelLayout::luma_alpha8, PixelLayout::rgb8,
                                   PixelLayout::rgba8, PixelLayout::rgb16,       PixelLayout::rgba32f};
    // 64 is exactly one tile, 70 is one tile and 6 pixels, 131 two tiles and 3, 200 three tiles
    // and 8.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 70}, {70, 1}, {64, 64}, {131, 67}, {67, 200}};
    for (const PixelLayout layout : layouts) {
        for (const auto& [w, h] : sizes) {
            Image image = Image::make(w, h, layout);
            const unsigned channels = channel_count(layout);
            std::visit(
                [&](auto& samples) {
                    // Both factors are prime and the largest image has 67 · 200 · 4 = 53600
                    // samples, so 16-bit and float values never repeat within an image. The 8-bit
                    // layouts keep the low byte: i = 9 gives 5750, stored as 118.
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        samples[i] = static_cast<std::decay_t<decltype(samples[0])>>(i * 7919 % 65521);
                },
                image.samples);
            for (std::uint32_t orientation = 2; orientation <= 8; ++orientation) {
                const Image turned = apply_orientation(image, orientation);
                // This must stop the test on a mismatch, because the output index below is
                // computed from the turned width.
                ASSERT_EQ(std::pair(turned.width, turned.height), orientation >= 5 ? std::pair(h, w) : std::pair(w, h));
                // Mismatches are counted so that a broken turn reports one line per combination,
                // not one per sample.
                std::size_t wrong = 0;
                std::visit(
                    [&](const auto& in) {
                        const auto& out = std::get<std::decay_t<decltype(in)>>(turned.samples);
                        for (std::uint32_t y = 0; y < h; ++y)
                            for (std::uint32_t x = 0; x < w; ++x) {
                                const PixelPoint to = oriented_point(x, y, w, h, orientation);
                                for (unsigned c = 0; c < channels; ++c)
                                    wrong += out[(std::size_t{to.y} * turned.width + to.x) * channels + c] !=
                                             in[(std::size_t{y} * w + x) * channels + c];
                            }
                    },
                    image.samples);
                EXPECT_EQ(wrong, 0u) << "layout " << static_cast<int>(layout) << ", " << w << "×" << h
                                     << ", orientation " << orientation;
            }
        }
    }
}

TEST(ImageConversion, LumaAndRgbAcrossLayouts) {
    Image rgb = Image::make(2, 1, PixelLayout::rgba8);
    const std::vector<std::uint8_t> px = {100, 100, 100, 7, 255, 0, 0, 255};
    std::copy(px.begin(), px.end(), rgb.u8().begin());
    // Pure red gives 2126 · 255 / 10000 = 54.2, hence 54; the alpha values 7 and 255 have no
    // influence.
    EXPECT_EQ(to_luma8(rgb).pixels, (PixelVector<std::uint8_t>{100, 54}));
    EXPECT_EQ(to_rgb8(rgb).pixels, (std::vector<std::uint8_t>{100, 100, 100, 255, 0, 0}));

    Image grey16 = Image::make(2, 1, PixelLayout::luma_alpha16);
    // An 8-bit level v corresponds to 257 · v in 16 bits, so 257 · 40 must come back as 40. Zero
    // alpha must not darken the grey.
    const std::vector<std::uint16_t> g = {65535, 0, 257 * 40, 0};
    std::copy(g.begin(), g.end(), grey16.u16().begin());
    EXPECT_EQ(to_luma8(grey16).pixels, (PixelVector<std::uint8_t>{255, 40}));
    EXPECT_EQ(to_rgb8(grey16).pixels, (std::vector<std::uint8_t>{255, 255, 255, 40, 40, 40}));

    Image floats = Image::make(1, 1, PixelLayout::rgb32f);
    floats.f32()[0] = std::numeric_limits<float>::quiet_NaN();
    floats.f32()[1] = 2.0f;
    floats.f32()[2] = 0.5f;
    // NaN becomes 0, 2.0 is clamped to 255, and 0.5 · 255 = 127.5 rounds up to 128.
    EXPECT_EQ(to_rgb8(floats).pixels, (std::vector<std::uint8_t>{0, 255, 128}));
}

// Large 8-bit images take the eight-pixels-at-a-time path: every red and green level against five
// blue levels, in an odd pixel count so that the last pixels take the plain path, give exactly
// (2126 R + 7152 G + 722 B) / 10000, with and without alpha.
TEST(ImageConversion, LumaOfEveryLevelIsExact) {
    const std::uint8_t blues[] = {0, 1, 127, 254, 255};
    const std::uint32_t width = 256 * 256 * 5 + 7;
    for (const PixelLayout layout : {PixelLayout::rgb8, PixelLayout::rgba8}) {
        Image image = Image::make(width, 1, layout);
        const unsigned channels = channel_count(layout);
        PixelVector<std::uint8_t> expected(width, 0);
        auto px = image.u8();
        for (std::uint32_t i = 0; i < width; ++i) {
            // Red changes fastest, then green, then blue. For example i = 70000 gives r = 112, g =
            // 17, b = 1 and an expected luma of 360418 / 10000, cut to 36. The last seven pixels
            // wrap round to the first blue level.
            const std::uint32_t r = i % 256, g = (i / 256) % 256, b = blues[(i / 65536) % 5];
            px[std::size_t{i} * channels] = static_cast<std::uint8_t>(r);
            px[std::size_t{i} * channels + 1] = static_cast<std::uint8_t>(g);
            px[std::size_t{i} * channels + 2] = static_cast<std::uint8_t>(b);
            // Alpha varies along the row, so mixing it into the luma would show up as wrong
            // levels.
            if (channels == 4) px[std::size_t{i} * channels + 3] = static_cast<std::uint8_t>(i);
            expected[i] = static_cast<std::uint8_t>((2126 * r + 7152 * g + 722 * b) / 10000);
        }
        EXPECT_EQ(to_luma8(image).pixels, expected) << channels;
    }
}

}  // namespace
}  // namespace vt_photo_core
