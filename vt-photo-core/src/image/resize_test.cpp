#include "vt_photo_core/image/resize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt_photo_core {
namespace {

LumaImage luma_row(const std::vector<std::uint8_t>& pixels) {
    return LumaImage{static_cast<std::uint32_t>(pixels.size()), 1,
                     PixelVector<std::uint8_t>(pixels.begin(), pixels.end())};
}

// Hand-worked triangle weights on one row (the filter is the same along columns).
TEST(Resize, TriangleWeightsOnOneRow) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::uint32_t width;
        std::optional<SourceRect> rect;
        std::vector<std::uint8_t> out;
    };
    const std::vector<Case> cases = {
        // Same size: an exact copy.
        {{0, 100, 200, 250}, 4, std::nullopt, {0, 100, 200, 250}},
        // Halving: support 2, weights 0.75, 0.75, 0.25 (the tap outside the image dropped, the rest
        // normalised): 125 / 1.75 = 71.4 and 362.5 / 1.75 = 207.1.
        {{0, 100, 200, 250}, 2, std::nullopt, {71, 207}},
        // Doubling interpolates between the two nearest centres; the edges hold.
        {{0, 100}, 4, std::nullopt, {0, 25, 75, 100}},
        // A whole-pixel crop at scale 1 copies; a half-pixel one interpolates.
        {{0, 100, 200, 250}, 2, SourceRect{1, 0, 2, 1}, {100, 200}},
        {{0, 100, 200, 250}, 2, SourceRect{0.5, 0, 2, 1}, {50, 150}},
        // A crop reads only its own pixels, as if copied out first: weights 2/3, 1, 2/3 over
        // 100, 200, 250 (pixel 0 would weigh 1/3 but lies outside).
        {{0, 100, 200, 250}, 1, SourceRect{1, 0, 3, 1}, {186}},
        // One output from the whole row: centre 2, support 4, weights 0.625 0.875 0.875 0.625.
        {{0, 100, 200, 250}, 1, std::nullopt, {140}},
    };
    for (const auto& c : cases) {
        auto out = resize(luma_row(c.in), c.width, 1, c.rect);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(std::vector<std::uint8_t>(out->pixels.begin(), out->pixels.end()), c.out) << "to " << c.width;
    }
}

TEST(Resize, ColumnsAndChannelsStayApart) {
    // A 2 × 4 RGB image: R falls down the columns, G is constant, B alternates across.
    RgbImage rgb{2, 4, {}};
    const std::uint8_t column[4] = {0, 100, 200, 250};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 2; ++x) {
            rgb.pixels.push_back(column[y]);
            rgb.pixels.push_back(77);
            rgb.pixels.push_back(x == 0 ? 10 : 30);
        }
    auto out = resize(rgb, 2, 2);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->pixels, (std::vector<std::uint8_t>{71, 77, 10, 71, 77, 30, 207, 77, 10, 207, 77, 30}));
}

// Every layout keeps its layout, rounds integer samples and keeps floats as they are.
TEST(Resize, AllLayouts) {
    const PixelLayout layouts[] = {PixelLayout::luma8,  PixelLayout::luma_alpha8, PixelLayout::rgb8,
                                   PixelLayout::rgba8,  PixelLayout::luma16,      PixelLayout::luma_alpha16,
                                   PixelLayout::rgb16,  PixelLayout::rgba16,      PixelLayout::rgb32f,
                                   PixelLayout::rgba32f};
    const double row[4] = {0, 100, 200, 250};
    const double halved[2] = {125.0 / 1.75, 362.5 / 1.75};
    for (const PixelLayout layout : layouts) {
        const unsigned channels = channel_count(layout);
        Image image = Image::make(4, 3, layout);
        // Channel c of a pixel holds row[x] + c in 8-bit units (× 257 in 16 bits, / 255 as float).
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                for (unsigned c = 0; c < channels; ++c) {
                    const std::size_t i = (std::size_t{y} * 4 + x) * channels + c;
                    const double v = row[x] + c;
                    switch (bytes_per_sample(layout)) {
                        case 1: image.u8()[i] = static_cast<std::uint8_t>(v); break;
                        case 2: image.u16()[i] = static_cast<std::uint16_t>(v * 257); break;
                        default: image.f32()[i] = static_cast<float>(v / 255); break;
                    }
                }
        auto out = resize(image, 2, 1);
        ASSERT_TRUE(out) << out.error().message();
        ASSERT_EQ(out->layout, layout);
        ASSERT_EQ(out->sample_count(), 2u * channels);
        for (std::size_t x = 0; x < 2; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                const std::size_t i = x * channels + c;
                const double want = halved[x] + c;
                switch (bytes_per_sample(layout)) {
                    case 1: EXPECT_EQ(out->u8()[i], std::lround(want)) << int(layout); break;
                    case 2: EXPECT_EQ(out->u16()[i], std::lround(want * 257)) << int(layout); break;
                    default: EXPECT_NEAR(out->f32()[i], want / 255, 1e-6) << int(layout); break;
                }
            }
    }
}

