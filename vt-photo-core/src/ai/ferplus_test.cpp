/*
 * Checks the expression reader in two steps: softmax_argmax() on hand-made logits, for ties, large
 * values and values that are not finite, then the loaded synthetic model on pictures of one
 * colour, whose result can be worked out by formula.
 */
#include "vt_photo_core/ai/ferplus.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vt_photo_core::ai {
namespace {

using test::nan;
using test::inf;

TEST(AiFerPlus, SoftmaxArgmaxPicksTheLastOfEqualProbabilities) {
    const FerResult equal = softmax_argmax(std::vector<float>(8, 2.0f));
    EXPECT_EQ(equal.class_id, 7u);
    EXPECT_FLOAT_EQ(equal.happiness, 0.125f);
    EXPECT_FLOAT_EQ(equal.confidence, 0.125f);

    // Classes 1 and 2 tie, and the later one wins. Happiness is still read from index 1, so it
    // equals the winner's confidence.
    const FerResult two = softmax_argmax(std::vector<float>{1, 3, 3, 0, 0, 0, 0, 0});
    EXPECT_EQ(two.class_id, 2u);
    EXPECT_FLOAT_EQ(two.happiness, two.confidence);

    // Large logits do not overflow: the largest is taken off first.
    const FerResult happy = softmax_argmax(std::vector<float>{100, 1000, 100, 100, 100, 100, 100, 100});
    EXPECT_EQ(happy.class_id, 1u);
    EXPECT_FLOAT_EQ(happy.confidence, 1.0f);
}

TEST(AiFerPlus, LogitsThatAreNotFiniteGiveClassZeroWithNanProbabilities) {
    // One bad logit spoils all the probabilities. With inf, inf − inf is NaN and the others become
    // 0, but the sum is NaN and so is every quotient. Eight times -inf ends the same way through
    // -inf − (-inf).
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

TEST(AiFerPlusModel, ReadsGreyFacesFromFortyPixelsUp) {
    test::ensure_environment();
    auto model = FerPlusModel::load(test::model("ferplus.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    // The synthetic model: happiness logit 12 · grey / 255 − 3, the others 0; grey of a pure
    // colour is 0.299 R + 0.587 G + 0.114 B.
    const auto happiness_of = [](double grey) {
        const double e = std::exp(12 * grey / 255 - 3);
        return e / (e + 7);
    };
    const RgbImage green = test::solid(200, 200, 0, 255, 0);
    // The height is ample, so the width of 39 alone causes the all-zero result.
    auto small = model->expression(green, PixelRect{0, 0, 39, 200});
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->class_id, 0u);
    EXPECT_EQ(small->happiness, 0.0f);
    EXPECT_EQ(small->confidence, 0.0f);

    auto run = model->expression(green, PixelRect{0, 0, 40, 40});
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->class_id, FER_HAPPINESS);
    // Green gives 12 · 0.587 − 3 = 4.044, and e^4.044 is about 57, so happiness is about 57 / 64 =
    // 0.89.
    EXPECT_NEAR(run->happiness, happiness_of(0.587 * 255), 1e-4);
    EXPECT_EQ(run->confidence, run->happiness);

    auto blue = model->expression(test::solid(50, 50, 0, 0, 255), PixelRect{0, 0, 50, 50});
    ASSERT_TRUE(blue.ok());
    // Blue gives 1.368 − 3 = -1.632 and a happiness of about 0.027, below the 0.139 of each other
    // class.
    EXPECT_NEAR(blue->happiness, happiness_of(0.114 * 255), 1e-4);
    EXPECT_NE(blue->class_id, FER_HAPPINESS);
}

}  // namespace
}  // namespace vt_photo_core::ai
