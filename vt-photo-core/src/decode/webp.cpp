// WebP through libwebp: a still image as RGB or RGBA (as the file has alpha or not); an animation
// gives its first frame composed on the canvas, as RGBA.
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace vt_photo_core::codec {

namespace {

// Reads a WebP file into memory and gives its size or its pixels, with libwebp's status codes
// turned into error texts. Both entry points parse the features first; decode_webp then sends an
// animation to first_frame and decodes a still image straight into the Image's own buffer. The
// file's bytes stay owned by the entry point throughout, because libwebp only borrows them.
const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "OK";
        case VP8_STATUS_OUT_OF_MEMORY: return "WebP: out of memory";
        case VP8_STATUS_INVALID_PARAM: return "WebP: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "WebP: bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP: unsupported feature";
        case VP8_STATUS_SUSPENDED: return "WebP: decoding suspended";
        case VP8_STATUS_USER_ABORT: return "WebP: decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP: not enough data";
    }
    // Reached only by a value outside the listed codes; with no default case, a compiler can warn
    // when the enum gains one.
    return "WebP: decoding failed";
}

const std::uint8_t* data_of(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// `bytes` must stay alive until the decoder is deleted, since WebPData only points into it.
Result<Image> first_frame(const std::string& bytes, std::uint32_t width, std::uint32_t height) {
    VT_TRY(check_allocation(width, height, 4, 1));
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return make_error("WebP: decoder version mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{data_of(bytes), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return make_error("WebP: cannot read the animation");
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // Starts as the failure, so every way through the condition below reaches the single delete.
    Result<Image> result = make_error("WebP: cannot decode the first frame");
    // The order matters: the canvas must match the size the Image is made with before a frame is
    // fetched, because the copy takes width * height * 4 bytes from it.
    if (WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == width && info.canvas_height == height &&
        WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame) {
        Image image = Image::make(width, height, PixelLayout::rgba8);
        // The frame buffer belongs to the decoder, so it is copied out before the delete.
        std::memcpy(image.u8().data(), frame, image.u8().size());
        result = std::move(image);
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

}  // namespace

// The size stands in the headers, so a limit of 64 KiB is passed to the read and no pixels are
// decoded.
Result<ImageSize> probe_webp(const std::filesystem::path& path) {
    const std::string bytes = VT_TRY(read_bytes(path, 64 * 1024));
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_of(bytes), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return Error(status_text(status));
    return ImageSize{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

Result<Image> decode_webp(const std::filesystem::path& path) {
    const std::string bytes = VT_TRY(read_bytes(path));
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_of(bytes), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return Error(status_text(status));
    if (features.width <= 0 || features.height <= 0) return make_error("WebP: image has no pixels");
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    // Must come before the still path, as libwebp's simple decoding functions refuse animated
    // files.
    if (features.has_animation) return first_frame(bytes, width, height);

    const unsigned channels = features.has_alpha ? 4 : 3;
    VT_TRY(check_allocation(width, height, channels, 1));
    Image image = Image::make(width, height, features.has_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8);
    // Rows are packed without padding: 100 pixels with alpha take 400 bytes, without it 300. The
    // channel count and the layout above must agree, or rows would shift.
    const int stride = static_cast<int>(width * channels);
    const std::uint8_t* done =
        features.has_alpha
            ? WebPDecodeRGBAInto(data_of(bytes), bytes.size(), image.u8().data(), image.u8().size(), stride)
            : WebPDecodeRGBInto(data_of(bytes), bytes.size(), image.u8().data(), image.u8().size(), stride);
    // Null means decoding failed; the partly filled image is dropped.
    if (!done) return make_error("WebP: cannot decode the image");
    return image;
}

}  // namespace vt_photo_core::codec
