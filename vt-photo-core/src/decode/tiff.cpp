// TIFF through libtiff. Grey, grey+alpha, RGB and RGBA of 8 or 16 bits in one plane are read
// straight from their strips or tiles, keeping depth and alpha; every other kind (palette, CMYK,
// YCbCr, separate planes, odd depths) goes through libtiff's RGBA reader, asked to keep the rows
// in the order the file stores them. No orientation is applied here.
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vt_photo_core::codec {

namespace {

// Opens a TIFF, reads its tags into a Shape and turns the pixels into an Image, or gives only the
// size when probing. Each entry point owns a Messages that libtiff's handlers write to through a
// pointer, so it is declared before the handle and is still alive when the handle closes. After
// opening, decode_tiff refuses an empty image, then direct() chooses between copying samples
// unchanged and letting libtiff convert them to 8-bit RGBA. Failures carry libtiff's own first
// error where it gave one, otherwise a fixed text.
struct Messages {
    std::string error;
};

// Only the first error is kept, so later reports from the same handle do not replace it. A text
// over 511 characters is cut by vsnprintf.
int on_error(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* messages = static_cast<Messages*>(user);
    if (messages->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->error = text;
    }
    return 1;  // handled: nothing reaches the process-wide handler
}

// Warnings are dropped and never reach Messages, so a file that only causes warnings still decodes
// and cannot lend a warning's text to a failure.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The returned handle keeps a pointer to `messages`, so the caller's object must outlive it.
Result<TiffHandle> open(const std::filesystem::path& path, Messages& messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return make_error("libtiff could not allocate its options");
    // Caps any single allocation libtiff makes while parsing or decoding, which check_allocation
    // does not see.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(DECODE_ALLOCATION_LIMIT));
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &messages);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    // libtiff copies the settings while opening, so the options can go at once, whether or not the
    // open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tiff) return Error(messages.error.empty() ? "Cannot open TIFF file" : messages.error);
    return TiffHandle(tiff);
}

Error failure(const Messages& messages, const char* fallback) {
    return Error(messages.error.empty() ? fallback : messages.error);
}

// The initial values stand when a tag is absent: a file without dimensions keeps 0 x 0, which
// decode_tiff turns away.
struct Shape {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t extra = 0;
};

Shape shape_of(TIFF* tiff) {
    Shape s;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &s.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &s.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &s.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &s.format);
    // libtiff has no default for this tag, so the fallback is made here: a file without it counts
    // as grey with black at zero.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &s.photometric)) s.photometric = PHOTOMETRIC_MINISBLACK;
    // The array belongs to libtiff and must not be freed; only the count of extra samples is used.
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &s.extra, &kinds);
    return s;
}

// Straight reading applies to 8- and 16-bit unsigned grey or RGB in one plane, with at most one
// extra (alpha) sample.
bool direct(const Shape& s) {
    if (s.planar != PLANARCONFIG_CONTIG || s.format != SAMPLEFORMAT_UINT) return false;
    if (s.bits != 8 && s.bits != 16) return false;
    const bool grey = s.photometric == PHOTOMETRIC_MINISBLACK || s.photometric == PHOTOMETRIC_MINISWHITE;
    // A second sample counts as alpha only if the file declares an extra one. RGB with five
    // samples, or CMYK with four, matches no case and goes to the RGBA reader.
    if (grey) return s.samples == 1 || (s.samples == 2 && s.extra >= 1);
    if (s.photometric == PHOTOMETRIC_RGB) return s.samples == 3 || (s.samples == 4 && s.extra >= 1);
    return false;
}

// `samples` must be 1 to 4, which direct() ensures, since it indexes the table without a check: 3
// samples of 16 bits give index 2, rgb16.
PixelLayout layout_of(unsigned samples, unsigned bits) {
    static constexpr PixelLayout layouts8[] = {PixelLayout::luma8, PixelLayout::luma_alpha8, PixelLayout::rgb8,
                                               PixelLayout::rgba8};
    static constexpr PixelLayout layouts16[] = {PixelLayout::luma16, PixelLayout::luma_alpha16, PixelLayout::rgb16,
                                                PixelLayout::rgba16};
    return bits == 16 ? layouts16[samples - 1] : layouts8[samples - 1];
}