TEST(Resize, FloatsAreNotClamped) {
    Image image = Image::make(2, 1, PixelLayout::rgb32f);
    const float samples[] = {-0.5f, 2.0f, 0.25f, -0.5f, 2.0f, 0.25f};
    std::copy(std::begin(samples), std::end(samples), image.f32().begin());
    auto out = resize(image, 3, 2);
    ASSERT_TRUE(out) << out.error().message();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out->f32()[i * 3 + 0], -0.5f);
        EXPECT_FLOAT_EQ(out->f32()[i * 3 + 1], 2.0f);
    }
}

// Wide rows go through the vector loops; their result must match the scalar tail's arithmetic.
TEST(Resize, WideRowsMatchNarrowOnes) {
    LumaImage wide{40, 2, {}};
    for (std::uint32_t i = 0; i < 80; ++i) wide.pixels.push_back(static_cast<std::uint8_t>((i * 37) % 256));
    auto whole = resize(wide, 40, 1);
    ASSERT_TRUE(whole) << whole.error().message();
    for (std::uint32_t x = 0; x < 40; ++x) {
        auto one = resize(wide, 1, 1, SourceRect{double(x), 0, 1, 2});
        ASSERT_TRUE(one) << one.error().message();
        EXPECT_EQ(whole->pixels[x], one->pixels[0]) << x;
        EXPECT_EQ(whole->pixels[x], (wide.pixels[x] + wide.pixels[40 + x] + 1) / 2) << x;
    }
}

// Rows of 64 samples and more take the vector form of the 8-bit vertical pass: a reduction of
// the rows only gives, column by column, exactly what the one-column form gives.
TEST(Resize, WideEightBitRowsMatchColumnByColumn) {
    constexpr std::uint32_t width = 200, height = 53;
    LumaImage image{width, height, {}};
    std::uint32_t seed = 7;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image.pixels.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    for (const std::uint32_t rows : {7u, 26u}) {
        auto whole = resize(image, width, rows);
        ASSERT_TRUE(whole) << whole.error().message();
        for (std::uint32_t x = 0; x < width; ++x) {
            auto column = resize(image, 1, rows, SourceRect{double(x), 0, 1, double(height)});
            ASSERT_TRUE(column) << column.error().message();
            for (std::uint32_t y = 0; y < rows; ++y)
                ASSERT_EQ(whole->pixels[std::size_t{y} * width + x], column->pixels[y]) << x << "," << y;
        }
    }
}

// 8-bit images take a fixed-point path; it must agree with the float path to within one level,
// over reductions of every strength and enlargements, in grey and in RGB.
TEST(Resize, EightBitAgreesWithFloat) {
    std::uint32_t seed = 1;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (const PixelLayout layout : {PixelLayout::luma8, PixelLayout::rgb8}) {
        const unsigned channels = channel_count(layout);
        Image bytes = Image::make(301, 203, layout);
        Image floats = Image::make(301, 203, PixelLayout::rgb32f);
        for (std::size_t i = 0; i < bytes.u8().size(); ++i) {
            // Bright and dark blocks with noise, so that sums reach the top of the range.
            const std::size_t pixel = i / channels;
            const bool bright = ((pixel % 301) / 40 + (pixel / 301) / 30) % 2 == 0;
            bytes.u8()[i] = bright ? static_cast<std::uint8_t>(255 - next() % 8) : next();
        }
        for (std::size_t p = 0; p < bytes.pixel_count(); ++p)
            for (unsigned c = 0; c < 3; ++c)
                floats.f32()[p * 3 + c] = bytes.u8()[p * channels + (channels == 1 ? 0 : c)] / 255.0f;
        for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                 {301, 203}, {150, 101}, {37, 23}, {7, 5}, {1, 1}, {640, 480}, {64, 300}}) {
            auto small = resize(bytes, w, h);
            auto reference = resize(floats, w, h);
            ASSERT_TRUE(small && reference);
            int worst = 0;
            for (std::size_t p = 0; p < small->pixel_count(); ++p)
                for (unsigned c = 0; c < channels; ++c) {
                    const int expected = static_cast<int>(std::lround(reference->f32()[p * 3 + c] * 255.0f));
                    worst = std::max(worst, std::abs(small->u8()[p * channels + c] - expected));
                }
            EXPECT_LE(worst, 1) << w << "×" << h << " layout " << int(layout);
        }
    }
}

