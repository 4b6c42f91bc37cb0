// The codec road's own readers where the round trips do not reach: BMP variants (our reader),
// GIF frames smaller than the screen with transparency, the first frame of a WebP animation, and
// TIFF stored in tiles.
#include "vt_photo_core/decode/decode.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;
using Rgb = std::array<std::uint8_t, 3>;

// A BMP with a 40-byte info header: `rows` are the stored rows (already padded), bottom-up unless
// the height is negative; `extra` sits between the header and the pixels (palette or masks).
std::string bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                const std::string& extra, const std::string& rows) {
    std::string out = "BM";
    // The reader finds the pixels through this offset, so it has to grow with the palette or masks
    // in between.
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(extra.size());
    put32(out, offset + static_cast<std::uint32_t>(rows.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    // A negative height goes out as its two's complement bits, which the reader turns back into a
    // signed value.
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, bits);
    put32(out, compression);
    put32(out, static_cast<std::uint32_t>(rows.size()));
    // The last two zeros are the colour counts. With the used count at 0 the reader must work out
    // the palette size from the gap before the pixels: 16 bytes of extra give 4 entries, 8 bytes
    // give 2.
    put32(out, 2835), put32(out, 2835), put32(out, 0), put32(out, 0);
    return out + extra + rows;
}

// Each good case is two pixels wide and is checked on its top row only, which is enough to tell
// row order, bit order and channel order apart. The refused files follow.
TEST(DecodeCodec, BmpVariants) {
    // Palette: 0 black, 1 red, 2 green, 3 blue (stored B, G, R, 0).
    const std::string palette(
        "\0\0\0\0"
        "\0\0\xFF\0"
        "\0\xFF\0\0"
        "\xFF\0\0\0",
        16);
    struct Case {
        const char* label;
        std::string file;
        Rgb top_left, top_right;
    };
    const Rgb black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // In the packed cases the left pixel is in the high bits. At 4 bits, 0x32 is the bottom row
    // (3, 2) and 0x10 the top row (1, 0), so red then black. At 1 bit, 0x40 starts with 0, 1 and
    // 0x80 with 1, 0, again red then black on top. The other zero bytes pad each row to 4 bytes.
    const Case cases[] = {
        // 2 × 2, 8 bits: bottom row (stored first) blue, green; top row red, black.
        {"8-bit bottom-up", bmp(2, 2, 8, 0, palette, std::string("\x03\x02\0\0\x01\x00\0\0", 8)), red, black},
        {"8-bit top-down", bmp(2, -2, 8, 0, palette, std::string("\x03\x02\0\0\x01\x00\0\0", 8)), blue, green},
        {"4-bit", bmp(2, 2, 4, 0, palette, std::string("\x32\0\0\0\x10\0\0\0", 8)), red, black},
        {"1-bit", bmp(2, 2, 1, 0, palette.substr(0, 8), std::string("\x40\0\0\0\x80\0\0\0", 8)), red, black},
        {"16-bit 555", bmp(2, 1, 16, 0, "", std::string("\x00\x7C\xE0\x03", 4)), red, green},
        {"16-bit 565 masks",
         bmp(
             2, 1, 16, 3,
             [] {
                 // The three masks stand in the order red, green, blue. The green pixel 0x07E0
                 // tells whether they are used: through these it is pure green, while the default
                 // 5-5-5 masks would give it a red of 8.
                 std::string m;
                 put32(m, 0xF800);
                 put32(m, 0x07E0);
                 put32(m, 0x001F);
                 return m;
             }(),
             std::string("\x1F\x00\xE0\x07", 4)),
         blue, green},
        {"24-bit", bmp(2, 1, 24, 0, "", std::string("\xFF\0\0\0\xFF\0\0\0", 8)), blue, green},
        {"32-bit without alpha", bmp(2, 1, 32, 0, "", std::string("\0\0\xFF\0\0\xFF\0\0", 8)), red, green},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "v.bmp", c.file);
        Result<DecodedPhoto> photo = decode_photo(dir / "v.bmp");
        ASSERT_TRUE(photo) << c.label << ": " << photo.error().message();
        // The 32-bit case has to be RGB too: a 40-byte header without bit fields names no alpha
        // mask, so the fourth byte is ignored.
        EXPECT_EQ(photo->image.layout, PixelLayout::rgb8) << c.label;
        EXPECT_EQ(rgb_at(photo->image, 0, 0), c.top_left) << c.label;
        EXPECT_EQ(rgb_at(photo->image, 1, 0), c.top_right) << c.label;
    }
    // Labels and files are matched by index, so both lists must keep the same order. The short
    // file has 12 bytes of pixels where two rows of 8 are needed; the others fail on compression
    // 1, on a width of 0 and on a depth of 7.
    const char* refused[] = {"run-length", "short pixel data", "no width", "7 bits"};
    const std::string files[] = {
        bmp(2, 2, 8, 1, palette, std::string(8, '\0')),
        bmp(2, 2, 24, 0, "", std::string(12, '\0')),
        bmp(0, 2, 24, 0, "", ""),
        bmp(2, 2, 7, 0, "", std::string(8, '\0')),
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        write_file(dir / "bad.bmp", files[i]);
        Result<DecodedPhoto> photo = decode_photo(dir / "bad.bmp");
        ASSERT_FALSE(photo) << refused[i];
        // rfind with position 0 tests for a prefix: the refusal must come from the BMP reader, not
        // from an earlier step of decode_photo.
        EXPECT_EQ(photo.error().message().rfind("BMP: ", 0), 0u) << photo.error().message();
    }
}

