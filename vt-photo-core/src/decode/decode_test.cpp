/*
 * Checks the decoding roads from end to end: fixtures build image bytes in memory, a TempDir holds
 * them under a chosen name, and decode_photo reads them back. Most pictures have a different
 * colour in each quadrant (red and green above, blue and white below), so one pixel near a corner
 * shows how the image was turned. The codec tests come first, then RAW previews and development,
 * then a pass over real camera files that is skipped when they are absent. Error texts are
 * compared in full or by prefix, so rewording a message can break a test here.
 */
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

// Only names are examined, so none of these files has to exist. The rows cover a dot in a
// directory name, a hidden name with and without a further extension, a second suffix that hides
// the first, and an extension that is not valid UTF-8.
TEST(Decode, ExtensionsPickTheRoad) {
    struct Case {
        const char* name;
        bool supported;
        PhotoClass kind;
    };
    const Case cases[] = {
        {"IMG_0001.CR2", true, PhotoClass::Raw},
        {"x.Cr3", true, PhotoClass::Raw},
        {"y.dng", true, PhotoClass::Raw},
        {"z.3FR", true, PhotoClass::Raw},
        {"a.HIF", true, PhotoClass::Heif},
        {"b.heic", true, PhotoClass::Heif},
        {"b.JPEG", true, PhotoClass::Other},
        {"c.jxl", true, PhotoClass::Other},
        {"dir.x/shot.tif", true, PhotoClass::Other},
        {".jpg", false, PhotoClass::Other},
        {"photo", false, PhotoClass::Other},
        {"photo.", false, PhotoClass::Other},
        {"d.jpe", false, PhotoClass::Other},
        {"e.heics", false, PhotoClass::Other},
        {"f.tga", false, PhotoClass::Other},
        {"g.jpg.bak", false, PhotoClass::Other},
        {"h.\xFFjpg", false, PhotoClass::Other},
        {".hidden.png", true, PhotoClass::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_supported_image(c.name), c.supported) << c.name;
        // Other is expected both for supported codec formats and for unsupported names, which is
        // why the supported flag is checked beside it.
        EXPECT_EQ(raw_or_heif(c.name), c.kind) << c.name;
    }
}

