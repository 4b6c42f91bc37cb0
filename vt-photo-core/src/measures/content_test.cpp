#include "vt_photo_core/measures/content.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace vt_photo_core {
namespace {

using test::filled;

TEST(FlatFraction, SamplesAndThreshold) {
    EXPECT_EQ(flat_fraction(filled(40, 30, 77)), 1.0);
    EXPECT_EQ(flat_fraction(filled(2, 10, 0)), 0.0);
    EXPECT_EQ(flat_fraction(filled(10, 2, 0)), 0.0);
    EXPECT_EQ(flat_fraction(LumaImage{}), 0.0);

    // 5 × 5 samples (1, 1), (3, 1), (1, 3), (3, 3), each against its right and lower neighbour.
    LumaImage image = filled(5, 5, 100);
    const auto set = [&](std::uint32_t x, std::uint32_t y, std::uint8_t v) { image.pixels[y * 5 + x] = v; };
    set(4, 1, 102);  // 2 levels: (3, 1) is not flat
    set(1, 4, 99);   // 1 level: (1, 3) stays flat
    set(2, 2, 255);  // read by no sample
    set(0, 0, 0);
    EXPECT_EQ(flat_fraction(image), 0.75);

    // Wide rows: every sample of one row of samples broken by its lower neighbour.
    LumaImage wide = filled(101, 9, 50);
    for (std::uint32_t x = 0; x < 101; ++x) wide.pixels[4 * 101 + x] = 48;  // below the samples of row 3
    EXPECT_DOUBLE_EQ(flat_fraction(wide), 0.75);                            // rows of samples 1, 3, 5, 7

    // Noise of ±1 level against a plain count, at widths around the groups of sixteen.
    std::mt19937 levels(9);
    for (const std::uint32_t width : {17u, 18u, 33u, 34u, 100u}) {
        LumaImage image = filled(width, 21, 0);
        for (auto& p : image.pixels) p = static_cast<std::uint8_t>(levels() % 3);
        int flat = 0, samples = 0;
        for (std::uint32_t y = 1; y + 2 <= 21; y += 2)
            for (std::uint32_t x = 1; x + 2 <= width; x += 2, ++samples) {
                const int p = image.pixels[y * width + x];
                flat += std::abs(p - image.pixels[y * width + x + 1]) < 2 &&
                        std::abs(p - image.pixels[(y + 1) * width + x]) < 2;
            }
        EXPECT_DOUBLE_EQ(flat_fraction(image), static_cast<double>(flat) / samples) << width;
    }

    // Noise of ±10 levels is hardly ever flat.
    std::mt19937 random(5);
    LumaImage noisy = filled(64, 64, 0);
    for (auto& p : noisy.pixels) p = static_cast<std::uint8_t>(100 + random() % 21);
    EXPECT_LT(flat_fraction(noisy), 0.1);
}

}  // namespace
}  // namespace vt_photo_core