// Output callback for giflib. UserData is the string handed to EGifOpen, and the full length is
// returned because giflib takes any other count as a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// A 4 × 4 screen whose first frame is 2 × 2 at (1, 1), interlaced, with index 0 transparent; a
// second frame covers the whole screen and must not be drawn.
std::string partial_gif() {
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::string out;
    int error = 0;
    // giflib keeps the pointer to out and writes through it until the file is closed.
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Must come before the screen descriptor, since the version stamp is written along with it;
    // the transparency extension belongs to GIF89.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 4, 2, 0, map);
    // The last field is the transparent index, 0 here; no transparency would be -1. The extension
    // applies to the image that follows it, so it is written before the first image descriptor.
    GraphicsControlBlock control{0, false, 0, 0};
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif, 1, 1, 2, 2, true, nullptr);
    GifPixelType first[] = {1, 0}, second[] = {2, 3};  // interlaced: row 0 then row 1 (pass 1 and 4)
    EGifPutLine(gif, first, 2);
    EGifPutLine(gif, second, 2);
    EGifPutImageDesc(gif, 0, 0, 4, 4, false, nullptr);
    // Index 3 is opaque blue over the whole screen. Were this frame drawn, the pixels that the
    // test expects to be transparent would turn blue.
    GifPixelType full[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int y = 0; y < 4; ++y) EGifPutLine(gif, full + 4 * y, 4);
    // The screen descriptor made its own copy of the map, so this one can be freed before closing.
    GifFreeMapObject(map);
    // Closing writes the trailer, so out is a complete GIF only after this call.
    EGifCloseFile(gif, &error);
    return out;
}

