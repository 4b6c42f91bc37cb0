/*
 * Picks a decoder for a photo by its lower-cased extension and returns that decoder's pixels or
 * error. decode_photo refuses special files first, then sends RAW and HEIF names to decoder_helper
 * and leaves the rest, unknown extensions included, to decode_codec. The content is looked at only
 * after a RAW decode has failed, when a file that starts as a JPEG gets a second try on that road.
 * The pixel limit is a separate check that works on the dimensions alone.
 */
#include "vt_photo_core/decode/decode.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/platform/memory.hpp"

#include <fstream>

namespace vt_photo_core {

std::optional<std::string> photo_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;  // no dot, or a hidden name alone
    // The view points into name, so it must not outlive it. A trailing dot, as in "photo.", gives
    // an empty extension here, not nullopt.
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return to_lower_ascii(extension);
}

const PhotoFormat* photo_format(const std::filesystem::path& path) {
    const std::optional<std::string> extension = photo_extension(path);
    if (!extension) return nullptr;
    // The match is exact, so a table entry with a capital letter would never be found.
    for (const PhotoFormat& format : PHOTO_FORMATS)
        if (format.extension == *extension) return &format;
    return nullptr;
}

bool is_supported_image(const std::filesystem::path& path) { return photo_format(path) != nullptr; }

PhotoClass raw_or_heif(const std::filesystem::path& path) {
    const PhotoFormat* format = photo_format(path);
    if (!format) return PhotoClass::Other;
    switch (format->road) {
        case DecodeRoad::raw: return PhotoClass::Raw;
        case DecodeRoad::heif: return PhotoClass::Heif;
        // A codec format and an unknown extension both come out as Other; is_supported_image tells
        // them apart.
        case DecodeRoad::codec: break;
    }
    return PhotoClass::Other;
}

Result<void> check_pixel_limit(std::uint32_t width, std::uint32_t height) {
    // Widening one factor first makes the product 64-bit, where 65536×65536 cannot wrap to 0 and
    // slip under the limit.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels <= DECODE_PIXEL_LIMIT) return {};
    return make_error(
        "кадр {}×{} = {} пикс. превышает предел декода {} пикс. - файл слишком велик, чтобы прочитать его "
        "целиком без риска аварии",
        width, height, pixels, DECODE_PIXEL_LIMIT);
}

namespace {

// A JPEG begins with its start-of-image marker and the marker of its first segment.
bool starts_as_jpeg(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char head[3] = {};
    // A file that is missing or shorter than three bytes fails the read and counts as no JPEG.
    // Where char is signed, an uncast 0xFF byte would compare as -1.
    return file.read(head, sizeof head) && static_cast<unsigned char>(head[0]) == 0xFF &&
           static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF;
}

}  // namespace

Result<DecodedPhoto> or_as_jpeg(const std::filesystem::path& path, Result<DecodedPhoto> raw) {
    // A picture saved or renamed with a camera's extension is still the photographer's frame.
    if (raw || !starts_as_jpeg(path)) return raw;
    Result<DecodedPhoto> jpeg = decode_codec_as(path, Codec::jpeg);
    // If the second try fails too, its error is dropped and the caller sees the RAW one.
    return jpeg ? std::move(jpeg) : std::move(raw);
}

Result<DecodedPhoto> decode_photo(const std::filesystem::path& path) {
    // A FIFO or a device named like a photo would hold any decoder's open until someone writes.
    VT_TRY(platform::refuse_special_file(path));
    switch (raw_or_heif(path)) {
        case PhotoClass::Raw: return or_as_jpeg(path, decode_raw(path));
        case PhotoClass::Heif: return decode_heif(path);
        case PhotoClass::Other: break;
    }
    return decode_codec(path);
}

std::optional<std::uint64_t> available_memory() { return platform::available_memory(); }

Result<DecodedPhoto> decode_raw(const std::filesystem::path& path) {
    return decoder_helper::decode(decoder_helper::Road::raw, path);
}

Result<DecodedPhoto> decode_heif(const std::filesystem::path& path) {
    return decoder_helper::decode(decoder_helper::Road::heif, path);
}

}  // namespace vt_photo_core
