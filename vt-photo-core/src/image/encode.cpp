/*
 * Turns pixel images into JPEG or PNG bytes held in a string, using libjpeg and libpng. Both
 * encoders check size and sample count first, then hand over to a small run function that holds
 * the setjmp point, because the libraries report errors by jumping out. The objects that own
 * memory live in the calling encoder, outside the jumped-over frame, so their destructors still
 * run after a failure and the stored message becomes the returned error.
 */
#include "vt_photo_core/image/encode.hpp"

#include "jpeg_errors.hpp"

#include <png.h>

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vt_photo_core {

namespace {

struct JpegCompressor {
    // Zeroed so that the destructor may run even if the compressor was never created:
    // jpeg_destroy_compress does nothing while the memory manager pointer is null.
    jpeg_compress_struct info{};
    JpegErrors error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~JpegCompressor() {
        jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller.
        std::free(buffer);
    }
};

// The body that may longjmp: it holds nothing with a destructor of its own.
bool run_jpeg(JpegCompressor& state, const RgbImage& image, int quality) {
    // Must come before the first libjpeg call, since creating the compressor can already fail. A
    // jump from the error handler lands here with a nonzero value.
    if (setjmp(state.error.jump)) return false;
    jpeg_create_compress(&state.info);
    jpeg_mem_dest(&state.info, &state.buffer, &state.size);
    state.info.image_width = image.width;
    state.info.image_height = image.height;
    state.info.input_components = 3;
    state.info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set above; it also resets the quality to a default, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&state.info);
    jpeg_set_quality(&state.info, quality, TRUE);
    jpeg_start_compress(&state.info, TRUE);
    const std::size_t stride = std::size_t{image.width} * 3;
    while (state.info.next_scanline < state.info.image_height) {
        // The cast is needed because libjpeg takes non-const rows, though it only reads them here.
        // next_scanline is advanced by jpeg_write_scanlines and so serves as the loop counter.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + stride * state.info.next_scanline);
        jpeg_write_scanlines(&state.info, &row, 1);
    }
    // Writes out the remaining data and stores the final address and length in state.buffer and
    // state.size, which are not valid output before this.
    jpeg_finish_compress(&state.info);
    return true;
}

struct PngOutput {
    std::string bytes;
    std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    output->bytes.append(reinterpret_cast<const char*>(data), length);
}
// Passing null instead would select libpng's default flush, which treats the io pointer as a
// FILE*.
void png_flush_nothing(png_structp) {}
// libpng does not allow an error callback to return. The text is stored first, then the jump leads
// back to the setjmp in run_png.
void png_error_jump(png_structp png, png_const_charp message) {
    auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
    output->error = message ? message : "ошибка libpng";
    png_longjmp(png, 1);
}
void png_warning_ignored(png_structp, png_const_charp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Copes with each stage of construction: a null png is ignored, and info is passed only once
    // it exists.
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool run_png(PngWriter& writer, const std::vector<png_bytep>& rows, std::uint32_t width, std::uint32_t height,
             int bit_depth, int color_type) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_IHDR(writer.png, writer.info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer.png, 6);
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(writer.png, writer.info);
    return true;
}

}  // namespace

Result<std::string> encode_jpeg(const RgbImage& image, int quality) {
    if (image.width == 0 || image.height == 0) return make_error("jpeg: пустое изображение");
    // 65500 is libjpeg's own limit on a side. It also keeps the 64-bit product below far from
    // overflow.
    if (image.width > 65500 || image.height > 65500)
        return make_error("jpeg: {}×{} больше предела формата", image.width, image.height);
    if (image.pixels.size() < std::uint64_t{image.width} * image.height * 3)
        return make_error("jpeg: пикселей меньше, чем {}×{}", image.width, image.height);
    const int clamped = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    JpegCompressor state;
    // Installed before run_jpeg because even jpeg_create_compress reports its errors through
    // info.err.
    state.info.err = state.error.install();
    if (!run_jpeg(state, image, clamped)) return make_error("jpeg: {}", state.error.message);
    return std::string(reinterpret_cast<const char*>(state.buffer), state.size);
}

Result<std::string> encode_png(const Image& image) {
    if (image.width == 0 || image.height == 0) return make_error("png: пустое изображение");
    Image source_storage;
    const Image* source = &image;
    if (bytes_per_sample(image.layout) == 4) {
        // Float samples have no PNG form: write them as 8 bits.
        source_storage =
            Image::make(image.width, image.height, has_alpha(image.layout) ? PixelLayout::rgba8 : PixelLayout::rgb8);
        // Guards the loop below, which reads one float for each output sample; the 8-bit copy
        // keeps the same channel count. A value of 0.5 becomes 128, and NaN becomes 0.
        if (image.f32().size() < image.sample_count())
            return make_error("png: отсчётов меньше, чем {}×{}", image.width, image.height);
        auto in = image.f32();
        auto out = source_storage.u8();
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = sample_f32_to_8(in[i]);
        source = &source_storage;
    }
    const unsigned channels = channel_count(source->layout);
    const unsigned depth = bytes_per_sample(source->layout);
    const std::size_t stride = std::size_t{source->width} * channels * depth;
    const std::size_t needed = stride * source->height;

    // PNG stores 16-bit samples big-endian.
    std::vector<std::uint8_t> bytes;
    if (depth == 1) {
        if (source->u8().size() < needed)
            return make_error("png: отсчётов меньше, чем {}×{}", image.width, image.height);
        bytes.assign(source->u8().begin(), source->u8().begin() + static_cast<std::ptrdiff_t>(needed));
    } else {
        auto in = source->u16();
        if (in.size() * 2 < needed) return make_error("png: отсчётов меньше, чем {}×{}", image.width, image.height);
        bytes.resize(needed);
        // Shifting gives the same order on any host: 0x1234 is stored as 0x12, 0x34.
        for (std::size_t i = 0; i < needed / 2; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(in[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(in[i] & 0xFF);
        }
    }
    // The rows point into bytes, which must not be resized or destroyed until run_png returns.
    std::vector<png_bytep> rows(source->height);
    for (std::uint32_t y = 0; y < source->height; ++y) rows[y] = bytes.data() + stride * y;

    int color_type = PNG_COLOR_TYPE_RGB;
    switch (channels) {
        case 1: color_type = PNG_COLOR_TYPE_GRAY; break;
        case 2: color_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case 3: color_type = PNG_COLOR_TYPE_RGB; break;
        default: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    // Declared before writer, so it is destroyed after it: libpng keeps a pointer to output for
    // both writing and errors.
    PngOutput output;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, png_error_jump, png_warning_ignored);
    if (!writer.png) return make_error("png: libpng не создал писатель");
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) return make_error("png: libpng не создал описание");
    png_set_write_fn(writer.png, &output, png_write_bytes, png_flush_nothing);
    if (!run_png(writer, rows, source->width, source->height, static_cast<int>(depth * 8), color_type))
        return make_error("png: {}", output.error);
    return std::move(output.bytes);
}

}  // namespace vt_photo_core
