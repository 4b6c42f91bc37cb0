// The preview cache's pieces: small JPEG copies of photos, named after the photo's path, its
// modification time and the requested size, fitted and encoded one way for every caller. The
// application keeps them in its cache folder (`cache_picture` in its frames module, the one road
// that writes them).
//
//   PreviewPicture picture = VT_TRY(make_preview(image, 320));   // 8-bit RGB, its JPEG of quality 75
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace vt_photo_core {

// The image scaled with the triangle filter to fit inside max_side × max_side, aspect ratio kept,
// each side rounded and at least 1; never enlarged (a smaller image comes back as a copy).
Image fit_within(const Image& image, std::uint32_t max_side);

// The hash every file of the caches is named by: SipHash-1-3 (zero keys) over the path's UTF-8
// text as passed (invalid UTF-8 replaced by U+FFFD), the byte 0xFF, mtime as 8 bytes and then each
// number as 4 bytes, least significant first. No canonical form, no case folding.
std::uint64_t cache_name_hash(const std::filesystem::path& path, std::uint64_t mtime,
                              std::initializer_list<std::uint32_t> numbers);

// dir / "{:016x}.jpg" of `cache_name_hash`(path, mtime, {max_side}).
std::filesystem::path preview_cache_name(const std::filesystem::path& dir, const std::filesystem::path& path,
                                         std::uint64_t mtime, std::uint32_t max_side);

// Writes the bytes to a fresh temporary file beside `target`, flushes it and renames it over
// `target`; the temporary file is removed on any failure. Every file of the caches goes through
// here, so a reader never meets a half-written file under its final name.
Result<void> write_atomically(const std::filesystem::path& target, const std::string& bytes);

// Whether a derived file already under its name is used as it is, or made again (for a photo
// that is being analysed afresh: its old picture may have been made from other contents kept
// under the same path and time).
enum class CacheReuse { existing, rewrite };

// The quality of every JPEG in the caches.
inline constexpr int PREVIEW_JPEG_QUALITY = 75;

// A preview as it is kept: its pixels and their JPEG.
struct PreviewPicture {
    RgbImage pixels;
    std::string jpeg;
};

// The image fitted within max_side (`fit_within`), made 8-bit RGB (alpha dropped, deeper samples
// reduced) and encoded as a JPEG of PREVIEW_JPEG_QUALITY.
Result<PreviewPicture> make_preview(const Image& image, std::uint32_t max_side);

}  // namespace vt_photo_core
