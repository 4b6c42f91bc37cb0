#include "vt_photo_core/measures/sharpness.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vt_photo_core {
namespace {

using test::filled;

void set(LumaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t level) {
    image.pixels[std::size_t{y} * image.width + x] = level;
}

TEST(SharpnessPercentile, IndexRule) {
    std::vector<double> values;
    for (int i = 35; i >= 0; --i) values.push_back(i * 10.0);  // 36 values, descending
    const std::vector<double> before = values;
    EXPECT_EQ(percentile(values, 0.9), 320.0);  // index round(31.5) = 32
    EXPECT_EQ(percentile(values, 0.1), 40.0);   // index round(3.5) = 4
    EXPECT_EQ(percentile(values, 1.0), 350.0);
    EXPECT_EQ(percentile(values, 2.0), 350.0);  // capped at n − 1
    EXPECT_EQ(values, before);                  // the input keeps its order

    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(sharpness_median(std::vector<double>{7, 3}), 7.0);  // the upper of two
    std::vector<double> twenty_four;
    for (int i = 1; i <= 24; ++i) twenty_four.push_back(i);
    EXPECT_EQ(sharpness_median(twenty_four), 13.0);  // index 12: the 13th smallest
    // A NaN sorts last instead of breaking the sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(sharpness_median(std::vector<double>{nan, 2, 1}), 2.0);
}

TEST(SharpnessTiles, EmptyTilesAreLeftOut) {
    const std::vector<std::uint64_t> sums = {10, 0, 9, 0};
    const std::vector<std::uint64_t> counts = {2, 0, 3, 5};
    EXPECT_EQ(tile_means(sums, counts), (std::vector<double>{5, 3, 0}));
    EXPECT_EQ(tile_means({}, {}), std::vector<double>{});
}

TEST(SharpnessEdgeWidths, Profiles) {
    // A ramp of 2 levels a pixel with one steeper step; its steepest point is at 59.
    std::vector<std::uint8_t> long_ramp;
    for (int j = 0; j < 120; ++j) long_ramp.push_back(static_cast<std::uint8_t>(2 * j + (j >= 60 ? 10 : 0)));
    // The same ramp ending 10 pixels after the step: the walk stops at the last pixel.
    const std::vector<std::uint8_t> cut_ramp(long_ramp.begin(), long_ramp.begin() + 70);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> profile;
        std::vector<double> widths;
    };
    const std::vector<Case> cases = {
        {"too short", {0, 0, 100, 200}, {}},
        {"step of 39", {0, 0, 0, 0, 39, 39, 39, 39}, {}},
        {"step of 40", {0, 0, 0, 0, 40, 40, 40, 40}, {1}},
        {"falling step of 40", {40, 40, 40, 40, 0, 0, 0, 0}, {1}},
        {"two-pixel edge", {0, 0, 0, 0, 30, 60, 60, 60, 60}, {2}},
        // A gentle ramp has too little contrast; a dip in a ramp ends the walk on both sides.
        {"gentle", {0, 0, 2, 4, 6, 8, 10, 12, 14, 16}, {}},
        {"ramp broken by a dip", {0, 0, 0, 20, 50, 45, 70, 100, 100, 100}, {2, 2}},
        {"ramp cut at 40 each way", long_ramp, {80}},
        {"ramp cut by the profile's end", cut_ramp, {50}},
    };
    for (const auto& c : cases) {
        std::vector<double> widths = {99};  // appended to, never cleared
        edge_widths_1d(c.profile, widths);
        std::vector<double> expected = {99};
        expected.insert(expected.end(), c.widths.begin(), c.widths.end());
        EXPECT_EQ(widths, expected) << c.name;
    }
}

