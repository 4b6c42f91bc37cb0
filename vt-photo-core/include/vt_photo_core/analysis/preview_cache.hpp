// The preview cache: small JPEG copies of photos in a cache folder, named after the photo's path,
// its modification time and the requested size. A file that exists is used as it is and never
// refreshed; a changed photo or another size simply gets another name.
//
//   Result<std::filesystem::path> thumb = preview_file(cache / "thumbnails", photo, mtime_ms, 320, &image);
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

// The cache file for (path, mtime, max_side), written from `image` (or from decoding the photo
// when none is handed in) unless something already exists under that name (with
// `CacheReuse::rewrite`, written in any case). The JPEG is written to a temporary name in the
// same folder and renamed into place, so a crash or a second writer never leaves a truncated file
// under the final name.
Result<std::filesystem::path> preview_file(const std::filesystem::path& dir, const std::filesystem::path& path,
                                           std::uint64_t mtime, std::uint32_t max_side, const Image* image,
                                           CacheReuse reuse = CacheReuse::existing);

}  // namespace vt_photo_core
