/*
 * Checks the encoders by looking at fixed positions in their output instead of decoding it: the
 * JPEG start and end markers, and the PNG header fields for several pixel layouts. Empty images
 * and images with too few samples must be refused.
 */
#include "vt_photo_core/image/encode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt_photo_core {
namespace {

std::uint32_t big_endian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
    // spoil the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

TEST(Encode, JpegHasMarkersAndRejectsEmptyOrShortImages) {
    RgbImage image{7, 5, std::vector<std::uint8_t>(7 * 5 * 3, 128)};
    Result<std::string> jpeg = encode_jpeg(image, 250);  // quality is clamped, not refused
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    // Keeps size() - 2 below from wrapping around on a tiny result.
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ(jpeg->substr(0, 2), std::string("\xFF\xD8", 2));
    EXPECT_EQ(jpeg->substr(jpeg->size() - 2), std::string("\xFF\xD9", 2));

    EXPECT_FALSE(encode_jpeg(RgbImage{}, 90));
    image.pixels.resize(10);
    EXPECT_FALSE(encode_jpeg(image, 90));
}

TEST(Encode, PngHeaderCarriesSizeDepthAndColourType) {
    struct Case {
        PixelLayout layout;
        int depth;
        int colour_type;
    };
    // rgba32f expects depth 8 because encode_png reduces float samples to bytes.
    const Case cases[] = {
        {PixelLayout::luma8, 8, 0}, {PixelLayout::luma_alpha8, 8, 4}, {PixelLayout::rgb8, 8, 2},
        {PixelLayout::rgba8, 8, 6}, {PixelLayout::rgb16, 16, 2},      {PixelLayout::rgba32f, 8, 6},
    };
    for (const Case& c : cases) {
        Result<std::string> png = encode_png(Image::make(9, 4, c.layout));
        ASSERT_TRUE(png) << png.error().message();
        EXPECT_EQ(png->substr(1, 3), "PNG");
        EXPECT_EQ(png->substr(12, 4), "IHDR");
        // Width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type: 8
        // + 4 + 4 = 16.
        EXPECT_EQ(big_endian32(*png, 16), 9u);
        EXPECT_EQ(big_endian32(*png, 20), 4u);
        EXPECT_EQ(static_cast<int>((*png)[24]), c.depth);
        EXPECT_EQ(static_cast<int>((*png)[25]), c.colour_type);
    }
    Image short_samples = Image::make(9, 4, PixelLayout::rgb8);
    // Leaves 3 of the 9 × 4 × 3 = 108 samples.
    std::get<0>(short_samples.samples).resize(3);
    EXPECT_FALSE(encode_png(short_samples));
    EXPECT_FALSE(encode_png(Image::make(0, 4, PixelLayout::rgb8)));
}

}  // namespace
}  // namespace vt_photo_core
