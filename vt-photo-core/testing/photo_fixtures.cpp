/*
 * Builds photos for tests in memory: pictures with known pixels, the same pictures encoded as byte
 * strings in several formats, and files whose headers declare sizes their data does not have.
 * Library encoders do the compressed formats, while BMP is put together byte by byte and TIFF and
 * DNG are described as tag directories and serialised by write_tiff. Formats without a use for the
 * source layout go through to_rgb8 first, which drops the alpha. Failures that are detected on the
 * way are thrown as std::runtime_error, so a test does not carry on with a half-made fixture.
 */
#include "photo_fixtures.hpp"

#include "vt_photo_core/image/encode.hpp"

#include <gif_lib.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace vt_photo_core::testing {

namespace {

// Indexed by quadrant: top left, top right, bottom left, bottom right.
constexpr std::uint8_t quadrant_colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Turns a failed Result into an exception, so that the fixture functions can return plain strings.
std::string must(Result<std::string> bytes) {
    if (!bytes) throw std::runtime_error(bytes.error().message());
    return std::move(*bytes);
}

}  // namespace

// The split is at width / 2 and height / 2, rounded down, so the right and bottom parts take the
// extra pixel of an odd size: a width of 5 gives 2 columns left and 3 right. A 1 × 1 image is all
// bottom right, which is white.
Image quadrant_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Image image = Image::make(width, height, layout);
    const unsigned channels = channel_count(layout);
    const bool deep = bytes_per_sample(layout) == 2;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            const std::uint8_t* c = quadrant_colours[q];
            std::uint8_t values[4];
            if (channels <= 2) {
                // Luma weights in ten-thousandths, rounded down: red becomes 54, green 182, blue
                // 18 and white stays 255, so the four quadrants remain distinct in grey.
                values[0] = static_cast<std::uint8_t>((c[0] * 2126 + c[1] * 7152 + c[2] * 722) / 10000);
                // The second slot is the alpha of a grey layout with two channels; with one
                // channel the copy loop below does not reach it.
                values[1] = q == 3 ? 128 : 255;
            } else {
                values[0] = c[0], values[1] = c[1], values[2] = c[2];
                // Only the white quadrant is half transparent, so a test can tell whether alpha
                // was kept, dropped or blended.
                values[3] = q == 3 ? 128 : 255;
            }
            const std::size_t at = (std::size_t{y} * width + x) * channels;
            for (unsigned i = 0; i < channels; ++i) {
                // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535
                // and 128 becomes 32896.
                if (deep)
                    image.u16()[at + i] = static_cast<std::uint16_t>(values[i] * 257);
                else
                    image.u8()[at + i] = values[i];
            }
        }
    }
    return image;
}

// Converts the whole image on each call, so it suits a few probes rather than a loop over the
// pixels. The position is not checked: x and y must lie inside the image.
std::array<std::uint8_t, 3> rgb_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    const RgbImage rgb = to_rgb8(image);
    const std::size_t at = (std::size_t{y} * rgb.width + x) * 3;
    return {rgb.pixels[at], rgb.pixels[at + 1], rgb.pixels[at + 2]};
}

std::string jpeg_bytes(const Image& image, int quality) { return must(encode_jpeg(to_rgb8(image), quality)); }
std::string png_bytes(const Image& image) { return must(encode_png(image)); }

// Writes the samples uncompressed and interleaved as a single strip, which is why the rows per
// strip (278) equal the height.
std::string tiff_bytes(const Image& image, std::uint16_t orientation) {
    const unsigned channels = channel_count(image.layout);
    const unsigned bytes = bytes_per_sample(image.layout);
    std::string data;
    if (bytes == 1) {
        data.assign(image.u8().begin(), image.u8().end());
    } else {
        for (std::uint16_t v : image.u16()) put16(data, v);
    }
    TiffIfd ifd;
    ifd.longs(256, {image.width}).longs(257, {image.height});
    ifd.shorts(258, std::vector<std::uint16_t>(channels, static_cast<std::uint16_t>(bytes * 8)));
    // Compression 1 means none; photometric 2 is RGB, and 1 is grey where 0 is black.
    ifd.shorts(259, {1}).shorts(262, {static_cast<std::uint16_t>(channels >= 3 ? 2 : 1)});
    ifd.shorts(277, {static_cast<std::uint16_t>(channels)}).longs(278, {image.height});
    ifd.longs(279, {static_cast<std::uint32_t>(data.size())}).shorts(284, {1});
    if (has_alpha(image.layout)) ifd.shorts(338, {2});  // unassociated alpha
    // An orientation of 0 leaves the tag out altogether, which lets a test cover a file that says
    // nothing about it.
    if (orientation != 0) ifd.shorts(274, {orientation});
    // Moves the samples away, so this has to come after tag 279 has read their size.
    ifd.blob(273, std::move(data));
    return write_tiff(ifd);
}

