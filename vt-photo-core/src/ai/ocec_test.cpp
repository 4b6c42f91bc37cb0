#include "vt_photo_core/ai/ocec.hpp"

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

    auto with_nan = eye_state_from(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0.4f, 9});
    ASSERT_TRUE(with_nan.ok());
    EXPECT_TRUE(std::isnan(with_nan->closed));
    EXPECT_EQ(with_nan->open, 0.4f);

    auto short_output = eye_state_from(std::vector<float>{0.5f});
    ASSERT_FALSE(short_output.ok());
    EXPECT_EQ(short_output.error().message(), "OCEC: в выходе 1 значений, нужно 2");
}

}  // namespace
}  // namespace vt_photo_core::ai
