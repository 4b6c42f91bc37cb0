// The per-format decoders of the codec road, one pair per format: a cheap header read for the
// dimensions and the full decode. Each answers the codec's own error text, with no prefix.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt_photo_core::codec {

// How far a decoder reads: the header alone (the probe) or the whole image.
enum class Stage { header, pixels };

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Refuses a decode whose pixels would need more than DECODE_ALLOCATION_LIMIT bytes; checked
// before anything is allocated.
Result<void> check_allocation(std::uint32_t width, std::uint32_t height, unsigned channels, unsigned bytes_per_sample);

// The whole file, or its first `limit` bytes.
Result<std::string> read_bytes(const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX);

Result<ImageSize> probe_jpeg(const std::filesystem::path& path);
Result<Image> decode_jpeg(const std::filesystem::path& path);
// The same, and for an 8-bit RGB result its luma image (to_luma8), made row by row while the rows
// are fresh; `luma` is left empty for a grey image.
Result<Image> decode_jpeg_and_luma(const std::filesystem::path& path, LumaImage& luma);
// JPEG bytes in memory (RAW previews): size only, and the full decode.
Result<ImageSize> probe_jpeg_memory(const std::string& bytes);
Result<Image> decode_jpeg_memory(const std::string& bytes);

Result<ImageSize> probe_png(const std::filesystem::path& path);
Result<Image> decode_png(const std::filesystem::path& path);

Result<ImageSize> probe_tiff(const std::filesystem::path& path);
Result<Image> decode_tiff(const std::filesystem::path& path);

Result<ImageSize> probe_webp(const std::filesystem::path& path);
Result<Image> decode_webp(const std::filesystem::path& path);

Result<ImageSize> probe_gif(const std::filesystem::path& path);
Result<Image> decode_gif(const std::filesystem::path& path);

Result<ImageSize> probe_bmp(const std::filesystem::path& path);
Result<Image> decode_bmp(const std::filesystem::path& path);

// JPEG XL carries its orientation in the codestream header; the decode applies it.
Result<ImageSize> probe_jxl(const std::filesystem::path& path);
Result<Image> decode_jxl(const std::filesystem::path& path);

}  // namespace vt_photo_core::codec
