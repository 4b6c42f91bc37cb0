// The loupe's preview and the side drawer's histogram of one photograph, both served from the
// `thumbnails` cache folder. `build_preview` answers the path of a 1,600-pixel JPEG, made once per
// photo and modification time; `build_histogram` reads back the 320-pixel thumbnail the scan
// wrote (making it first when the scan has not come to the photo yet) and counts its levels.
// Both block: the commands run them on the blocking pool.
//
//   Result<std::string> shown = build_preview(cache / "thumbnails", photo);
//   Result<Histogram> levels = build_histogram(cache / "thumbnails", photo);
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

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

// The path (as text) of the photo's 1,600-pixel preview, made when missing.
Result<std::string> build_preview(const std::filesystem::path& thumbnails, const std::filesystem::path& photo);

// The histograms of the photo's 320-pixel thumbnail, made when missing.
Result<Histogram> build_histogram(const std::filesystem::path& thumbnails, const std::filesystem::path& photo);

}  // namespace marlowen
