// The codec road: the decoder is chosen by the file's extension, never by its content; the size
// is read from the header first so that an image over the pixel limit is refused before its
// pixels are allocated; then the full decode; then the container's EXIF block, read once for the
// orientation and the photo's metadata.
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "formats.hpp"

#include <cstdio>

namespace vt_photo_core {

namespace codec {

Result<void> check_allocation(std::uint32_t width, std::uint32_t height, unsigned channels, unsigned bytes_per_sample) {
    const std::uint64_t bytes = std::uint64_t{width} * height * channels * bytes_per_sample;
    if (bytes <= DECODE_ALLOCATION_LIMIT) return {};
    return make_error("Memory limit exceeded: the image needs {} bytes, the limit is {} bytes", bytes,
                      DECODE_ALLOCATION_LIMIT);
}

Result<std::string> read_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return make_error("{}", errno_text(errno));
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < limit) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
        const std::size_t got = std::fread(buffer, 1, want, file);
        bytes.append(buffer, got);
        if (got < want) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return make_error("I/O error while reading the file");
    return bytes;
}

}  // namespace codec

namespace {

struct Decoder {
    Result<codec::ImageSize> (*probe)(const std::filesystem::path&);
    Result<Image> (*decode)(const std::filesystem::path&);
    // Where the decoder can make the luma image with the pixels.
    Result<Image> (*decode_and_luma)(const std::filesystem::path&, LumaImage&) = nullptr;
};

std::optional<Decoder> decoder_of(Codec codec) {
    switch (codec) {
        case Codec::jpeg: return Decoder{codec::probe_jpeg, codec::decode_jpeg, codec::decode_jpeg_and_luma};
        case Codec::png: return Decoder{codec::probe_png, codec::decode_png};
        case Codec::tiff: return Decoder{codec::probe_tiff, codec::decode_tiff};
        case Codec::webp: return Decoder{codec::probe_webp, codec::decode_webp};
        case Codec::gif: return Decoder{codec::probe_gif, codec::decode_gif};
        case Codec::bmp: return Decoder{codec::probe_bmp, codec::decode_bmp};
        case Codec::jxl: return Decoder{codec::probe_jxl, codec::decode_jxl};
        case Codec::none: break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> codec_header_size(const std::filesystem::path& path) {
    const PhotoFormat* format = photo_format(path);
    const std::optional<Decoder> decoder = format ? decoder_of(format->codec) : std::nullopt;
    if (!decoder) return std::nullopt;
    Result<codec::ImageSize> size = decoder->probe(path);
    if (!size) return std::nullopt;
    return std::pair{size->width, size->height};
}

Result<DecodedPhoto> decode_codec(const std::filesystem::path& path) {
    const PhotoFormat* format = photo_format(path);
    if (!format) return make_error("The image format could not be determined");
    return decode_codec_as(path, format->codec);
}

Result<DecodedPhoto> decode_codec_as(const std::filesystem::path& path, Codec codec) {
    const std::optional<Decoder> decoder = decoder_of(codec);
    if (!decoder) return make_error("The image format could not be determined");
    // A FIFO or a device named like a photo would hold the decoder's open until someone writes.
    VT_TRY(platform::refuse_special_file(path));

    // A failed probe is dropped: the full decode reports what is wrong with the file.
    if (Result<codec::ImageSize> size = decoder->probe(path)) VT_TRY(check_pixel_limit(size->width, size->height));

    DecodedPhoto photo;
    if (decoder->decode_and_luma) {
        LumaImage luma;
        photo.image = VT_TRY(decoder->decode_and_luma(path, luma));
        if (!luma.pixels.empty()) photo.luma = std::move(luma);
    } else {
        photo.image = VT_TRY(decoder->decode(path));
    }
    // One reading of the EXIF block gives the orientation and everything the analysis wants of it.
    photo.metadata = read_decoded_meta(path);
    // JPEG XL carries its orientation in the codestream, and the decoder has applied it.
    if (codec != Codec::jxl) {
        const std::uint32_t orientation = photo.metadata->orientation;
        photo.image = apply_orientation(std::move(photo.image), orientation);
        if (photo.luma) photo.luma = apply_orientation(std::move(*photo.luma), orientation);
    }
    return photo;
}

}  // namespace vt_photo_core