// Edges of width 1 and 2 in the top row only (the other rows flat, so that the columns add none).
LumaImage row_of_edges(int ones, int twos) {
    std::vector<std::uint8_t> top;
    const auto flat = [&](std::uint8_t v) { top.insert(top.end(), 4, v); };
    flat(0);
    for (int i = 0; i < ones; ++i) {
        flat(60);
        flat(0);
    }
    for (int i = 0; i < twos; ++i) {
        top.push_back(30);
        flat(60);
        top.push_back(30);
        flat(0);
    }
    LumaImage image = filled(static_cast<std::uint32_t>(top.size()), 5, 0);
    std::copy(top.begin(), top.end(), image.pixels.begin());
    return image;
}

TEST(SharpnessEdgeWidths, NeedTwentyFourEdgesAndTakeTheUpperMedian) {
    // Each up and down step is an edge: 2 per repeat.
    EXPECT_EQ(edge_width_stats(row_of_edges(6, 6)), 2.0);  // 12 ones, 12 twos: the 13th is 2
    EXPECT_EQ(edge_width_stats(row_of_edges(7, 5)), 1.0);  // 14 ones, 10 twos
    const LumaImage short_row = row_of_edges(6, 6);
    std::vector<double> widths;
    edge_widths_1d(std::span(short_row.pixels).first(short_row.width), widths);
    ASSERT_EQ(widths.size(), 24u);
    // 23 edges: the last down step of the twos removed by cutting the row short.
    const std::uint32_t cut = short_row.width - 6;
    LumaImage fewer = filled(cut, 5, 0);
    for (std::uint32_t y = 0; y < 5; ++y)
        std::copy_n(short_row.pixels.begin() + y * short_row.width, cut, fewer.pixels.begin() + y * cut);
    std::vector<double> fewer_widths;
    edge_widths_1d(std::span(fewer.pixels).first(cut), fewer_widths);
    ASSERT_EQ(fewer_widths.size(), 23u);
    EXPECT_EQ(edge_width_stats(fewer), std::nullopt);
    EXPECT_EQ(edge_width_stats(filled(4, 100, 0)), std::nullopt);
    EXPECT_EQ(edge_width_stats(filled(100, 4, 0)), std::nullopt);
}

// Ramps of random slope (up to 4 levels a pixel either way) and length (3 to 70 pixels), held
// within 0 … 120: long edges of every contrast around 40.
std::vector<int> random_ramps(std::size_t n, std::mt19937& random) {
    std::vector<int> out;
    int v = 60;
    while (out.size() < n) {
        const std::size_t length = 3 + random() % 68;
        const int slope = static_cast<int>(random() % 9) - 4;
        for (std::size_t i = 0; i < length && out.size() < n; ++i) out.push_back(v = std::clamp(v + slope, 0, 120));
    }
    return out;
}

// A flat line with, from position s on, a rise of 3 and then 1 level a pixel for 45 pixels: one
// edge of width 41 and contrast 43, its contrast reached only at the end of the 40-pixel walk.
int kink(std::ptrdiff_t position, std::ptrdiff_t s) {
    if (position < s) return 0;
    return 3 + static_cast<int>(std::min<std::ptrdiff_t>(position - s, 45));
}

