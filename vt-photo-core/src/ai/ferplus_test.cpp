#include "vt_photo_core/ai/ferplus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt_photo_core::ai {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(AiFerPlus, SoftmaxArgmaxPicksTheLastOfEqualProbabilities) {
    const FerResult equal = softmax_argmax(std::vector<float>(8, 2.0f));
    EXPECT_EQ(equal.class_id, 7u);
    EXPECT_FLOAT_EQ(equal.happiness, 0.125f);
    EXPECT_FLOAT_EQ(equal.confidence, 0.125f);

    const FerResult two = softmax_argmax(std::vector<float>{1, 3, 3, 0, 0, 0, 0, 0});
    EXPECT_EQ(two.class_id, 2u);
    EXPECT_FLOAT_EQ(two.happiness, two.confidence);

    // Large logits do not overflow: the largest is taken off first.
    const FerResult happy = softmax_argmax(std::vector<float>{100, 1000, 100, 100, 100, 100, 100, 100});
    EXPECT_EQ(happy.class_id, 1u);
    EXPECT_FLOAT_EQ(happy.confidence, 1.0f);
}

TEST(AiFerPlus, LogitsThatAreNotFiniteGiveClassZeroWithNanProbabilities) {
    const std::vector<std::vector<float>> cases = {
        {0, nan, 0, 0, 0, 0, 0, 0},
        {0, inf, 0, 0, 0, 0, 0, 0},
        std::vector<float>(8, -inf),
        std::vector<float>(8, nan),
    };
    for (const auto& logits : cases) {
        const FerResult r = softmax_argmax(logits);
        EXPECT_EQ(r.class_id, 0u);
        EXPECT_TRUE(std::isnan(r.confidence));
        EXPECT_FALSE(r.confidence >= 0.5f);  // so the smile cue falls back to the geometry
    }
}

}  // namespace
}  // namespace vt_photo_core::ai