TEST(DecodeCodec, GifFirstFrameOnItsScreenWithTransparency) {
    TempDir dir;
    write_file(dir / "p.gif", partial_gif());
    Result<DecodedPhoto> photo = decode_photo(dir / "p.gif");
    ASSERT_TRUE(photo) << photo.error().message();
    const Image& image = photo->image;
    ASSERT_EQ(image.layout, PixelLayout::rgba8);
    ASSERT_EQ(image.width, 4u);
    // The row length of 4 pixels and the 4 bytes per pixel are fixed here, which is why layout and
    // width are asserted first.
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image.u8().data() + (y * 4 + x) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);  // outside the frame
    EXPECT_EQ(pixel(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(2, 1)[3], 0);  // the transparent index
    // This pixel and the next come from the frame's second row, so they also show that the
    // interlaced rows land in the right order.
    EXPECT_EQ(pixel(1, 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(2, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

// An animated WebP made of two lossless frames: the first a 4 × 4 image at (0, 0) on an 8 × 4
// canvas, the second covering the whole canvas.
std::string animated_webp(const std::string& first, const std::string& second) {
    // WebP keeps its canvas and frame sizes as 24-bit little-endian numbers.
    const auto put24 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 3; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // A RIFF chunk: tag, size, data. Odd data gets one padding byte that the size field does not
    // count.
    const auto chunk = [](const char* tag, const std::string& data) {
        std::string out(tag, 4);
        put32(out, static_cast<std::uint32_t>(data.size()));
        out += data;
        if (data.size() % 2) out += '\0';
        return out;
    };
    // The payload is x, y, width - 1, height - 1, a duration of 100 ms and a zero flag byte, then
    // the image chunk. It assumes that the still is a bare RIFF file with its image chunk starting
    // at byte 12.
    const auto frame = [&](const std::string& still, std::uint32_t width, std::uint32_t height) {
        std::string data;
        put24(data, 0), put24(data, 0), put24(data, width - 1), put24(data, height - 1), put24(data, 100);
        data += '\0';
        data += still.substr(12);  // the still's VP8L chunk, without its RIFF header
        return chunk("ANMF", data);
    };
    std::string vp8x;
    vp8x += '\x12';  // animation and alpha
    vp8x += std::string(3, '\0');
    // The canvas is stored less one: 7 and 3 mean 8 × 4.
    put24(vp8x, 7), put24(vp8x, 3);
    std::string anim;
    // Background colour 0 and loop count 0, which means endless.
    put32(anim, 0), put16(anim, 0);
    std::string body = "WEBP" + chunk("VP8X", vp8x) + chunk("ANIM", anim) + frame(first, 4, 4) + frame(second, 8, 4);
    std::string out = "RIFF";
    // The RIFF size counts "WEBP" and all chunks, but not the 8 bytes of the tag and the size
    // itself.
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// The frames differ in colour and in extent, so a reader that picks the second frame, or crops to
// the first, fails on a pixel or on the width.
TEST(DecodeCodec, WebpAnimationGivesItsFirstFrameOnTheCanvas) {
    Image red = Image::make(4, 4, PixelLayout::rgba8);
    for (std::size_t i = 0; i < red.u8().size(); i += 4) red.u8()[i] = 255, red.u8()[i + 3] = 255;
    Image blue = Image::make(8, 4, PixelLayout::rgba8);
    for (std::size_t i = 0; i < blue.u8().size(); i += 4) blue.u8()[i + 2] = 255, blue.u8()[i + 3] = 255;
    TempDir dir;
    write_file(dir / "anim.webp", animated_webp(webp_bytes(red), webp_bytes(blue)));
    Result<DecodedPhoto> photo = decode_photo(dir / "anim.webp");
    ASSERT_TRUE(photo) << photo.error().message();
    const Image& image = photo->image;
    ASSERT_EQ(image.layout, PixelLayout::rgba8);
    ASSERT_EQ(image.width, 8u);
    ASSERT_EQ(image.height, 4u);
    EXPECT_EQ(rgb_at(image, 1, 1), (Rgb{255, 0, 0}));
    // Pixel (6, 1) lies to the right of the 4 × 4 frame; the second frame would have made it
    // opaque blue.
    EXPECT_EQ(image.u8()[(1 * 8 + 6) * 4 + 3], 0);  // not covered by the first frame
}

// An Adobe-style CMYK JPEG (inverted: 255 is no ink), 16 × 8: left half red, right half blue.
std::string cmyk_jpeg() {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before the compressor is created, because creation
    // itself can report errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself and hands over the final pointer and
    // size when compression finishes; freeing it is left to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 4;
    // Set before jpeg_set_defaults, which derives the stored colour space from it and, for CMYK,
    // asks for the Adobe marker.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::uint8_t row[16 * 4];
    for (int x = 0; x < 16; ++x) {
        const bool left = x < 8;  // red: C 0, M 1, Y 1; blue: C 1, M 1, Y 0 (inverted below)
        const std::uint8_t ink[4] = {static_cast<std::uint8_t>(left ? 0 : 255), 255,
                                     static_cast<std::uint8_t>(left ? 255 : 0), 0};
        // After inversion the left half is 255, 0, 0, 255 and the right half 0, 0, 255, 255. With
        // no black ink the first three values are therefore the expected RGB colours.
        for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<std::uint8_t>(255 - ink[c]);
    }
    // jpeg_write_scanlines advances next_scanline, so the same row is written 8 times.
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row;
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The copy is made before the free; jpeg_destroy_compress does not release the memory
    // destination's buffer.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

TEST(DecodeCodec, CmykJpegComesOutAsRgb) {
    TempDir dir;
    write_file(dir / "cmyk.jpg", cmyk_jpeg());
    Result<DecodedPhoto> photo = decode_photo(dir / "cmyk.jpg");
    ASSERT_TRUE(photo) << photo.error().message();
    ASSERT_EQ(photo->image.layout, PixelLayout::rgb8);
    // Both samples lie well away from the colour edge at x = 8, and the limits of 230 and 25 leave
    // room for JPEG loss.
    const Rgb left = rgb_at(photo->image, 2, 4), right = rgb_at(photo->image, 13, 4);
    EXPECT_GT(left[0], 230);
    EXPECT_LT(left[2], 25);
    EXPECT_GT(right[2], 230);
    EXPECT_LT(right[0], 25);
}

// A TIFF stored in 16 × 16 tiles (libtiff's own writer), every sample distinct; the tiles on the
// right and bottom edges reach past the image.
template <typename Sample>
std::string tiled_tiff(const std::filesystem::path& path, const Image& image) {
    // Returns an empty string on success, otherwise the name of the libtiff call that failed, so
    // that the caller's assertion shows it. Sample must be the type the image holds, or std::get
    // throws.
    const unsigned channels = channel_count(image.layout);
    const std::span<const Sample> samples = std::get<PixelVector<Sample>>(image.samples);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return "TIFFOpen";
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    // TIFFSetField is variadic and converts nothing, so the size_t from sizeof has to be cast to
    // the width that libtiff reads.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<unsigned>(sizeof(Sample) * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (has_alpha(image.layout)) {
        // Marks the last channel as alpha that is not multiplied into the colours, so the values
        // should come back unchanged.
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // TIFF requires tile sides to be multiples of 16, so this is the smallest one.
    constexpr std::uint32_t side = 16;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    std::vector<Sample> tile(std::size_t{side} * side * channels);
    // For the test's 37 × 22 image this gives 3 × 2 tiles; the last column holds 5 real pixels and
    // the bottom row of tiles 6 real lines.
    for (std::uint32_t ty = 0; ty < image.height; ty += side) {
        for (std::uint32_t tx = 0; tx < image.width; tx += side) {
            // The buffer is reused, so without the fill the part of an edge tile outside the image
            // would carry samples of the tile before.
            std::fill(tile.begin(), tile.end(), Sample{0});
            for (std::uint32_t y = ty; y < std::min(ty + side, image.height); ++y)
                for (std::uint32_t x = tx; x < std::min(tx + side, image.width); ++x)
                    for (unsigned c = 0; c < channels; ++c)
                        tile[((y - ty) * side + (x - tx)) * channels + c] =
                            samples[(std::size_t{y} * image.width + x) * channels + c];
            if (TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) < 0) {
                TIFFClose(tiff);
                return "TIFFWriteTile";
            }
        }
    }
    // Closing writes the directory, so the file can be read back only from here on.
    TIFFClose(tiff);
    return "";
}

TEST(DecodeCodec, TiledTiffPutsEveryTileInPlace) {
    TempDir dir;
    // The layouts give 3, 2 and 4 channels and both sample sizes, so an offset that miscounts
    // channels or bytes shows up.
    for (PixelLayout layout : {PixelLayout::rgb8, PixelLayout::luma_alpha8, PixelLayout::rgba16}) {
        SCOPED_TRACE(static_cast<int>(layout));
        Image original = Image::make(37, 22, layout);
        std::visit(
            [](auto& samples) {
                // The cast wraps the value. As 7919 is odd, 256 samples in a row all differ at 8
                // bits before the pattern repeats (1, 240, ...); at 16 bits all 3256 samples
                // differ.
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = static_cast<std::remove_reference_t<decltype(samples[i])>>(i * 7919 + 1);
            },
            original.samples);
        const std::string written = bytes_per_sample(layout) == 2
                                        ? tiled_tiff<std::uint16_t>(dir / "tiled.tif", original)
                                        : tiled_tiff<std::uint8_t>(dir / "tiled.tif", original);
        ASSERT_EQ(written, "");
        Result<DecodedPhoto> photo = decode_photo(dir / "tiled.tif");
        ASSERT_TRUE(photo) << photo.error().message();
        ASSERT_EQ(photo->image.layout, layout);
        ASSERT_EQ(photo->image.width, 37u);
        ASSERT_EQ(photo->image.height, 22u);
        // Nothing in the file is compressed with loss, so the samples must match exactly; a
        // swapped tile or edge padding taken for pixels breaks the equality.
        EXPECT_TRUE(photo->image.samples == original.samples);
    }
}

}  // namespace
}  // namespace vt_photo_core
