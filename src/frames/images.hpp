// The loupe's preview and the side drawer's histogram of one photograph, both served from the
// `thumbnails` cache folder. `build_preview` answers the path of a 1,600-pixel JPEG, made once per
// photo and modification time; `build_histogram` reads back the 320-pixel thumbnail the scan
// wrote (making it first when the scan has not come to the photo yet) and counts its levels.
// Both block: the commands run them on the blocking pool.
//
// A cache that will not keep the file (full or read-only) costs no picture: the refusal is told to
// the folder's `refused`, the preview is answered as the JPEG itself in a data URL and the
// histogram is counted on the thumbnail made in memory. Nothing of either is kept; the next
// request makes them again.
//
//   Result<std::string> shown = build_preview(CacheFolder{cache / "thumbnails", refused}, photo);
//   Result<Histogram> levels = build_histogram(CacheFolder{cache / "thumbnails", refused}, photo);
#pragma once

#include "frames/cache_writes.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace marlowen {

using vt_photo_core::Result;

// Four histograms of 256 levels, each divided by its own largest count (so its top is 1; all 0
// only for an image without pixels).
struct Histogram {
    std::array<float, 256> r{};
    std::array<float, 256> g{};
    std::array<float, 256> b{};
    std::array<float, 256> luma{};
};

// The luma level of one pixel: round(0.114·B + (0.587·G + 0.299·R)) in single precision, in that
// order of operations, halves away from zero, at most 255.
std::uint8_t histogram_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// One pass over the pixels, then each table scaled by its own largest count.
Histogram histogram_of(const vt_photo_core::RgbImage& image);

// How a preview the cache would not keep is answered: this prefix, then the JPEG in base64.
inline constexpr std::string_view unkept_preview_prefix = "data:image/jpeg;base64,";

// The standard base64 of the bytes (RFC 4648, with padding).
std::string base64_text(std::string_view bytes);

// The path (as text) of the photo's 1,600-pixel preview, made when missing; when the cache
// refuses it, the preview itself as a data URL (`unkept_preview_prefix`).
Result<std::string> build_preview(const CacheFolder& thumbnails, const std::filesystem::path& photo);

// The histograms of the photo's 320-pixel thumbnail, made when missing (and counted in memory
// when the cache refuses it).
Result<Histogram> build_histogram(const CacheFolder& thumbnails, const std::filesystem::path& photo);

}  // namespace marlowen