TEST(Decode, PixelLimitAcceptsEqualAndNamesBothSides) {
    // 16384×16384 is 268435456, exactly the limit, and must pass. One more column adds 16384
    // pixels and must fail. A zero side gives a product of 0, so it passes however long the other
    // side is.
    EXPECT_TRUE(check_pixel_limit(16384, 16384));
    EXPECT_TRUE(check_pixel_limit(0, 4'000'000'000u));
    Result<void> over = check_pixel_limit(16385, 16384);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(),
              "кадр 16385×16384 = 268451840 пикс. превышает предел декода 268435456 пикс. - файл слишком велик, "
              "чтобы прочитать его целиком без риска аварии");
}

TEST(Decode, AvailableMemoryIsReadFromTheKernel) {
    const std::optional<std::uint64_t> bytes = available_memory();
    ASSERT_TRUE(bytes);
    // The amount differs by machine and moment, so only its presence and a value above zero can be
    // asserted.
    EXPECT_GT(*bytes, 0u);
}

// One row of the round-trip table: write turns the source image into file bytes, and name supplies
// the extension that selects the decoder.
struct RoundTrip {
    const char* name;
    PixelLayout layout;  // written, and expected back
    std::function<std::string(const Image&)> write;
    // Largest difference allowed per colour channel. Zero means lossless and switches the test to
    // comparing the whole sample buffer.
    int tolerance;
};

TEST(Decode, CodecFormatsRoundTripKeepingDepthAndAlpha) {
    // Default arguments are not part of a function's type, so a writer with an optional parameter
    // cannot be stored in the std::function directly. The lambda makes the one-argument call; the
    // JPEG and JPEG XL rows do the same.
    const auto tiff = [](const Image& i) { return tiff_bytes(i); };
    const RoundTrip cases[] = {
        {"a.jpg", PixelLayout::rgb8, [](const Image& i) { return jpeg_bytes(i); }, 24},
        {"a.jpeg", PixelLayout::rgb8, [](const Image& i) { return jpeg_bytes(i, 70); }, 24},
        {"a.png", PixelLayout::luma8, png_bytes, 0},
        {"a.png", PixelLayout::luma_alpha8, png_bytes, 0},
        {"a.png", PixelLayout::rgba8, png_bytes, 0},
        {"a.png", PixelLayout::luma16, png_bytes, 0},
        {"a.png", PixelLayout::rgb16, png_bytes, 0},
        {"a.png", PixelLayout::rgba16, png_bytes, 0},
        {"a.tif", PixelLayout::rgb8, tiff, 0},
        {"a.tiff", PixelLayout::luma_alpha8, tiff, 0},
        {"a.tif", PixelLayout::rgba16, tiff, 0},
        {"a.tif", PixelLayout::luma16, tiff, 0},
        {"a.webp", PixelLayout::rgb8, webp_bytes, 0},
        {"a.webp", PixelLayout::rgba8, webp_bytes, 0},
        {"a.gif", PixelLayout::rgb8, gif_bytes, 0},
        {"a.bmp", PixelLayout::rgb8, bmp_bytes, 0},
        {"a.bmp", PixelLayout::rgba8, bmp_bytes, 0},
        {"a.jxl", PixelLayout::rgb8, [](const Image& i) { return jxl_bytes(i); }, 0},
        {"a.jxl", PixelLayout::rgba16, [](const Image& i) { return jxl_bytes(i); }, 0},
        {"a.jxl", PixelLayout::luma8, [](const Image& i) { return jxl_bytes(i); }, 0},
    };
    TempDir dir;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " layout " << static_cast<int>(c.layout));
        // The odd width brings out row padding: 37 pixels at 24 bits take 111 bytes, which a BMP
        // row pads to 112. A decoder that kept the extra byte would shift the following rows.
        const Image original = quadrant_image(37, 22, c.layout);
        write_file(dir / c.name, c.write(original));
        Result<DecodedPhoto> photo = decode_photo(dir / c.name);
        ASSERT_TRUE(photo) << photo.error().message();
        // The RAW block belongs to the RAW road alone, so it must be absent for these formats.
        EXPECT_FALSE(photo->raw_meta);
        const Image& image = photo->image;
        ASSERT_EQ(image.width, 37u);
        ASSERT_EQ(image.height, 22u);
        // Checked before the samples, because a decoder that dropped alpha or narrowed 16 bits to
        // 8 would otherwise show up only as a confusing buffer mismatch.
        ASSERT_EQ(image.layout, c.layout);
        if (c.tolerance == 0) {
            EXPECT_EQ(image.samples, original.samples);
            continue;
        }
        // One point near each corner, well away from the borders between quadrants, where lossy
        // compression blends the colours.
        for (auto [x, y] : {std::pair{2u, 2u}, {34u, 2u}, {2u, 19u}, {34u, 19u}}) {
            const auto want = rgb_at(original, x, y);
            const auto got = rgb_at(image, x, y);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], c.tolerance) << x << "," << y;
        }
    }
}

// Wraps the given IFD as the EXIF block of a 40×20 quadrant JPEG. The stored pixels are not
// turned, so a decoder that applies a quarter turn must return 20×40.
std::string jpeg_with_orientation(const TiffIfd& ifd0) {
    return jpeg_with_exif(jpeg_bytes(quadrant_image(40, 20, PixelLayout::rgb8)), write_tiff(ifd0));
}