Result<Image> read_direct(TIFF* tiff, const Shape& s, const Messages& messages) {
    VT_TRY(check_allocation(s.width, s.height, s.samples, s.bits / 8));
    Image image = Image::make(s.width, s.height, layout_of(s.samples, s.bits));
    // Both depths are filled through a byte pointer, so one copying path serves them; libtiff has
    // already put 16-bit samples in the machine's byte order.
    auto* base = s.bits == 16 ? reinterpret_cast<std::uint8_t*>(image.u16().data()) : image.u8().data();
    const std::size_t pixel_bytes = std::size_t{s.samples} * (s.bits / 8);
    // For 100 pixels of 16-bit RGBA, a pixel takes 8 bytes and a row 800.
    const std::size_t stride = std::size_t{s.width} * pixel_bytes;

    if (TIFFIsTiled(tiff)) {
        std::uint32_t tile_width = 0, tile_height = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
        // A zero step would keep the loops below from ever advancing.
        if (tile_width == 0 || tile_height == 0) return make_error("Invalid TIFF tile size");
        const tmsize_t tile_size = TIFFTileSize(tiff);
        if (tile_size <= 0) return failure(messages, "Invalid TIFF tile size");
        if (Result<void> fits = check_allocation(tile_width, tile_height, s.samples, s.bits / 8); !fits)
            return fits.error();
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        const std::size_t tile_stride = std::size_t{tile_width} * pixel_bytes;
        // The row copies index the buffer by tile_stride, so libtiff's tile size must cover every
        // row computed from the tags.
        if (tile.size() < tile_stride * tile_height) return make_error("Invalid TIFF tile size");
        for (std::uint32_t ty = 0; ty < s.height; ty += tile_height) {
            for (std::uint32_t tx = 0; tx < s.width; tx += tile_width) {
                if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, 0) < 0)
                    return failure(messages, "Cannot read TIFF tile");
                // Tiles at the right and bottom edges are stored full size, and the padding is
                // left out here. With 256-pixel tiles and a width of 600, the last column starts
                // at 512 and copies 88 pixels.
                const std::uint32_t rows = std::min(tile_height, s.height - ty);
                const std::size_t columns = std::min(tile_width, s.width - tx);
                for (std::uint32_t row = 0; row < rows; ++row)
                    std::memcpy(base + stride * (ty + row) + pixel_bytes * tx, tile.data() + tile_stride * row,
                                columns * pixel_bytes);
            }
        }
    } else {
        std::uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        // A missing tag defaults to the largest 32-bit value, meaning a single strip; capping it
        // at the height gives one pass. Zero is treated the same way, as it would never advance
        // the loop.
        if (rows_per_strip == 0 || rows_per_strip > s.height) rows_per_strip = s.height;
        const tmsize_t strip_size = TIFFStripSize(tiff);
        if (strip_size <= 0) return failure(messages, "Invalid TIFF strip size");
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(strip_size));
        for (std::uint32_t y = 0; y < s.height; y += rows_per_strip) {
            // The last strip may hold fewer rows: a height of 100 with 64 rows per strip gives 64,
            // then 36.
            const std::uint32_t rows = std::min(rows_per_strip, s.height - y);
            const tstrip_t index = TIFFComputeStrip(tiff, y, 0);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, index, strip.data(), strip_size);
            if (got < 0) return failure(messages, "Cannot read TIFF strip");
            const std::size_t want = stride * rows;
            // Without this check a short strip would leave rows filled with bytes from the strip
            // before it, or with the buffer's zeros.
            if (static_cast<std::size_t>(got) < want) return make_error("TIFF strip {} is too short", index);
            std::memcpy(base + stride * y, strip.data(), want);
        }
    }
    if (s.photometric == PHOTOMETRIC_MINISWHITE) {
        // White is zero: invert the grey sample, leave alpha alone.
        const std::size_t step = s.samples;
        // Flipping every bit equals subtracting from the maximum, so 200 becomes 55 in 8 bits. The
        // casts drop the high bits that integer promotion adds.
        if (s.bits == 16)
            for (std::size_t i = 0; i < image.u16().size(); i += step)
                image.u16()[i] = static_cast<std::uint16_t>(~image.u16()[i]);
        else
            for (std::size_t i = 0; i < image.u8().size(); i += step)
                image.u8()[i] = static_cast<std::uint8_t>(~image.u8()[i]);
    }
    return image;
}

// The result has 8 bits per sample whatever the file's depth, so deeper samples lose precision on
// this road.
Result<Image> read_rgba(TIFF* tiff, const Shape& s, const Messages& messages) {
    VT_TRY(check_allocation(s.width, s.height, 4, 1));
    // Starts empty so that message[0] tells whether libtiff wrote a reason.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) return Error(message[0] ? message : "Unsupported TIFF image");
    TIFFRGBAImage reader;
    // Stop at the first strip or tile that cannot be read: going on would answer an image made of
    // whatever the reader had not read.
    if (!TIFFRGBAImageBegin(&reader, tiff, 1, message)) return Error(message[0] ? message : "Unsupported TIFF image");
    // Must come between Begin and Get: Begin asks for a bottom-left origin, which would turn an
    // ordinary top-left image upside down.
    reader.req_orientation = reader.orientation;  // rows as stored: the EXIF step turns the image
    std::vector<std::uint32_t> raster(std::size_t{s.width} * s.height);
    const int ok = TIFFRGBAImageGet(&reader, raster.data(), s.width, s.height);
    // Runs before `ok` is tested, so the reader's buffers are released on failure too.
    TIFFRGBAImageEnd(&reader);
    if (!ok) return failure(messages, "Cannot read TIFF image");
    // Without extra samples the reader's alpha carries nothing from the file, so it is dropped and
    // the image is RGB.
    const bool alpha = s.extra > 0;
    Image image = Image::make(s.width, s.height, alpha ? PixelLayout::rgba8 : PixelLayout::rgb8);
    std::uint8_t* out = image.u8().data();
    for (std::uint32_t pixel : raster) {
        *out++ = static_cast<std::uint8_t>(TIFFGetR(pixel));
        *out++ = static_cast<std::uint8_t>(TIFFGetG(pixel));
        *out++ = static_cast<std::uint8_t>(TIFFGetB(pixel));
        if (alpha) *out++ = static_cast<std::uint8_t>(TIFFGetA(pixel));
    }
    return image;
}

}  // namespace

// Reads tags only and decodes no pixels.
Result<ImageSize> probe_tiff(const std::filesystem::path& path) {
    Messages messages;
    const TiffHandle tiff = VT_TRY(open(path, messages));
    const Shape s = shape_of(tiff.get());
    return ImageSize{s.width, s.height};
}

Result<Image> decode_tiff(const std::filesystem::path& path) {
    Messages messages;
    const TiffHandle tiff = VT_TRY(open(path, messages));
    const Shape s = shape_of(tiff.get());
    if (s.width == 0 || s.height == 0) return make_error("TIFF image has no pixels");
    if (direct(s)) return read_direct(tiff.get(), s, messages);
    return read_rgba(tiff.get(), s, messages);
}

}  // namespace vt_photo_core::codec
