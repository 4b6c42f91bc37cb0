/*
 * Checks fill_planes on one tiny image in both channel orders. The conversion adds 100 per plane,
 * so a sample that lands in the wrong plane shows up in its value.
 */
#include "input_planes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vt_photo_core::ai {
namespace {

// A 2 × 2 image into planes 3 wide and 2 high: the third column keeps what the planes held.
TEST(AiInputPlanes, ChannelOrderConversionAndPlacement) {
    const RgbImage image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    const auto converted = [](std::uint8_t v, std::size_t plane) { return static_cast<float>(v) + 100.0f * plane; };
    struct Case {
        ChannelOrder order;
        std::vector<float> planes;
    };
    // With bgr, plane 0 takes the third byte of each pixel: the first pixel 1, 2, 3 gives 3, 102
    // and 201 at the start of the three planes.
    const Case cases[] = {
        {ChannelOrder::rgb, {1, 4, -1, 7, 10, -1, /**/ 102, 105, -1, 108, 111, -1, /**/ 203, 206, -1, 209, 212, -1}},
        {ChannelOrder::bgr, {3, 6, -1, 9, 12, -1, /**/ 102, 105, -1, 108, 111, -1, /**/ 201, 204, -1, 207, 210, -1}},
    };
    for (const Case& c : cases) {
        std::vector<float> planes(18, -1.0f);
        fill_planes(image, planes, 3, c.order, converted);
        EXPECT_EQ(planes, c.planes) << (c.order == ChannelOrder::rgb ? "rgb" : "bgr");
    }
}

}  // namespace
}  // namespace vt_photo_core::ai