// The metadata a decode hands on is what the readers by path find in the file: the EXIF block's
// record, subject area and orientation on the codec and HEIF roads (the HEIF one read in the
// helper), LibRaw's block and the subject area exiv2 finds on the RAW road.
TEST(Decode, MetadataComesWithThePixelsAsTheFileHasIt) {
    TempDir dir;
    // The subject area has three values here, a centre and a diameter. The reader is expected to
    // widen it to a box, so {30, 10, 8} with orientation 6 becomes {30, 10, 8, 8, 6} below: the
    // diameter serves as both width and height, and the orientation is kept at the end.
    const TiffIfd exif =
        TiffIfd()
            .text(0x010F, "Marlowen")
            .shorts(0x0112, {6})
            .child(tag_exif_ifd, TiffIfd().text(0x9003, "2024:05:01 12:34:56").shorts(0x9214, {30, 10, 8}));
    write_file(dir / "a.jpg", jpeg_with_orientation(exif));
    // A file without EXIF must still come with a metadata record, equal to what the path readers
    // return for it.
    write_file(dir / "plain.png", png_bytes(quadrant_image(16, 16, PixelLayout::rgb8)));
    write_file(dir / "b.heic", heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8), write_tiff(exif)));
    // The two DNGs take different ways through the RAW road: this one has a preview large enough
    // to be used as the photo, while the next has none and must be developed.
    write_file(dir / "c.dng", dng_bytes({.preview_width = 1600, .preview_height = 1067, .subject_area = {600, 400}}));
    write_file(
        dir / "d.dng",
        dng_bytes(
            {.raw_width = 64, .raw_height = 48, .preview_width = 0, .orientation = 8, .subject_area = {20, 10, 6, 4}}));
    for (const char* name : {"a.jpg", "plain.png", "b.heic", "c.dng", "d.dng"}) {
        const std::filesystem::path path = dir / name;
        Result<DecodedPhoto> photo = decode_photo(path);
        ASSERT_TRUE(photo) << name << ": " << photo.error().message();
        ASSERT_TRUE(photo->metadata) << name;
        EXPECT_EQ(photo->metadata->subject_area, exif_subject_area(path)) << name;
        // The presence of the RAW block decides which reader is the reference. A RAW block without
        // an orientation counts as 1, that is, not turned.
        if (photo->raw_meta) {
            EXPECT_EQ(photo->metadata->meta, meta_from_raw(*photo->raw_meta)) << name;
            EXPECT_EQ(photo->metadata->orientation, photo->raw_meta->orientation.value_or(1)) << name;
        } else {
            EXPECT_EQ(photo->metadata->meta, read_exif_file(path)) << name;
            EXPECT_EQ(photo->metadata->orientation, read_exif_orientation(path)) << name;
        }
    }
    // The cases are not vacuous: the areas and the record are there.
    EXPECT_EQ(decode_photo(dir / "b.heic")->metadata->subject_area, (SubjectArea{30, 10, 8, 8, 6}));
    // Four values are already a box, so they pass unchanged and only the orientation, 8, is added.
    EXPECT_EQ(decode_photo(dir / "d.dng")->metadata->subject_area, (SubjectArea{20, 10, 6, 4, 8}));
    EXPECT_EQ(decode_photo(dir / "a.jpg")->metadata->meta.make, "Marlowen");
}

// The 40×20 source has red at top left. Orientation 8 brings the top-right green there and 6 the
// bottom-left blue, both swapping the sides; 2 mirrors the picture, so green moves over and the
// size stays. The value is accepted as SHORT or LONG. A RATIONAL, or a number outside 1 to 8,
// leaves the picture as stored.
TEST(Decode, CodecRoadTurnsByTheExifOrientation) {
    struct Case {
        const char* label;
        TiffIfd ifd0;
        std::uint32_t width, height;
        std::array<std::uint8_t, 3> top_left;
    };
    const std::array<std::uint8_t, 3> red{255, 0, 0}, green{0, 255, 0};
    const Case cases[] = {
        {"none", TiffIfd(), 40, 20, red},
        {"8", TiffIfd().shorts(0x0112, {8}), 20, 40, green},
        {"6", TiffIfd().shorts(0x0112, {6}), 20, 40, {0, 0, 255}},
        {"2 as LONG", TiffIfd().longs(0x0112, {2}), 40, 20, green},
        {"9", TiffIfd().shorts(0x0112, {9}), 40, 20, red},
        {"0", TiffIfd().shorts(0x0112, {0}), 40, 20, red},
        {"8 as RATIONAL", TiffIfd().rationals(0x0112, {{8, 1}}), 40, 20, red},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(dir / "o.jpg", jpeg_with_orientation(c.ifd0));
        Result<DecodedPhoto> photo = decode_photo(dir / "o.jpg");
        ASSERT_TRUE(photo) << photo.error().message();
        EXPECT_EQ(photo->image.width, c.width);
        EXPECT_EQ(photo->image.height, c.height);
        const auto corner = rgb_at(photo->image, 1, 1);
        // The JPEG is lossy, so the corner is matched within the same tolerance as in the round
        // trip.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(corner[i], c.top_left[i], 24);
        // The luma made row by row with the decode, turned with the pixels, is the turned image's.
        ASSERT_TRUE(photo->luma);
        // The reference is computed from the image after turning, so a luma plane left unturned
        // would differ in size for orientations 6 and 8 and in pixels for 2.
        const LumaImage luma = to_luma8(photo->image);
        EXPECT_EQ(std::pair(photo->luma->width, photo->luma->height), std::pair(luma.width, luma.height));
        EXPECT_TRUE(photo->luma->pixels == luma.pixels);
    }
}