// The whole-image scan skips stretches without the contrast for an edge and tests sixteen
// positions at once; it must find exactly the edges of the plain scan of every row and column.
TEST(SharpnessEdgeWidths, ImageScanMatchesThePlainScan) {
    enum class Content { blocks, forty, ramps, kinks_across, kinks_down };
    std::mt19937 random(7);
    const struct {
        std::uint32_t width, height;
        int noise;
        Content content;
    } sizes[] = {{5, 5, 0, Content::blocks},        {37, 23, 3, Content::blocks},  {150, 131, 0, Content::blocks},
                 {301, 97, 6, Content::blocks},     {97, 301, 1, Content::blocks}, {150, 131, 0, Content::forty},
                 {260, 240, 0, Content::ramps},     {300, 290, 1, Content::ramps}, {200, 140, 0, Content::kinks_across},
                 {140, 200, 0, Content::kinks_down}};
    for (const auto& size : sizes) {
        LumaImage image = filled(size.width, size.height, 0);
        const std::vector<int> across = random_ramps(size.width, random);
        const std::vector<int> down = random_ramps(size.height, random);
        for (std::uint32_t y = 0; y < size.height; ++y)
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const int block = (x / 23 + y / 17) % 3;
                int v = 0;
                switch (size.content) {
                    case Content::blocks:  // flat blocks, a ramp and a fine texture
                        v = block == 0 ? 180 : block == 1 ? 140 : 100;
                        if (x > size.width / 2) v = static_cast<int>(40 + 150.0 * y / size.height);
                        if (y > size.height * 2 / 3) v = static_cast<int>(120 + 60 * std::sin(x * 0.7 + y * 0.3));
                        break;
                    case Content::forty: v = block == 0 ? 140 : 100; break;  // contrast just enough
                    case Content::ramps: v = across[x] + down[y]; break;
                    // The kink at every offset from a group of 16 or 64 positions, facing both ways.
                    case Content::kinks_across: v = kink(y % 128 < 64 ? x : size.width - 1 - x, 50 + y % 64); break;
                    case Content::kinks_down: v = kink(x % 128 < 64 ? y : size.height - 1 - y, 50 + x % 64); break;
                }
                if (size.noise > 0) v += static_cast<int>(random() % (2 * size.noise + 1)) - size.noise;
                set(image, x, y, static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
            }
        std::vector<double> widths;
        std::vector<std::uint8_t> column(size.height);
        for (std::uint32_t y = 0; y < size.height; ++y)
            edge_widths_1d(std::span(image.pixels).subspan(std::size_t{y} * size.width, size.width), widths);
        for (std::uint32_t x = 0; x < size.width; ++x) {
            for (std::uint32_t y = 0; y < size.height; ++y) column[y] = image.at(x, y);
            edge_widths_1d(column, widths);
        }
        std::array<std::uint64_t, 81> histogram{};
        for (double w : widths) ++histogram[static_cast<std::size_t>(w)];
        EXPECT_EQ(edge_width_histogram(image), histogram) << size.width << "×" << size.height;
        const std::optional<double> expected =
            widths.size() >= 24 ? std::optional(sharpness_median(widths)) : std::nullopt;
        EXPECT_EQ(edge_width_stats(image), expected) << size.width << "×" << size.height;
        EXPECT_EQ(measure_sharpness(image).edge_width, expected) << size.width << "×" << size.height;
    }
}

TEST(MeasureSharpness, HandWorkedImages) {
    // A uniform image: no energy, no noise, every tile at the peak of 0.
    Sharpness uniform = measure_sharpness(filled(40, 30, 128));
    EXPECT_EQ(uniform, (Sharpness{std::nullopt, 0, 0, 0, 1}));

    // 4 × 4 with a vertical step of 40 between columns 1 and 2: the four interior pixels each have
    // gx = 160, gy = 0, so every tile with a pixel has a mean of 25,600; the noise mask sums to 0.
    LumaImage step = filled(4, 4, 0);
    for (std::uint32_t y = 0; y < 4; ++y) set(step, 2, y, 40), set(step, 3, y, 40);
    EXPECT_EQ(measure_sharpness(step), (Sharpness{std::nullopt, std::log(25601.0), 25600, 0, 1}));

    // 4 × 4 dark with one pixel of 100 at (1, 1). Interior energies: (1,1) 0, (2,1) 200² = 40,000,
    // (1,2) 40,000, (2,2) 100² + 100² = 20,000, one tile each: peak 25,000, coverage 3/4. Noise
    // responses 400, 200, 200, 100: median 200, noise 1.4826 · 200 / 6; the floor is capped at half
    // the peak, so the score is ln(12,501).
    LumaImage dot = filled(4, 4, 0);
    set(dot, 1, 1, 100);
    const Sharpness s = measure_sharpness(dot);
    EXPECT_EQ(s.edge_width, std::nullopt);
    EXPECT_DOUBLE_EQ(s.peak, 25000);
    EXPECT_DOUBLE_EQ(s.noise, 1.4826 * 200 / 6);
    EXPECT_DOUBLE_EQ(s.score, std::log(12501.0));
    EXPECT_DOUBLE_EQ(s.coverage, 0.75);

    // Under 3 pixels on a side after the reduction: all four at 0.
    LumaImage thin = filled(2, 10, 0);
    set(thin, 1, 5, 255);
    EXPECT_EQ(measure_sharpness(thin), Sharpness{});
    EXPECT_EQ(measure_sharpness(filled(3000, 2, 0)), Sharpness{});
}