// However many source rows one output row averages, a uniform image stays at its level: a black
// frame stays black and a level just under a threshold stays under it.
TEST(Resize, UniformImagesKeepTheirLevelAtAnyReduction) {
    struct Case {
        std::uint32_t height, to;
    };
    const Case cases[] = {{600, 1}, {4000, 341}, {66000, 512}, {200000, 1024}};
    for (const auto& c : cases)
        for (const int level : {0, 1, 127, 249, 250, 255}) {
            const LumaImage column{
                2, c.height, PixelVector<std::uint8_t>(std::size_t{2} * c.height, static_cast<std::uint8_t>(level))};
            auto out = resize(column, 1, c.to);
            ASSERT_TRUE(out) << out.error().message();
            const auto wrong =
                std::count_if(out->pixels.begin(), out->pixels.end(), [&](std::uint8_t v) { return v != level; });
            EXPECT_EQ(wrong, 0) << c.height << " rows to " << c.to << " at level " << level;
        }
}

TEST(Resize, FitWithin) {
    struct Case {
        std::uint32_t width, height, longest;
        FittedSize fitted;
    };
    const Case cases[] = {
        {4000, 3000, 1024, {1024, 768, true}},
        {3000, 4000, 512, {384, 512, true}},
        {1024, 700, 1024, {1024, 700, false}},
        {5000, 3, 1024, {1024, 1, true}},  // a side never drops to 0
        {0, 0, 512, {0, 0, false}},
        {4294967295u, 2, 512, {512, 1, true}},
    };
    for (const auto& c : cases) {
        const FittedSize f = fit_within(c.width, c.height, c.longest);
        EXPECT_EQ(f.width, c.fitted.width) << c.width << "×" << c.height;
        EXPECT_EQ(f.height, c.fitted.height) << c.width << "×" << c.height;
        EXPECT_EQ(f.resized, c.fitted.resized) << c.width << "×" << c.height;
    }
}

TEST(Resize, RefusesBadRequests) {
    const LumaImage image{4, 3, PixelVector<std::uint8_t>(12, 9)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::uint32_t width, height;
        std::optional<SourceRect> rect;
    };
    const std::vector<Case> cases = {
        {0, 2, std::nullopt},
        {2, 0, std::nullopt},
        {2, 2, SourceRect{0, 0, 0, 3}},
        {2, 2, SourceRect{0, 0, 4, 0}},
        {2, 2, SourceRect{0, 0, -1, 3}},
        {2, 2, SourceRect{-0.5, 0, 2, 2}},
        {2, 2, SourceRect{0, -0.5, 2, 2}},
        {2, 2, SourceRect{2.5, 0, 2, 2}},
        {2, 2, SourceRect{0, 1.5, 2, 2}},
        {2, 2, SourceRect{nan, 0, 2, 2}},
        {2, 2, SourceRect{0, 0, inf, 2}},
        {2, 2, SourceRect{0, 0, 2, nan}},
        {2, 2, SourceRect{5, 0, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_FALSE(resize(image, c.width, c.height, c.rect)) << c.width << "×" << c.height;

    EXPECT_TRUE(resize(image, 2, 2, SourceRect{0, 0, 4, 3}));
    EXPECT_FALSE(resize(LumaImage{}, 2, 2));
    EXPECT_FALSE(resize(LumaImage{4, 3, PixelVector<std::uint8_t>(11, 0)}, 2, 2));
    Image mismatched = Image::make(2, 2, PixelLayout::rgb16);
    mismatched.samples = PixelVector<std::uint8_t>(12, 0);
    EXPECT_FALSE(resize(mismatched, 1, 1));
}

}  // namespace
}  // namespace vt_photo_core