// A palette TIFF (read through libtiff's RGBA reader) of the quadrant colours.
std::string palette_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t orientation) {
    // One byte per pixel: the lower half adds 2 and the right half adds 1. In a 40×20 image the
    // pixel at x=30, y=15 gets index 3, which is white.
    std::string indices;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            indices += static_cast<char>((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0));
    // A TIFF colour map stores all 256 reds, then all greens, then all blues. The green of index 1
    // therefore sits at 1 * 256 + 1 = 257. Entries are 16-bit, so full intensity is 65535, and the
    // unused ones stay black.
    std::vector<std::uint16_t> map(3 * 256, 0);
    const std::uint16_t colours[4][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {65535, 65535, 65535}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) map[c * 256 + i] = colours[i][c];
    TiffIfd ifd;
    // Tag 262 with the value 3 marks the samples as palette indices, and 259 with 1 means no
    // compression, so the index bytes can be stored as they are.
    ifd.longs(256, {width}).longs(257, {height}).shorts(258, {8}).shorts(259, {1}).shorts(262, {3});
    // Rows per strip equals the height, which puts the whole image in a single strip. One byte
    // count and one data blob are then enough.
    ifd.shorts(274, {orientation}).shorts(277, {1}).longs(278, {height});
    ifd.longs(279, {static_cast<std::uint32_t>(indices.size())}).shorts(284, {1}).shorts(320, map);
    ifd.blob(273, indices);
    return write_tiff(ifd);
}

// Covers both ways of reading a TIFF, since a reader that already applies part of the orientation
// must not have it applied again. Orientation 6 applied twice would be a half turn: still 40×20,
// with white at top left instead of blue.
TEST(Decode, TiffIsTurnedOnceByItsOrientation) {
    TempDir dir;
    const std::array<std::uint8_t, 3> blue{0, 0, 255}, white{255, 255, 255};
    write_file(dir / "direct.tif", tiff_bytes(quadrant_image(40, 20, PixelLayout::rgb8), 6));
    write_file(dir / "palette.tif", palette_tiff(40, 20, 6));
    write_file(dir / "palette3.tif", palette_tiff(40, 20, 3));
    for (const char* name : {"direct.tif", "palette.tif"}) {
        Result<DecodedPhoto> photo = decode_photo(dir / name);
        ASSERT_TRUE(photo) << name << ": " << photo.error().message();
        EXPECT_EQ(photo->image.width, 20u) << name;
        EXPECT_EQ(photo->image.height, 40u) << name;
        EXPECT_EQ(rgb_at(photo->image, 1, 1), blue) << name;
    }
    // A half turn keeps the size, so only the corner can show a mistake: white after one turn, red
    // after none or two.
    Result<DecodedPhoto> photo = decode_photo(dir / "palette3.tif");
    ASSERT_TRUE(photo) << photo.error().message();
    EXPECT_EQ(photo->image.layout, PixelLayout::rgb8);
    EXPECT_EQ(rgb_at(photo->image, 1, 1), white);
}

// The orientation is written by the JPEG XL encoder, not as EXIF. The result must match the other
// formats for orientation 6, with swapped sides and blue at top left.
TEST(Decode, JpegXlTakesItsCodestreamOrientation) {
    TempDir dir;
    write_file(dir / "o.jxl", jxl_bytes(quadrant_image(40, 20, PixelLayout::rgb8), 6));
    Result<DecodedPhoto> photo = decode_photo(dir / "o.jxl");
    ASSERT_TRUE(photo) << photo.error().message();
    EXPECT_EQ(photo->image.width, 20u);
    EXPECT_EQ(photo->image.height, 40u);
    EXPECT_EQ(rgb_at(photo->image, 1, 1), (std::array<std::uint8_t, 3>{0, 0, 255}));
}

