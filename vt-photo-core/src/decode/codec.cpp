// The codec road: the decoder is chosen by the file's extension, never by its content; the size
// is read from the header first so that an image over the pixel limit is refused before its
// pixels are allocated; then the full decode; then the EXIF orientation of the container.
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"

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

enum class OrientationSource { exif, codestream };

struct CodecEntry {
    std::string_view extension;
    Result<codec::ImageSize> (*probe)(const std::filesystem::path&);
    Result<Image> (*decode)(const std::filesystem::path&);
    OrientationSource orientation;
};

constexpr CodecEntry codec_table[] = {
    {"jpg", codec::probe_jpeg, codec::decode_jpeg, OrientationSource::exif},
    {"jpeg", codec::probe_jpeg, codec::decode_jpeg, OrientationSource::exif},
    {"png", codec::probe_png, codec::decode_png, OrientationSource::exif},
    {"tif", codec::probe_tiff, codec::decode_tiff, OrientationSource::exif},
    {"tiff", codec::probe_tiff, codec::decode_tiff, OrientationSource::exif},
    {"webp", codec::probe_webp, codec::decode_webp, OrientationSource::exif},
    {"gif", codec::probe_gif, codec::decode_gif, OrientationSource::exif},
    {"bmp", codec::probe_bmp, codec::decode_bmp, OrientationSource::exif},
    {"jxl", codec::probe_jxl, codec::decode_jxl, OrientationSource::codestream},
};

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> codec_header_size(const std::filesystem::path& path) {
    const std::optional<std::string> extension = photo_extension(path);
    if (!extension) return std::nullopt;
    for (const CodecEntry& entry : codec_table) {
        if (entry.extension != *extension) continue;
        Result<codec::ImageSize> size = entry.probe(path);
        if (!size) return std::nullopt;
        return std::pair{size->width, size->height};
    }
    return std::nullopt;
}

Result<DecodedPhoto> decode_codec(const std::filesystem::path& path) {
    const std::optional<std::string> extension = photo_extension(path);
    const CodecEntry* entry = nullptr;
    for (const CodecEntry& candidate : codec_table)
        if (extension && candidate.extension == *extension) entry = &candidate;
    if (!entry) return make_error("The image format could not be determined");

    // A failed probe is dropped: the full decode reports what is wrong with the file.
    if (Result<codec::ImageSize> size = entry->probe(path)) VT_TRY(check_pixel_limit(size->width, size->height));

    Result<Image> image = entry->decode(path);
    if (!image) return std::move(image).error();

    DecodedPhoto photo;
    photo.image = std::move(*image);
    if (entry->orientation == OrientationSource::exif)
        photo.image = apply_orientation(std::move(photo.image), read_exif_orientation(path));
    return photo;
}

}  // namespace vt_photo_core