// Takes rgb8 or rgba8 only: every layout other than rgba8 is handed to libwebp as three bytes per
// pixel. The encoding is lossless, so visible pixels come back exactly.
std::string webp_bytes(const Image& image) {
    std::uint8_t* output = nullptr;
    const int stride = static_cast<int>(image.width * channel_count(image.layout));
    const std::size_t size = image.layout == PixelLayout::rgba8
                                 ? WebPEncodeLosslessRGBA(image.u8().data(), static_cast<int>(image.width),
                                                          static_cast<int>(image.height), stride, &output)
                                 : WebPEncodeLosslessRGB(image.u8().data(), static_cast<int>(image.width),
                                                         static_cast<int>(image.height), stride, &output);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    // The output buffer belongs to libwebp, so it is copied before WebPFree releases it.
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

namespace {

// The output callback of giflib. UserData is the string given to EGifOpen, and returning the full
// length tells giflib that everything was written.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

}  // namespace

// Builds the palette from the exact colours in the order they first appear, without any
// quantising, so the image must have 256 colours at most.
std::string gif_bytes(const Image& image) {
    const RgbImage rgb = to_rgb8(image);
    std::map<std::uint32_t, int> index_of;
    std::vector<GifColorType> colours;
    std::vector<GifByteType> indices;
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
        // Packs a pixel as 0xRRGGBB, to look its colour up in the map.
        const std::uint32_t key = rgb.pixels[i] << 16 | rgb.pixels[i + 1] << 8 | rgb.pixels[i + 2];
        auto [it, added] = index_of.emplace(key, static_cast<int>(colours.size()));
        if (added) {
            if (colours.size() == 256) throw std::runtime_error("GIF fixture: more than 256 colours");
            colours.push_back({rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2]});
        }
        indices.push_back(static_cast<GifByteType>(it->second));
    }
    while (colours.size() < 2 || (colours.size() & (colours.size() - 1))) colours.push_back({0, 0, 0});
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    if (!gif) throw std::runtime_error("GIF fixture: cannot open the writer");
    // giflib makes a colour map only for a count that is a power of two, hence the black padding:
    // 5 colours are filled up to 8. The padding comes at the end, so the indices already stored
    // stay valid.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    const int w = static_cast<int>(rgb.width), h = static_cast<int>(rgb.height);
    // The palette goes into the screen descriptor as the global one; the image itself passes no
    // local map and relies on it.
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * rgb.width, w) != GIF_ERROR;
    // giflib keeps its own copy of the map. Both the map and the writer are released before a
    // failure is thrown, so neither leaks.
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    if (!ok) throw std::runtime_error("GIF fixture: writing failed");
    return out;
}