TEST(Decode, OversizedHeadersAreRefusedBeforeDecoding) {
    const std::string limit_message =
        "кадр 20000×15000 = 300000000 пикс. превышает предел декода 268435456 пикс. - файл слишком велик, "
        "чтобы прочитать его целиком без риска аварии";
    TempDir dir;
    // These files carry headers without a picture behind them. Getting the limit message, and not
    // one about missing data, shows that the size is checked before any pixels are read.
    write_file(dir / "big.jpg", header_only_jpeg(20000, 15000));
    write_file(dir / "big.png", header_only_png(20000, 15000));
    write_file(dir / "big.tif", header_only_tiff(20000, 15000, 3, 8));
    for (const char* name : {"big.jpg", "big.png", "big.tif"}) {
        Result<DecodedPhoto> photo = decode_photo(dir / name);
        ASSERT_FALSE(photo) << name;
        EXPECT_EQ(photo.error().message(), limit_message) << name;
    }
    // Under the pixel limit but over the 512 MiB allocation ceiling: 10^8 pixels of 16-bit RGB.
    write_file(dir / "deep.tif", header_only_tiff(10000, 10000, 3, 16));
    // 10^8 pixels are under the limit of 268435456, but at 6 bytes each they need 600000000 bytes,
    // more than the ceiling of 536870912. Only a fragment of the message is matched.
    Result<DecodedPhoto> deep = decode_photo(dir / "deep.tif");
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message().find("Memory limit"), std::string::npos) << deep.error().message();
}

TEST(Decode, TheExtensionChoosesTheDecoder) {
    TempDir dir;
    // A valid PNG under a JPEG name must fail: the codec road does not look at the content to
    // choose another decoder.
    write_file(dir / "png.jpg", png_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    Result<DecodedPhoto> photo = decode_photo(dir / "png.jpg");
    ASSERT_FALSE(photo);
    EXPECT_NE(photo.error().message().find("Not a JPEG file"), std::string::npos) << photo.error().message();

    // A start marker followed at once by the end marker, with no frame between. The wording is
    // left open; the test asks only for an error with some text.
    write_file(dir / "missing-header.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
    Result<DecodedPhoto> empty = decode_photo(dir / "missing-header.jpg");
    ASSERT_FALSE(empty);
    EXPECT_FALSE(empty.error().message().empty());
}

}  // namespace
}  // namespace vt_photo_core

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

