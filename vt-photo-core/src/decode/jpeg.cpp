// JPEG through libjpeg-turbo: grey stays grey, colour comes out as 8-bit RGB, CMYK and YCCK are
// turned to RGB here (Adobe's inverted CMYK included).
#include "vt_photo_core/decode/decode.hpp"

#include "../image/jpeg_errors.hpp"
#include "formats.hpp"

#include <jpeglib.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace vt_photo_core::codec {

namespace {

struct Source {
    std::FILE* file = nullptr;
    const std::string* bytes = nullptr;
};

// Owns the decompressor and the file; libjpeg's longjmp never skips a destructor because the
// jumping code below holds no object with one.
struct Decompressor {
    jpeg_decompress_struct info{};
    JpegErrors error{};
    std::FILE* file = nullptr;
    bool created = false;
    std::vector<std::uint8_t> cmyk_row;  // kept here so that a jump out of libjpeg frees it
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
        if (file) std::fclose(file);
    }
};

// Reads the header (and with Stage::pixels the whole image into `image`). Answers false after a
// libjpeg error, whose text is in error.message.
bool run(Decompressor& d, const Source& source, Stage stage, Image& image, LumaImage* luma, std::string& refusal) {
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.mem->max_memory_to_use = static_cast<long>(DECODE_ALLOCATION_LIMIT);
    if (source.file)
        jpeg_stdio_src(&d.info, source.file);
    else
        jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(source.bytes->data()),
                     static_cast<unsigned long>(source.bytes->size()));
    jpeg_read_header(&d.info, TRUE);
    if (stage == Stage::header) return true;

    const J_COLOR_SPACE space = d.info.jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    if (space == JCS_GRAYSCALE)
        d.info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        d.info.out_color_space = JCS_CMYK;
    else
        d.info.out_color_space = JCS_RGB;
    const unsigned channels = d.info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    if (Result<void> fits = check_allocation(d.info.image_width, d.info.image_height, channels, 1); !fits) {
        refusal = fits.error().message();
        return false;
    }
    jpeg_start_decompress(&d.info);
    // Every row is written below, once.
    image = Image::make_unfilled(d.info.output_width, d.info.output_height,
                                 channels == 1 ? PixelLayout::luma8 : PixelLayout::rgb8);
    std::uint8_t* pixels = image.u8().data();
    const std::size_t stride = std::size_t{d.info.output_width} * channels;
    // Grey and CMYK images leave their luma to the analysis.
    LumaImage* const rows_luma = channels == 1 || cmyk ? nullptr : luma;
    if (rows_luma) *rows_luma = LumaImage{image.width, image.height, PixelVector<std::uint8_t>(image.pixel_count())};
    // One CMYK row at a time, turned to RGB as it comes.
    if (cmyk) d.cmyk_row.resize(std::size_t{d.info.output_width} * 4);
    std::uint8_t* cmyk_row = d.cmyk_row.data();
    const bool inverted = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        const std::size_t y = d.info.output_scanline;
        if (!cmyk) {
            // As many rows as the decoder makes in one go, straight into the image.
            JSAMPROW rows[16];
            const std::size_t count = std::min<std::size_t>(16, d.info.output_height - y);
            for (std::size_t k = 0; k < count; ++k) rows[k] = pixels + stride * (y + k);
            const JDIMENSION read = jpeg_read_scanlines(&d.info, rows, static_cast<JDIMENSION>(count));
            if (rows_luma)
                rgb8_to_luma8(rows[0], rows_luma->pixels.data() + std::size_t{d.info.output_width} * y,
                              std::size_t{d.info.output_width} * read);
            continue;
        }
        JSAMPROW row = cmyk_row;
        jpeg_read_scanlines(&d.info, &row, 1);
        std::uint8_t* out = pixels + stride * y;
        for (std::size_t x = 0; x < d.info.output_width; ++x) {
            unsigned c = cmyk_row[4 * x], m = cmyk_row[4 * x + 1], ye = cmyk_row[4 * x + 2], k = cmyk_row[4 * x + 3];
            if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            out[3 * x] = static_cast<std::uint8_t>((c * k + 127) / 255);
            out[3 * x + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
            out[3 * x + 2] = static_cast<std::uint8_t>((ye * k + 127) / 255);
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

Result<Image> decode_with(const Source& source, Stage stage, std::FILE* owned, LumaImage* luma = nullptr) {
    Decompressor d;
    d.file = owned;
    d.info.err = d.error.install();
    Image image;
    std::string refusal;
    if (!run(d, source, stage, image, luma, refusal)) {
        if (luma) *luma = LumaImage{};
        if (!refusal.empty()) return Error(refusal);
        return Error(d.error.message);
    }
    if (stage == Stage::header) {
        image.width = d.info.image_width;
        image.height = d.info.image_height;
    }
    return image;
}

Result<Image> from_file(const std::filesystem::path& path, Stage stage, LumaImage* luma = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return make_error("{}", errno_text(errno));
    std::setvbuf(file, nullptr, _IOFBF, 8192);
    return decode_with(Source{file, nullptr}, stage, file, luma);
}

Result<ImageSize> size_of(Result<Image> read) {
    const Image header = VT_TRY(std::move(read));
    return ImageSize{header.width, header.height};
}

}  // namespace

Result<ImageSize> probe_jpeg(const std::filesystem::path& path) { return size_of(from_file(path, Stage::header)); }
Result<Image> decode_jpeg(const std::filesystem::path& path) { return from_file(path, Stage::pixels); }
Result<Image> decode_jpeg_and_luma(const std::filesystem::path& path, LumaImage& luma) {
    return from_file(path, Stage::pixels, &luma);
}

Result<ImageSize> probe_jpeg_memory(const std::string& bytes) {
    return size_of(decode_with(Source{nullptr, &bytes}, Stage::header, nullptr));
}
Result<Image> decode_jpeg_memory(const std::string& bytes) {
    return decode_with(Source{nullptr, &bytes}, Stage::pixels, nullptr);
}

}  // namespace vt_photo_core::codec