// Takes rgb8 or rgba8. Without alpha it writes the plain 40-byte header and 24 bits per pixel;
// with alpha it needs the 108-byte V4 header, which has room for an alpha mask.
std::string bmp_bytes(const Image& image) {
    const bool alpha = image.layout == PixelLayout::rgba8;
    const std::uint32_t bits = alpha ? 32 : 24;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, rounded up to 4
    // words, so 16 bytes for 15 bytes of pixels.
    const std::uint32_t stride = (image.width * bits + 31) / 32 * 4;
    const std::uint32_t header = alpha ? 108 : 40;
    const std::uint32_t offset = 14 + header;
    std::string out = "BM";
    put32(out, offset + stride * image.height);
    put32(out, 0);
    put32(out, offset);
    put32(out, header);
    put32(out, image.width);
    put32(out, image.height);  // bottom-up
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(bits));
    // Compression 3 says that channel masks describe the pixels; 0 is plain uncompressed BGR.
    put32(out, alpha ? 3 : 0);
    put32(out, stride * image.height);
    // 2835 pixels per metre is about 72 dpi. The two zeros are the palette counts.
    put32(out, 2835), put32(out, 2835), put32(out, 0), put32(out, 0);
    if (alpha) {
        // The masks for red, green, blue and alpha apply to a little-endian 32-bit value, so the
        // bytes in the file run blue, green, red, alpha, as the loop below writes them.
        put32(out, 0x00FF0000), put32(out, 0x0000FF00), put32(out, 0x000000FF), put32(out, 0xFF000000);
        put32(out, 0x73524742);  // "sRGB"
        // The colour space endpoints (36 bytes) and gammas (12 bytes), which complete the 108
        // bytes of the header.
        out += std::string(48, '\0');
    }
    const unsigned channels = channel_count(image.layout);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        // The first row stored is the bottom one: with a height of 4, row 0 takes y = 3.
        const std::uint32_t y = image.height - 1 - row;
        std::string line;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.u8().data() + (std::size_t{y} * image.width + x) * channels;
            line += static_cast<char>(p[2]), line += static_cast<char>(p[1]), line += static_cast<char>(p[0]);
            if (alpha) line += static_cast<char>(p[3]);
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

std::string jxl_bytes(const Image& image, std::uint32_t orientation) {
    const unsigned channels = channel_count(image.layout);
    const bool deep = bytes_per_sample(image.layout) == 2;
    std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    // The dimensions as stored, before the orientation is applied; the pixels are not turned here.
    info.xsize = image.width;
    info.ysize = image.height;
    info.bits_per_sample = deep ? 16 : 8;
    info.num_color_channels = channels >= 3 ? 3 : 1;
    info.num_extra_channels = has_alpha(image.layout) ? 1 : 0;
    info.alpha_bits = has_alpha(image.layout) ? info.bits_per_sample : 0;
    // Lossless coding needs the original profile; otherwise the encoder would convert to its own
    // XYB colour space.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = static_cast<JxlOrientation>(orientation);
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS)
        throw std::runtime_error("JXL fixture: basic info");
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, info.num_color_channels == 1);
    JxlEncoderSetColorEncoding(encoder.get(), &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    // The lowest effort, which is quickest; being lossless, the pixels do not depend on it.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    // Native byte order, because the 16-bit samples are passed straight from memory; the alignment
    // of 0 means rows without padding.
    const JxlPixelFormat format{channels, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const void* data =
        deep ? static_cast<const void*>(image.u16().data()) : static_cast<const void*>(image.u8().data());
    const std::size_t size = image.sample_count() * (deep ? 2 : 1);
    if (JxlEncoderAddImageFrame(settings, &format, data, size) != JXL_ENC_SUCCESS)
        throw std::runtime_error("JXL fixture: frame");
    // Tells the encoder that no more frames follow; without it the stream could not be finished.
    JxlEncoderCloseInput(encoder.get());
    std::string out(4096, '\0');
    std::size_t used = 0;
    while (true) {
        // Worked out afresh from the offset each time round, because growing the string may move
        // its storage.
        std::uint8_t* next = reinterpret_cast<std::uint8_t*>(out.data()) + used;
        std::size_t available = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
        used = static_cast<std::size_t>(next - reinterpret_cast<std::uint8_t*>(out.data()));
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) throw std::runtime_error("JXL fixture: encoding failed");
        // The encoder stopped for lack of room: the buffer doubles from 4096 to 8192 and so on,
        // and the bytes already written are kept.
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

namespace {

// The output callback of libheif; the user pointer is the string that heif_bytes passes to
// heif_context_write.
heif_error heif_write(heif_context*, const void* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void heif_check(const heif_error& error, const char* step) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("HEIF fixture: ") + step + ": " + error.message);
}

}  // namespace

// Alpha and 16-bit depth are lost in to_rgb8, and HEVC at quality 90 is lossy, so compare colours
// with a tolerance. The owning pointers are released in reverse order, which leaves the context
// until last.
std::string heif_bytes(const Image& source, const std::optional<std::string>& exif_tiff) {
    const RgbImage rgb = to_rgb8(source);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* raw_encoder = nullptr;
    heif_check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder), "encoder");
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(raw_encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    heif_image* raw_image = nullptr;
    heif_check(heif_image_create(static_cast<int>(rgb.width), static_cast<int>(rgb.height), heif_colorspace_RGB,
                                 heif_chroma_interleaved_RGB, &raw_image),
               "image");
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
    heif_check(heif_image_add_plane(image.get(), heif_channel_interleaved, static_cast<int>(rgb.width),
                                    static_cast<int>(rgb.height), 8),
               "plane");
    int stride = 0;
    // libheif chooses the stride, which may be larger than width * 3, so the rows are copied one
    // at a time.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < rgb.height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(stride) * y, rgb.pixels.data() + std::size_t{y} * rgb.width * 3,
                    rgb.width * 3);
    heif_image_handle* raw_handle = nullptr;
    // The encoding gives the handle that Exif metadata is attached to, so it must come before the
    // Exif step, and writing the file comes after both.
    heif_check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &raw_handle), "encode");
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw_handle,
                                                                                  heif_image_handle_release);
    if (exif_tiff) {
        // libheif expects the EXIF payload as stored in the file: a 4-byte offset to the TIFF header.
        std::string payload(4, '\0');
        payload += *exif_tiff;
        heif_check(heif_context_add_exif_metadata(context.get(), handle.get(), payload.data(),
                                                  static_cast<int>(payload.size())),
                   "exif");
    }
    std::string out;
    heif_writer writer{1, heif_write};
    heif_check(heif_context_write(context.get(), &writer, &out), "write");
    return out;
}

