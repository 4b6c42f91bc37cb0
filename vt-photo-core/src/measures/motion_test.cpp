#include "vt_photo_core/measures/motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace vt_photo_core {
namespace {

// Seeded noise, smeared by a running mean of `length` pixels along x or y.
LumaImage smeared_noise(std::uint32_t width, std::uint32_t height, int length, bool along_x, unsigned seed = 42) {
    std::mt19937 random(seed);
    std::vector<int> noise(std::size_t{width} * height);
    for (int& v : noise) v = static_cast<int>(random() % 256);
    LumaImage out{width, height, PixelVector<std::uint8_t>(noise.size(), 0)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            int sum = 0;
            for (int k = 0; k < length; ++k) {
                const std::uint32_t sx = along_x ? (x + k) % width : x;
                const std::uint32_t sy = along_x ? y : (y + k) % height;
                sum += noise[std::size_t{sy} * width + sx];
            }
            out.pixels[std::size_t{y} * width + x] = static_cast<std::uint8_t>(sum / length);
        }
    return out;
}

// Whether a direction lies within 25° of the expected orientation (0° and 180° are one).
bool near_degrees(double direction, double expected) {
    const double off = std::fmod(std::fabs(direction - expected), 180.0);
    return std::min(off, 180.0 - off) <= 25;
}

TEST(MotionBlur, DirectionOfTheSmear) {
    // A smear along x takes power from the frequencies with |u| large, so the poorest bins lie
    // around 0° (180°); along y, around 90°. Which of the attenuated bins is the very lowest
    // varies with the noise, hence the tolerance.
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        const MotionBlur horizontal = detect_motion_blur(smeared_noise(256, 256, 9, true, seed));
        ASSERT_TRUE(horizontal.direction_deg);
        EXPECT_TRUE(near_degrees(*horizontal.direction_deg, 0)) << *horizontal.direction_deg;
        EXPECT_GT(horizontal.anisotropy, 0.9);

        const MotionBlur vertical = detect_motion_blur(smeared_noise(256, 256, 9, false, seed));
        ASSERT_TRUE(vertical.direction_deg);
        EXPECT_TRUE(near_degrees(*vertical.direction_deg, 90)) << *vertical.direction_deg;
        EXPECT_GT(vertical.anisotropy, 0.9);

        // The centre square of a wider frame, enlarged from 200 × 200.
        const MotionBlur wide = detect_motion_blur(smeared_noise(300, 200, 9, true, seed));
        ASSERT_TRUE(wide.direction_deg);
        EXPECT_TRUE(near_degrees(*wide.direction_deg, 0)) << *wide.direction_deg;
    }
}

TEST(MotionBlur, EvenDetailHasNoDirection) {
    const MotionBlur sharp = detect_motion_blur(smeared_noise(256, 256, 1, true));
    EXPECT_EQ(sharp.direction_deg, std::nullopt);
    EXPECT_LT(sharp.anisotropy, 0.2);
    EXPECT_GT(sharp.anisotropy, 0.0);

    // All black: every spectral mean is 0. No pixels at all: nothing to measure.
    EXPECT_EQ(detect_motion_blur(LumaImage{64, 48, PixelVector<std::uint8_t>(64 * 48, 0)}), MotionBlur{});
    EXPECT_EQ(detect_motion_blur(LumaImage{0, 10, {}}), MotionBlur{});
    EXPECT_EQ(detect_motion_blur(LumaImage{}), MotionBlur{});
}

TEST(MotionBlur, SameAnswerFromManyThreads) {
    const LumaImage image = smeared_noise(256, 256, 5, true);
    const MotionBlur expected = detect_motion_blur(image);
    std::vector<MotionBlur> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&] { result = detect_motion_blur(image); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace vt_photo_core
