// PNG through libpng: palette and low-depth grey expanded, transparency kept as alpha, 16-bit
// samples kept (in host order).
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vt_photo_core::codec {

namespace {

// Holds what must outlive a longjmp out of libpng. The jump runs no destructors in the frames it
// leaves, so the row table and error text live here, in the frame of read, and are released on
// each of its returns.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    std::string error;
    std::vector<png_bytep> rows;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng requires that an error handler never returns. The message is stored first, then control
// jumps back to the setjmp in run.
void on_error(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
    reader->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}
// Without a handler libpng would print its warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// Every allocation libpng makes for itself (chunk buffers, rows, zlib state) is held to the chunk
// limit set below: some chunk paths ignore that limit, and 137 bytes once made libpng ask for
// 1.7 GB. A refused allocation becomes libpng's own out-of-memory error.
constexpr png_alloc_size_t libpng_allocation_limit = 64u * 1024 * 1024;

png_voidp bounded_malloc(png_structp, png_alloc_size_t size) {
    return size > libpng_allocation_limit ? nullptr : std::malloc(size);
}
void bounded_free(png_structp, png_voidp pointer) { std::free(pointer); }

// False has two causes: a libpng error, with the text in r.error, or a refusal of our own, with
// the text in refusal. The caller tells them apart by whether refusal is empty.
bool run(Reader& r, Stage stage, Image& image, std::string& refusal) {
    // Has to come before the libpng calls below, since each may fail by jumping here; the second
    // return is non-zero.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, r.file);
    // Lifts libpng's own limit on the sides to the largest PNG allows, 2^31 - 1. For pixels,
    // check_allocation decides instead.
    png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(r.png, libpng_allocation_limit);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (stage == Stage::header) {
        image.width = width;
        image.height = height;
        return true;
    }
    const int colour = png_get_color_type(r.png, r.info);
    const int depth = png_get_bit_depth(r.png, r.info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    // PNG stores the high byte first; the swap gives the order of a little-endian host.
    if (depth == 16) png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    // Must follow all the transformations above. From here on libpng reports channels, depth and
    // row size as they will be delivered: a 4-bit palette with transparency now counts as 4
    // channels of 8 bits.
    png_read_update_info(r.png, r.info);

    const unsigned channels = png_get_channels(r.png, r.info);
    const unsigned bytes = png_get_bit_depth(r.png, r.info) == 16 ? 2 : 1;
    if (Result<void> fits = check_allocation(width, height, channels, bytes); !fits) {
        refusal = fits.error().message();
        return false;
    }
    static constexpr PixelLayout layouts8[] = {PixelLayout::luma8, PixelLayout::luma_alpha8, PixelLayout::rgb8,
                                               PixelLayout::rgba8};
    static constexpr PixelLayout layouts16[] = {PixelLayout::luma16, PixelLayout::luma_alpha16, PixelLayout::rgb16,
                                                PixelLayout::rgba16};
    // Guards the table index below: 16-bit grey with alpha has 2 channels and takes layouts16[1],
    // luma_alpha16.
    if (channels < 1 || channels > 4) {
        refusal = "Unsupported PNG channel count";
        return false;
    }
    image = Image::make(width, height, bytes == 2 ? layouts16[channels - 1] : layouts8[channels - 1]);
    std::uint8_t* base = bytes == 2 ? reinterpret_cast<std::uint8_t*>(image.u16().data()) : image.u8().data();
    const std::size_t stride = std::size_t{width} * channels * bytes;
    // The row pointers are spaced by our stride, so a longer libpng row would write past its place
    // in the image.
    if (png_get_rowbytes(r.png, r.info) != stride) {
        refusal = "Unexpected PNG row size";
        return false;
    }
    r.rows.resize(height);
    // libpng writes straight into the image's buffer, so the image must not be replaced until
    // reading is done.
    for (std::size_t y = 0; y < height; ++y) r.rows[y] = base + stride * y;
    png_read_image(r.png, r.rows.data());
    // Reads on to the end chunk, so a file broken off after its pixels is an error too.
    png_read_end(r.png, nullptr);
    return true;
}

Result<Image> read(const std::filesystem::path& path, Stage stage) {
    Reader r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) return make_error("{}", errno_text(errno));
    std::setvbuf(r.file, nullptr, _IOFBF, 8192);
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return make_error("Invalid PNG signature");
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning, nullptr, bounded_malloc,
                                     bounded_free);
    if (!r.png) return make_error("libpng could not create a reader");
    r.info = png_create_info_struct(r.png);
    if (!r.info) return make_error("libpng could not create a reader");
    // The eight signature bytes are already consumed, and libpng must not look for them again.
    png_set_sig_bytes(r.png, 8);
    Image image;
    std::string refusal;
    if (!run(r, stage, image, refusal)) return Error(refusal.empty() ? r.error : refusal);
    return image;
}

}  // namespace

Result<ImageSize> probe_png(const std::filesystem::path& path) {
    const Image header = VT_TRY(read(path, Stage::header));
    return ImageSize{header.width, header.height};
}

Result<Image> decode_png(const std::filesystem::path& path) { return read(path, Stage::pixels); }

}  // namespace vt_photo_core::codec