TEST(MeasureSharpness, NoiseFloorAdjustsThePeak) {
    // Seeded noise of ±20 levels: the floor 24 · noise² exceeds half the peak, which caps it.
    std::mt19937 random(3);
    LumaImage noisy = filled(64, 64, 0);
    for (auto& p : noisy.pixels) p = static_cast<std::uint8_t>(108 + random() % 41);
    const Sharpness s = measure_sharpness(noisy);
    ASSERT_GT(s.noise, 5.0);
    EXPECT_DOUBLE_EQ(s.score, std::log(s.peak / 2 + 1));
    EXPECT_GT(s.coverage, 0.5);
}

TEST(MeasureSharpness, Regions) {
    std::mt19937 random(11);
    LumaImage image = filled(60, 40, 0);
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(random() % 256);
    const auto cut = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        LumaImage out = filled(w, h, 0);
        for (std::uint32_t r = 0; r < h; ++r)
            for (std::uint32_t c = 0; c < w; ++c) set(out, c, r, image.at(x + c, y + r));
        return out;
    };
    const Sharpness whole = measure_sharpness(image);
    // A region with a zero side is ignored.
    EXPECT_EQ(measure_sharpness(image, PixelRect{5, 5, 0, 10}), whole);
    EXPECT_EQ(measure_sharpness(image, PixelRect{5, 5, 10, 0}), whole);
    // Inside, reaching past the image, starting outside it.
    EXPECT_EQ(measure_sharpness(image, PixelRect{10, 5, 20, 30}), measure_sharpness(cut(10, 5, 20, 30)));
    EXPECT_EQ(measure_sharpness(image, PixelRect{50, 30, 100, 100}), measure_sharpness(cut(50, 30, 10, 10)));
    EXPECT_EQ(measure_sharpness(image, PixelRect{500, 500, 4, 4}), measure_sharpness(cut(59, 39, 1, 1)));
    EXPECT_EQ(measure_sharpness(image, PixelRect{57, 2, 9, 9}), measure_sharpness(cut(57, 2, 3, 9)));
    // An empty image with a region measures nothing.
    EXPECT_EQ(measure_sharpness(LumaImage{}, PixelRect{0, 0, 5, 5}), Sharpness{});
}

TEST(MeasureSharpness, LargeImagesAreReducedButEdgesAreFullSize) {
    // A 3000 × 1500 image of vertical stripes 20 pixels wide with 4-pixel ramps between them:
    // the edge width is measured at full size (4), the energy on a 1024 × 512 copy.
    LumaImage stripes = filled(3000, 1500, 0);
    for (std::uint32_t x = 0; x < 3000; ++x) {
        const std::uint32_t phase = x % 40;
        std::uint8_t v = phase < 20 ? 40 : 200;
        if (phase >= 18 && phase < 22) v = static_cast<std::uint8_t>(40 + 40 * (phase - 17));
        for (std::uint32_t y = 0; y < 1500; ++y) set(stripes, x, y, v);
    }
    const Sharpness s = measure_sharpness(stripes);
    EXPECT_EQ(s.edge_width, 4.0);
    EXPECT_GT(s.peak, 0);
    EXPECT_EQ(s.noise, 0);
    EXPECT_EQ(s.coverage, 1);
}

}  // namespace
}  // namespace vt_photo_core
