/*
 * Checks how a pair of eye scores is read from raw model output, and how a rectangle of an image
 * is turned into model input. The first test feeds bare vectors to `eye_state_from`; the others
 * load small ONNX files through `OcecModel` and need `ensure_environment` to run before `load`.
 */
#include "vt_photo_core/ai/ocec.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt_photo_core::ai {
namespace {

TEST(AiOcec, OutputsAreClampedAndMustHoldTwoValues) {
    auto clamped = eye_state_from(std::vector<float>{1.3f, -0.2f});
    ASSERT_TRUE(clamped.ok());
    EXPECT_EQ(clamped->closed, 1.0f);
    EXPECT_EQ(clamped->open, 0.0f);

    // NaN passes through the clamp instead of becoming 0 or 1, and a third value is ignored: only
    // fewer than two is an error.
    auto with_nan = eye_state_from(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0.4f, 9});
    ASSERT_TRUE(with_nan.ok());
    EXPECT_TRUE(std::isnan(with_nan->closed));
    EXPECT_EQ(with_nan->open, 0.4f);

    auto short_output = eye_state_from(std::vector<float>{0.5f});
    ASSERT_FALSE(short_output.ok());
    EXPECT_EQ(short_output.error().message(), "OCEC: в выходе 1 значений, нужно 2");
}

TEST(AiOcecModel, BlueEyesReadClosedThroughBlueGreenRedPlanes) {
    test::ensure_environment();
    auto model = OcecModel::load(test::model("ocec.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    EXPECT_FALSE(model->rgb_input);
    // The synthetic model: closed = softmax(z, −z) with z = 5 · (plane 0 − plane 2) means.
    const auto closed_of = [](double b, double r) {
        // The first of softmax(z, −z) is 1 / (1 + exp(−2z)), hence the factor 10. Pure blue gives
        // z = 5 and closed ≈ 0.99995; the skin colour below gives z ≈ −1.57 and closed ≈ 0.04.
        return 1.0 / (1.0 + std::exp(-10.0 * ((b - 127) / 255 - (r - 127) / 255)));
    };
    auto blue = model->eye_state(test::solid(40, 40, 0, 0, 255), PixelRect{10, 10, 4, 4});
    ASSERT_TRUE(blue.ok()) << blue.error().message();
    EXPECT_NEAR(blue->closed, closed_of(255, 0), 1e-5);
    EXPECT_NEAR(blue->open, 1 - closed_of(255, 0), 1e-5);
    auto skin = model->eye_state(test::solid(40, 40, 220, 170, 140), PixelRect{0, 0, 40, 40});
    ASSERT_TRUE(skin.ok());
    EXPECT_NEAR(skin->closed, closed_of(140, 220), 1e-5);
}

TEST(AiOcecModel, SmallRectanglesAreNotRunAndShortOutputsFail) {
    test::ensure_environment();
    auto model = OcecModel::load(test::model("ocec_short.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    const RgbImage rgb = test::solid(40, 40, 0, 0, 255);
    // A width of 3 gets the fixed answer "open". This model fails whenever it runs, so an ok
    // result proves it was not run; 4 × 4 is run and fails.
    auto small = model->eye_state(rgb, PixelRect{0, 0, 3, 10});
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->closed, 0.0f);
    EXPECT_EQ(small->open, 1.0f);
    auto run = model->eye_state(rgb, PixelRect{0, 0, 4, 4});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().message(), "OCEC: в выходе 1 значений, нужно 2");

    auto no_input = OcecModel::load(test::model("no_input.onnx"), 1);
    ASSERT_FALSE(no_input.ok());
    EXPECT_EQ(no_input.error().message(), "OCEC: у модели нет входов");
}

}  // namespace
}  // namespace vt_photo_core::ai
