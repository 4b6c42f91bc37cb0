/*
 * Writes small HEIF files into a temporary directory, runs decode_photo on them and checks the
 * pixels or the error text that comes back. Files with damaged sizes are made by patching a good
 * file's bytes, so the coded picture stays 64×48 and just the declared size is false.
 */
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

TEST(DecodeHeif, PrimaryImageAsRgbaNeverTurnedByExif) {
    TempDir dir;
    const std::string exif = write_tiff(TiffIfd().shorts(0x0112, {6}).text(0x010F, "Marlowen"));
    write_file(dir / "a.HEIC", heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8), exif));
    Result<DecodedPhoto> photo = decode_photo(dir / "a.HEIC");
    ASSERT_TRUE(photo) << photo.error().message();
    EXPECT_FALSE(photo->raw_meta);
    EXPECT_EQ(photo->image.layout, PixelLayout::rgba8);
    EXPECT_EQ(photo->image.width, 64u);
    EXPECT_EQ(photo->image.height, 48u);
    // The source quadrants are red at the top left and blue at the bottom left. Applying
    // orientation 6, a quarter turn clockwise, would give a 48×64 frame with blue at the top left.
    const auto top_left = rgb_at(photo->image, 4, 4), bottom_left = rgb_at(photo->image, 4, 44);
    EXPECT_GT(top_left[0], 200);
    EXPECT_LT(top_left[2], 60);
    EXPECT_GT(bottom_left[2], 200);
    EXPECT_EQ(photo->image.u8()[3], 255);
    // The EXIF block is there (libheif's own item layout) and does say 6.
    const PhotoMeta meta = read_exif_file(dir / "a.HEIC");
    EXPECT_EQ(meta.orientation, "Right-top");
    EXPECT_EQ(meta.make, "Marlowen");
}

// Every declared image size (the 'ispe' properties) rewritten to width × height.
std::string with_declared_size(std::string heif, std::uint32_t width, std::uint32_t height) {
    // After the four letters come four bytes of version and flags, so width starts at +8 and
    // height at +12, both big-endian: 16385 becomes 00 00 40 01. Overwriting in place keeps the
    // box lengths and file offsets valid.
    for (std::size_t at = heif.find("ispe"); at != std::string::npos; at = heif.find("ispe", at + 1)) {
        for (int i = 0; i < 4; ++i) {
            heif[at + 8 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
            heif[at + 12 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
        }
    }
    return heif;
}

TEST(DecodeHeif, SizeOverThePixelLimitIsRefusedBeforeDecoding) {
    TempDir dir;
    const std::string heif = heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8));
    ASSERT_NE(heif.find("ispe"), std::string::npos);
    // The limit equals 16384×16384, so one more column exceeds it by 16384 pixels.
    write_file(dir / "big.heif", with_declared_size(heif, 16385, 16384));
    Result<DecodedPhoto> photo = decode_photo(dir / "big.heif");
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message(),
              "кадр 16385×16384 = 268451840 пикс. превышает предел декода 268435456 пикс. - файл слишком велик, "
              "чтобы прочитать его целиком без риска аварии");

    // More than one step can refuse a zero width, so the shared prefix is checked and not the
    // whole text.
    write_file(dir / "zero.hif", with_declared_size(heif, 0, 48));
    photo = decode_photo(dir / "zero.hif");
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message().rfind("heif: ", 0), 0u) << photo.error().message();
}

TEST(DecodeHeif, NotAHeifFileFailsAtTheDecoderStep) {
    TempDir dir;
    // The .heic name picks the HEIF road although the content is JPEG. A libheif without an HEVC
    // decoder gives the same prefix, so this pins the step and not the cause.
    write_file(dir / "jpeg.heic", jpeg_bytes(quadrant_image(16, 16, PixelLayout::rgb8)));
    Result<DecodedPhoto> photo = decode_photo(dir / "jpeg.heic");
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message().rfind("heif: decoder (codec missing?): ", 0), 0u) << photo.error().message();
}

}  // namespace
}  // namespace vt_photo_core