// Encodes a real 16 × 16 JPEG and overwrites only the dimensions in its frame header, so the
// compressed data stays tiny whatever size is declared. The fields have 16 bits, so neither side
// may be above 65535.
std::string header_only_jpeg(std::uint32_t width, std::uint32_t height) {
    std::string jpeg = jpeg_bytes(Image::make(16, 16, PixelLayout::rgb8));
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // Looks for the baseline frame header, FF C0. Two bytes of length and one of precision
        // follow the marker, which puts the height at i + 5 and the width at i + 7, high byte
        // first: a width of 30000 is stored as 75 30.
        if (static_cast<std::uint8_t>(jpeg[i]) == 0xFF && static_cast<std::uint8_t>(jpeg[i + 1]) == 0xC0) {
            jpeg[i + 5] = static_cast<char>(height >> 8), jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8), jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Patches the IHDR chunk of a real 16 × 16 PNG; the image data still belongs to the small picture.
std::string header_only_png(std::uint32_t width, std::uint32_t height) {
    std::string png = png_bytes(Image::make(16, 16, PixelLayout::rgb8));
    auto set_be = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    // After 8 bytes of signature, 4 of length and 4 of chunk type, the width starts at 16 and the
    // height at 20.
    set_be(16, width);
    set_be(20, height);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
    // right after them at 29. Left as it was, it would make a decoder reject the header before
    // looking at the size.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    set_be(29, crc);
    return png;
}

// Declares an uncompressed image of any size over a strip of just 64 zero bytes.
std::string header_only_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits) {
    TiffIfd ifd;
    ifd.longs(256, {width}).longs(257, {height}).shorts(258, std::vector<std::uint16_t>(samples, bits));
    ifd.shorts(259, {1}).shorts(262, {static_cast<std::uint16_t>(samples >= 3 ? 2 : 1)}).shorts(277, {samples});
    // The strip size is worked out in 64 bits and capped to fit its 32-bit tag: 100000 × 50000
    // pixels with 3 samples of 16 bits would be 30,000,000,000 bytes and is declared as
    // 4294967295.
    ifd.longs(278, {height})
        .longs(279, {static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(std::uint64_t{width} * height * samples * (bits / 8), UINT32_MAX))});
    ifd.shorts(284, {1}).blob(273, std::string(64, '\0'));
    return write_tiff(ifd);
}

namespace {

// A reduced-resolution SubIFD holding one preview: JPEG, or uncompressed 8-bit RGB.
TiffIfd dng_preview_ifd(std::uint32_t width, std::uint32_t height, const std::string& stored, bool jpeg) {
    TiffIfd preview;
    preview.longs(254, {1}).longs(256, {width}).longs(257, {height});
    // Compression 7 is JPEG, matched by photometric 6 (YCbCr) below; the uncompressed kind uses 1
    // and 2 (RGB).
    preview.shorts(258, {8, 8, 8}).shorts(259, {static_cast<std::uint16_t>(jpeg ? 7 : 1)});
    preview.shorts(262, {static_cast<std::uint16_t>(jpeg ? 6 : 2)}).shorts(277, {3});
    preview.longs(278, {height}).shorts(284, {1});
    preview.longs(279, {static_cast<std::uint32_t>(stored.size())}).blob(273, stored);
    return preview;
}

}  // namespace

