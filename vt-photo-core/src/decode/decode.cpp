#include "vt_photo_core/decode/decode.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/platform/memory.hpp"

namespace vt_photo_core {

std::optional<std::string> photo_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;  // no dot, or a hidden name alone
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return to_lower_ascii(extension);
}

const PhotoFormat* photo_format(const std::filesystem::path& path) {
    const std::optional<std::string> extension = photo_extension(path);
    if (!extension) return nullptr;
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
        case DecodeRoad::codec: break;
    }
    return PhotoClass::Other;
}

Result<void> check_pixel_limit(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels <= DECODE_PIXEL_LIMIT) return {};
    return make_error(
        "кадр {}×{} = {} пикс. превышает предел декода {} пикс. - файл слишком велик, чтобы прочитать его "
        "целиком без риска аварии",
        width, height, pixels, DECODE_PIXEL_LIMIT);
}

Result<DecodedPhoto> decode_photo(const std::filesystem::path& path) {
    switch (raw_or_heif(path)) {
        case PhotoClass::Raw: return decode_raw(path);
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