// A preview of 1600×1067 is used in place of a development, which shows in the 8-bit layout. The
// sides come out swapped because orientation 6 is applied to the preview as well.
TEST(DecodeRaw, LargePreviewIsThePhotoTurnedByTheOrientation) {
    TempDir dir;
    // A JPEG preview goes through our JPEG decoder; an uncompressed one is taken as it is.
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap preview" : "JPEG preview");
        write_file(
            dir / "big.dng",
            dng_bytes({.preview_width = 1600, .preview_height = 1067, .orientation = 6, .bitmap_preview = bitmap}));
        // The capture must cover the decode itself, as it is there to prove that taking a large
        // preview logs nothing, unlike the fallback to developing.
        log::Capture capture;
        Result<DecodedPhoto> photo = decode_photo(dir / "big.dng");
        ASSERT_TRUE(photo) << photo.error().message();
        ASSERT_TRUE(photo->raw_meta);
        EXPECT_EQ(photo->raw_meta->orientation, 6u);
        EXPECT_EQ(photo->image.layout, PixelLayout::rgb8);
        EXPECT_EQ(photo->image.width, 1067u);
        EXPECT_EQ(photo->image.height, 1600u);
        // Turned clockwise: the preview's bottom-left (blue) quadrant is now top-left.
        const auto corner = rgb_at(photo->image, 5, 5);
        // The bounds are loose because one of the two previews is lossy: little red and strong
        // blue is enough to name the quadrant.
        EXPECT_LT(corner[0], 40);
        EXPECT_GT(corner[2], 200);
        // An uncompressed preview loses nothing, so every sample can be compared with the source
        // turned in memory.
        if (bitmap) {
            Image expected = quadrant_image(1600, 1067, PixelLayout::rgb8);
            expected = apply_orientation(std::move(expected), 6);
            EXPECT_TRUE(photo->image.samples == expected.samples);
        }
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(DecodeRaw, SmallOrMissingPreviewIsDevelopedTo16Bits) {
    TempDir dir;
    // One pixel less on each side than the preview accepted above, so it is turned down. The frame
    // is 1200×800, as the second file shows, and orientation 6 makes the developed image 800×1200.
    write_file(dir / "small.dng", dng_bytes({.preview_width = 1599, .preview_height = 1066, .orientation = 6}));
    write_file(dir / "none.dng", dng_bytes({.preview_width = 0, .orientation = 1}));
    {
        // The inner block ends the capture before the second file is decoded, whose log lines are
        // not examined.
        log::Capture capture;
        Result<DecodedPhoto> photo = decode_photo(dir / "small.dng");
        ASSERT_TRUE(photo) << photo.error().message();
        EXPECT_TRUE(capture.contains(
            log::Level::info, "vt_photo_core::decode",
            "raw: " + path_text(dir / "small.dng") + " has only a 1599×1066 preview — developing instead"));
        EXPECT_EQ(photo->image.layout, PixelLayout::rgb16);
        EXPECT_EQ(photo->image.width, 800u);
        EXPECT_EQ(photo->image.height, 1200u);
    }
    Result<DecodedPhoto> photo = decode_photo(dir / "none.dng");
    ASSERT_TRUE(photo) << photo.error().message();
    EXPECT_EQ(photo->image.layout, PixelLayout::rgb16);
    EXPECT_EQ(photo->image.width, 1200u);
    EXPECT_EQ(photo->image.height, 800u);
    // The mosaic brightens to the right; the develop must keep that (no auto-brightening to flat).
    const RgbImage rgb = to_rgb8(photo->image);
    // Both samples are the green channel in row 400, at columns 50 and 1150: row times width plus
    // column, times 3 channels, plus 1. The sum left + 40 in the check is done in int, so it
    // cannot wrap at 255.
    const auto left = rgb.pixels[(400 * 1200 + 50) * 3 + 1], right = rgb.pixels[(400 * 1200 + 1150) * 3 + 1];
    EXPECT_LT(left + 40, right);
}

TEST(DecodeRaw, FailuresNameThePath) {
    TempDir dir;
    write_file(dir / "text.cr2", "this is not a raw file at all, just some words\n");
    write_file(dir / "empty.nef", "");
    const std::string text = path_text(dir / "text.cr2");
    Result<DecodedPhoto> photo = decode_photo(dir / "text.cr2");
    ASSERT_FALSE(photo);
    // rfind with position 0 matches only at the start, so it is a prefix test. The tail after the
    // path is left free. These files do not begin as a JPEG, so or_as_jpeg hands back the RAW
    // error unchanged.
    EXPECT_EQ(photo.error().message().rfind("raw: no decoder for " + text + ": ", 0), 0u) << photo.error().message();

    photo = decode_photo(dir / "empty.nef");
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message().rfind("raw: open " + path_text(dir / "empty.nef") + ": ", 0), 0u);
    photo = decode_photo(dir / "missing.arw");
    ASSERT_FALSE(photo);
    // A missing file gives a plain system error, so here the whole message can be pinned.
    EXPECT_EQ(photo.error().message(), "raw: open " + path_text(dir / "missing.arw") + ": " + errno_text(ENOENT));
}

TEST(DecodeRaw, AJpegUnderACameraExtensionIsReadAsTheJpegItIs) {
    TempDir dir;
    // The same bytes go under two names. Orientation 6 is included so that a road that skipped the
    // turn would differ in width and height.
    const std::string jpeg = jpeg_with_orientation(TiffIfd().shorts(0x0112, {6}));
    write_file(dir / "frame.jpg", jpeg);
    write_file(dir / "frame.NEF", jpeg);
    Result<DecodedPhoto> as_jpeg = decode_photo(dir / "frame.jpg");
    Result<DecodedPhoto> as_raw = decode_photo(dir / "frame.NEF");
    ASSERT_TRUE(as_jpeg) << as_jpeg.error().message();
    ASSERT_TRUE(as_raw) << as_raw.error().message();
    EXPECT_EQ(as_raw->image.width, as_jpeg->image.width);
    EXPECT_EQ(as_raw->image.height, as_jpeg->image.height);
    EXPECT_EQ(as_raw->image.layout, as_jpeg->image.layout);
    EXPECT_TRUE(as_raw->image.samples == as_jpeg->image.samples);
    // Equal metadata shows that the JPEG's own EXIF was read, with nothing left over from the
    // failed RAW attempt.
    EXPECT_EQ(as_raw->metadata, as_jpeg->metadata);

    // A JPEG start and nothing after it: the RAW road's own refusal stands.
    write_file(dir / "cut.cr2", std::string("\xFF\xD8\xFF\xE0", 4));
    // The four bytes pass the marker check, so the JPEG road is tried and fails as well. The user
    // must then see the error for the camera file they named.
    Result<DecodedPhoto> cut = decode_photo(dir / "cut.cr2");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message().rfind("raw: ", 0), 0u) << cut.error().message();
}

}  // namespace
}  // namespace vt_photo_core