// The raw mosaic is the main directory, and the thumbnail, preview, Exif and GPS directories are
// added to it as children when the options ask for them. GPS comes with the exif option.
std::string dng_bytes(const DngOptions& options) {
    TiffIfd raw;
    raw.longs(254, {0}).longs(256, {options.raw_width}).longs(257, {options.raw_height}).shorts(258, {16});
    // Photometric 32803 marks a colour filter array, which is why there is only one sample per
    // pixel.
    raw.shorts(259, {options.raw_compression}).shorts(262, {32803}).shorts(274, {options.orientation}).shorts(277, {1});
    raw.longs(278, {options.raw_height}).shorts(284, {1});
    raw.text(271, "Marlowen").text(272, "Test Body");
    if (options.date_time) raw.text(0x0132, options.date_time);
    // A 2 × 2 pattern of red, green, green, blue. The length is given explicitly because the text
    // starts with a zero byte.
    raw.shorts(33421, {2, 2}).bytes(33422, tiff_byte, 4, std::string("\x00\x01\x01\x02", 4));
    raw.bytes(50706, tiff_byte, 4, std::string("\x01\x04\x00\x00", 4)).text(50708, "Marlowen Test Body");
    // The black and white levels; the mosaic values below have to stay between them.
    raw.longs(50714, {512}).longs(50717, {16383});
    // An identity colour matrix, row by row.
    raw.srationals(50721, {{10000, 10000},
                           {0, 10000},
                           {0, 10000},
                           {0, 10000},
                           {10000, 10000},
                           {0, 10000},
                           {0, 10000},
                           {0, 10000},
                           {10000, 10000}});
    // Illuminant 21 is D65. The neutral of 1/2, 1, 2/3 corresponds to white balance gains of 2, 1
    // and 1.5.
    raw.shorts(50778, {21}).rationals(50728, {{1, 2}, {1, 1}, {2, 3}});
    // A smooth mosaic: brightness rising left to right, within the black and white levels.
    std::string data;
    data.reserve(std::size_t{options.raw_width} * options.raw_height * 2);
    // Values start at 600 and stay below 12650: up to 12000 for the ramp, plus 50 on odd rows.
    for (std::uint32_t y = 0; y < options.raw_height; ++y)
        for (std::uint32_t x = 0; x < options.raw_width; ++x)
            put16(data, static_cast<std::uint16_t>(600 + (x * 12000) / options.raw_width + (y % 2) * 50));
    // For any compression other than 1 the mosaic is replaced by 1024 bytes that hold a JPEG XL
    // signature and zeros, no real image. This must happen before tag 279 records the size.
    if (options.raw_compression != 1) data = std::string("\xff\x0a", 2) + std::string(1022, '\0');
    raw.longs(279, {static_cast<std::uint32_t>(data.size())});
    raw.blob(273, std::move(data));

    if (options.thumbnail_width > 0) {
        // Keeps the 3:2 shape, rounded down: a width of 256 gives a height of 170.
        const std::uint32_t height = options.thumbnail_width * 2 / 3;
        const Image pattern = quadrant_image(options.thumbnail_width, height, PixelLayout::rgb8);
        raw.child(tag_sub_ifds, dng_preview_ifd(options.thumbnail_width, height, jpeg_bytes(pattern, 80), true));
    }
    if (options.preview_width > 0) {
        const Image pattern = quadrant_image(options.preview_width, options.preview_height, PixelLayout::rgb8);
        // The stored bytes and the last argument of dng_preview_ifd must agree, since that flag
        // decides which compression the tags declare.
        const std::string stored =
            options.bitmap_preview ? std::string(pattern.u8().begin(), pattern.u8().end()) : jpeg_bytes(pattern, 80);
        raw.child(tag_sub_ifds,
                  dng_preview_ifd(options.preview_width, options.preview_height, stored, !options.bitmap_preview));
    }
    if (options.exif) {
        TiffIfd exif;
        // Exposure time 10/2500, left unreduced, is 1/250 s; then f/2.8 and ISO 400.
        exif.rationals(0x829A, {{10, 2500}}).rationals(0x829D, {{28, 10}}).shorts(0x8827, {400});
        exif.text(0x9003, "2024:05:01 12:34:56").text(0x9291, "07");
        // An exposure bias of -2/3, which needs the signed type, and a focal length of 24.3 mm.
        exif.srationals(0x9204, {{-2, 3}}).rationals(0x920A, {{243, 10}});
        if (!options.subject_area.empty()) exif.shorts(0x9214, options.subject_area);
        raw.child(tag_exif_ifd, std::move(exif));
        TiffIfd gps;
        gps.bytes(0, tiff_byte, 4, std::string("\x02\x03\x00\x00", 4));
        // 51° 30' south and, below, 0° 7' 30" west: -51.5 and -0.125 in signed degrees, so a
        // reader that ignores the reference letters gets both signs wrong.
        gps.text(1, "S").rationals(2, {{51, 1}, {30, 1}, {0, 1}});
        gps.text(3, "W").rationals(4, {{0, 1}, {7, 1}, {30, 1}});
        raw.child(tag_gps_ifd, std::move(gps));
    }
    return write_tiff(raw);
}

