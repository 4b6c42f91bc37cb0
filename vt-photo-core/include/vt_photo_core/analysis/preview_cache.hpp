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
#include <string>

namespace vt_photo_core {

// The image scaled with the triangle filter to fit inside max_side × max_side, aspect ratio kept,
// each side rounded and at least 1; never enlarged (a smaller image comes back as a copy).
Image fit_within(const Image& image, std::uint32_t max_side);

// dir / "{:016x}.jpg" of SipHash-1-3 (zero keys) over: the path's UTF-8 text as passed, 0xFF,
// mtime (8 bytes, little-endian), max_side (4 bytes, little-endian).
std::filesystem::path preview_cache_name(const std::filesystem::path& dir, const std::filesystem::path& path,
                                         std::uint64_t mtime, std::uint32_t max_side);

// Writes the bytes to a fresh temporary file beside `target`, flushes it and renames it over
// `target`; the temporary file is removed on any failure. Every file of the caches goes through
// here, so a reader never meets a half-written file under its final name.
Result<void> write_atomically(const std::filesystem::path& target, const std::string& bytes);

// The cache file for (path, mtime, max_side), written from `image` (or from decoding the photo
// when none is handed in) unless something already exists under that name. The JPEG is written
// to a temporary name in the same folder and renamed into place, so a crash or a second writer
// never leaves a truncated file under the final name.
Result<std::filesystem::path> preview_file(const std::filesystem::path& dir, const std::filesystem::path& path,
                                           std::uint64_t mtime, std::uint32_t max_side, const Image* image);

}  // namespace vt_photo_core