namespace vt_photo_core {
namespace {

// ../shared/fixtures/real beside the repository (one level further up from a helper's worktree).
std::filesystem::path real_fixtures() {
    const std::filesystem::path root(VT_SOURCE_DIR);
    for (const auto& candidate : {root / ".." / "shared", root / ".." / ".." / "shared"})
        if (std::filesystem::is_directory(candidate / "fixtures" / "real")) return candidate / "fixtures" / "real";
    // When neither place exists a path is still returned; the caller's directory check then fails
    // and skips the test.
    return root / ".." / "shared" / "fixtures" / "real";
}

// Real camera files (not part of the repository): each decodes or fails with its road's message.
TEST(DecodeReal, CameraFilesDecodeOrFailCleanly) {
    if (!std::filesystem::is_directory(real_fixtures())) GTEST_SKIP() << "no real fixtures";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(real_fixtures())) {
        // Unsupported files are passed over, so notes or sidecars may lie among the samples.
        if (!entry.is_regular_file() || !is_supported_image(entry.path())) continue;
        Result<DecodedPhoto> photo = decode_photo(entry.path());
        const PhotoClass kind = raw_or_heif(entry.path());
        if (photo) {
            EXPECT_GT(photo->image.pixel_count(), 0u) << entry.path();
            // A file under a camera's extension that is really a JPEG is read as one, without a
            // RAW block (one sample of the suite is such a file).
            const bool jpeg_inside = kind == PhotoClass::Raw && !decode_raw(entry.path());
            // decode_raw has no JPEG fallback, so when it fails although decode_photo succeeded,
            // the picture came from the fallback and must have no RAW block. This decodes each RAW
            // sample a second time.
            EXPECT_EQ(photo->raw_meta.has_value(), kind == PhotoClass::Raw && !jpeg_inside) << entry.path();
            // The reference follows the road actually taken, not the extension: a JPEG under a
            // camera's name is compared with its EXIF.
            const PhotoMeta meta = photo->raw_meta ? meta_from_raw(*photo->raw_meta) : read_exif_file(entry.path());
            // What came with the pixels is what the readers by path find.
            ASSERT_TRUE(photo->metadata) << entry.path();
            EXPECT_EQ(photo->metadata->meta, meta) << entry.path();
            EXPECT_EQ(photo->metadata->subject_area, exif_subject_area(entry.path())) << entry.path();
            // Printed for a person to look over; a dash stands for a field the file does not have.
            std::printf("%s: %ux%u layout %d, %s %s, %s\n", entry.path().filename().c_str(), photo->image.width,
                        photo->image.height, static_cast<int>(photo->image.layout), meta.make.value_or("-").c_str(),
                        meta.model.value_or("-").c_str(), meta.date_taken.value_or("-").c_str());
            // The orientation samples are all stored so that they show as landscape once turned.
            if (entry.path().filename().string().find("landscape_") != std::string::npos) {
                EXPECT_EQ(photo->image.width, 600u) << entry.path();
                EXPECT_EQ(photo->image.height, 450u) << entry.path();
            }
            continue;
        }
        // A failure is acceptable for these files as long as its message names the road. Codec
        // files have no common prefix to test, so theirs is only printed.
        const std::string& message = photo.error().message();
        std::printf("%s: %s\n", entry.path().filename().c_str(), message.c_str());
        if (kind == PhotoClass::Raw) {
            EXPECT_EQ(message.rfind("raw: ", 0), 0u) << message;
        } else if (kind == PhotoClass::Heif) {
            EXPECT_EQ(message.rfind("heif: ", 0), 0u) << message;
        }
    }
}

}  // namespace
}  // namespace vt_photo_core
