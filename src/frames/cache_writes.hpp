// Writing into the application cache's `thumbnails` folder, and the one rule for a write the cache
// refuses. Every picture and entry made for a frame (its thumbnail, face crops and kept analysis,
// the loupe's preview, the histogram's thumbnail) goes in through `CacheFolder::write`: the file is
// written beside its name and renamed into place, and a write that fails (a full or read-only
// cache, a folder that cannot be made) is told to the folder's `refused` before it is answered.
// The caller goes on without the file; a picture that was made is still there to be shown.
//
//   CacheFolder cache{cache_dir / "thumbnails", cache_refusal_reporter(reports, cache_dir)};
//   Result<CachePicture> thumb = cache_picture(cache, photo, mtime_ms, 320, &image);
//   if (thumb && !thumb->kept()) show(thumb->jpeg);   // made, but the cache would not keep it
#pragma once

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace marlowen {

using vt_photo_core::Result;

// The quality of every JPEG in the cache.
inline constexpr int cache_jpeg_quality = vt_photo_core::PREVIEW_JPEG_QUALITY;

struct CacheFolder {
    std::filesystem::path path;
    // Told the error of each write the cache refuses; none: not told.
    std::function<void(const std::string& error)> refused{};

    // Writes the file (its folder made when missing) under a temporary name and renames it into
    // place; a failure is told to `refused` and answered.
    Result<void> write(const std::filesystem::path& target, const std::string& bytes) const;
};

// A thumbnail or preview of a photo: its cache file, or, when the cache would not keep it, the
// picture as it was made.
struct CachePicture {
    std::filesystem::path file{};      // empty when the cache refused it
    vt_photo_core::RgbImage pixels{};  // only when the cache refused it
    std::string jpeg{};                // only when the cache refused it

    bool kept() const { return !file.empty(); }
};

// The photo's picture of `longest_side` in the cache, named by (photo, mtime, longest side): the
// file already there (unless `reuse` asks to make it again), else made from `image` (the photo is
// decoded when none is handed in), made by `make_preview` (fitted within the side, 8-bit RGB, JPEG
// of quality 75) and written. Fails only when the photo cannot be decoded or the JPEG not made.
Result<CachePicture> cache_picture(const CacheFolder& cache, const std::filesystem::path& photo, std::uint64_t mtime_ms,
                                   std::uint32_t longest_side, const vt_photo_core::Image* image,
                                   vt_photo_core::CacheReuse reuse = vt_photo_core::CacheReuse::existing);

}  // namespace marlowen