RgbImage synthetic_frame(std::uint32_t seed) { return synthetic_frame(seed, 6000, 4000); }

// The same seed and size give the same pixels. The seed moves the disc and changes the noise; the
// gradient, the checkerboard and the white patch keep their places.
RgbImage synthetic_frame(std::uint32_t seed, std::uint32_t width, std::uint32_t height) {
    // The scene is laid out on a 6000 × 4000 canvas and scaled to the size asked for.
    const double sx = width / 6000.0, sy = height / 4000.0;
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    std::uint32_t state = 12345 + seed * 7919;
    // A linear congruential generator that wraps at 32 bits. It uses the top byte, as the low bits
    // of such a generator repeat quickly, and gives -3 to 3.
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) % 7) - 3;
    };
    // Seed 7 puts the centre at 2100, 2100 on the canvas. The positions repeat every 15 seeds, but
    // the noise starts from another state.
    const double cx = (1500.0 + 300.0 * (seed % 5)) * sx, cy = (2000.0 + 100.0 * (seed % 3)) * sy;
    // The smaller scale keeps the disc round and within its place: its centre is at most at 2700,
    // so with a radius of 900 it stays clear of the checkerboard at 3600.
    const double radius = 900.0 * std::min(sx, sy);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double r = 90 + 100.0 * y / height, g = 120 + 80.0 * y / height, b = 200 - 60.0 * y / height;
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {
                // The texture is in output pixels, not canvas units: a wave is about 18 pixels
                // wide and 30 high at any image size, so scaling does not make it finer.
                const double t = 60 * std::sin(x * 0.35) * std::sin(y * 0.21);
                r = 140 + t, g = 90 + t, b = 60 + t;
            }
            const double ux = x / sx, uy = y / sy;  // the canvas position
            // A checkerboard of 60 and 170 with fields of 80 × 120 canvas units.
            if (ux > 3600 && ux < 5200 && uy > 1200 && uy < 3400)
                r = g = b =
                    ((static_cast<std::uint32_t>(ux) / 80 + static_cast<std::uint32_t>(uy) / 120) % 2) ? 60 : 170;
            if (ux > 4200 && ux < 4500 && uy > 400 && uy < 700) r = g = b = 255;
            // Drawn once per pixel and shared by the three channels, so it changes the brightness
            // and not the hue. The state runs on from pixel to pixel, so another loop order would
            // give another image.
            const int n = noise();
            const std::size_t i = (std::size_t{y} * width + x) * 3;
            // The clamp is needed at both ends: the white patch plus noise can reach 258, and blue
            // in the disc can fall to about -3.
            image.pixels[i] = static_cast<std::uint8_t>(std::clamp(r + n, 0.0, 255.0));
            image.pixels[i + 1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.0, 255.0));
            image.pixels[i + 2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.0, 255.0));
        }
    return image;
}

}  // namespace vt_photo_core::testing
