// JPEG XL through libjxl, on the calling thread: grey or RGB with alpha when the file has it, 8 bits
// or 16 bits when the samples are deeper. The codestream's own orientation is applied here (it
// is the one JPEG XL defines; an EXIF box must agree with it), so the EXIF step is skipped.
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <jxl/decode.h>

#include <memory>

namespace vt_photo_core::codec {

namespace {

// Stateless, so the unique_ptr in run() stays one pointer wide, and each early return after the
// decoder is created destroys it.
struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

Result<Image> run(const std::filesystem::path& path, Stage stage) {
    // A header probe asks for 64 KiB, enough to reach the basic info without loading a large
    // photo. The string is declared before the decoder and so outlives it, which matters because
    // libjxl reads the input in place and does not copy it.
    const std::string bytes = VT_TRY(read_bytes(path, stage == Stage::header ? 64 * 1024 : UINT64_MAX));
    // Checked first: libjxl reports a bad signature on standard error as well as to us.
    const JxlSignature signature = JxlSignatureCheck(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (signature == JXL_SIG_NOT_ENOUGH_BYTES) return make_error("JPEG XL: the file is truncated");
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return make_error("JPEG XL: not a JPEG XL file");
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return make_error("JPEG XL: cannot create a decoder");
    JxlDecoder* d = decoder.get();
    // libjxl stops only for subscribed events. Without JXL_DEC_FULL_IMAGE it never asks for an
    // output buffer, so a header probe decodes no pixels.
    const int events = JXL_DEC_BASIC_INFO | (stage == Stage::pixels ? JXL_DEC_FULL_IMAGE : 0);
    if (JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS) return make_error("JPEG XL: decoder setup failed");
    // With this set, libjxl hands out pixels as stored and leaves the orientation in the basic
    // info. Without it libjxl would turn the image itself.
    JxlDecoderSetKeepOrientation(d, JXL_TRUE);
    if (JxlDecoderSetInput(d, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) != JXL_DEC_SUCCESS)
        return make_error("JPEG XL: decoder setup failed");
    JxlDecoderCloseInput(d);

    // These two outlive a single turn of the loop: both are filled at the basic info event, then
    // format sizes the output buffer and info.orientation turns the finished image.
    JxlBasicInfo info{};
    JxlPixelFormat format{};
    Image image;
    // For pixels the expected order is basic info, output buffer request, full image. Each case
    // either returns or lets the decoder run on to its next stop.
    while (true) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        switch (status) {
            case JXL_DEC_ERROR: return make_error("JPEG XL: the file is corrupt or unsupported");
            case JXL_DEC_NEED_MORE_INPUT: return make_error("JPEG XL: the file is truncated");
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return make_error("JPEG XL: no image header");
                if (stage == Stage::header) {
                    image.width = info.xsize;
                    image.height = info.ysize;
                    return image;
                }
                if (info.xsize == 0 || info.ysize == 0) return make_error("JPEG XL: image has no pixels");
                // Both limits are checked before Image::make, so a header that claims a huge size
                // fails before the memory is requested.
                VT_TRY(check_pixel_limit(info.xsize, info.ysize));
                const unsigned colour = info.num_color_channels == 1 ? 1 : 3;
                // The channel count also picks the layout, at index channels - 1. Grey with alpha
                // is 1 + 1 = 2 and takes entry 1, luma_alpha8 or luma_alpha16; RGB with alpha is 4
                // and takes entry 3.
                const unsigned channels = colour + (info.alpha_bits > 0 ? 1 : 0);
                const bool deep = info.bits_per_sample > 8;
                VT_TRY(check_allocation(info.xsize, info.ysize, channels, deep ? 2 : 1));
                // The final 0 asks for rows without padding, which the size comparison below
                // relies on. Channels and sample type must agree with the layout chosen for the
                // image.
                format = {channels, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                static constexpr PixelLayout layouts8[] = {PixelLayout::luma8, PixelLayout::luma_alpha8,
                                                           PixelLayout::rgb8, PixelLayout::rgba8};
                static constexpr PixelLayout layouts16[] = {PixelLayout::luma16, PixelLayout::luma_alpha16,
                                                            PixelLayout::rgb16, PixelLayout::rgba16};
                image = Image::make(info.xsize, info.ysize, deep ? layouts16[channels - 1] : layouts8[channels - 1]);
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t needed = 0;
                if (JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS)
                    return make_error("JPEG XL: unsupported pixel format");
                // A 100 x 50 RGBA image at 16 bits needs 100 * 50 * 4 * 2 = 40000 bytes. Any
                // difference means libjxl and Image disagree about the layout, and writing would
                // then miss or overrun the storage.
                const std::size_t have = std::uint64_t{image.sample_count()} * bytes_per_sample(image.layout);
                if (needed != have) return make_error("JPEG XL: unexpected image buffer size");
                void* buffer = bytes_per_sample(image.layout) == 2 ? static_cast<void*>(image.u16().data())
                                                                   : static_cast<void*>(image.u8().data());
                // libjxl writes straight into the image's own storage, so the image must not be
                // moved or resized until JXL_DEC_FULL_IMAGE arrives.
                if (JxlDecoderSetImageOutBuffer(d, &format, buffer, needed) != JXL_DEC_SUCCESS)
                    return make_error("JPEG XL: unsupported pixel format");
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame is the photo; an animation's later frames are not read.
                return apply_orientation(std::move(image), static_cast<std::uint32_t>(info.orientation));
            // A full image returns above, so success here means the stream ended without
            // delivering one.
            case JXL_DEC_SUCCESS: return make_error("JPEG XL: the file has no image");
            default: break;
        }
    }
}

}  // namespace

Result<ImageSize> probe_jxl(const std::filesystem::path& path) {
    const Image header = VT_TRY(run(path, Stage::header));
    return ImageSize{header.width, header.height};
}

Result<Image> decode_jxl(const std::filesystem::path& path) { return run(path, Stage::pixels); }

}  // namespace vt_photo_core::codec
