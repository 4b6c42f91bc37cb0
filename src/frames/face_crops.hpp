// Face crops: for each of the first 24 faces of a photo, a square JPEG of at most 160 pixels
// around the face, cut from the image the scan has already decoded. The side drawer's face cards
// show them, and focus peaking can be laid over them. A crop is named in the thumbnails folder by
// the photo's path, its modification time and the face's position; an existing file is used as it
// is. A crop that cannot be made is only missing: nothing here fails the photo (a crop the cache
// refuses is told to the folder's `refused`, as every cache write is).
//
//   std::vector<std::optional<std::string>> crops =
//       write_face_crops(analysis.faces.faces, CacheFolder{cache / "thumbnails"}, analysis.image, photo, mtime_ms);
#pragma once

#include "frames/cache_writes.hpp"

#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marlowen {

inline constexpr std::size_t max_face_crop_count = 24;
inline constexpr std::uint32_t face_crop_side = 160;

// The square cut around a face box in a width × height image: side U = 2·half with
// half = max(1, min(round(1.45 · longer box side) div 2, width div 2, height div 2)), centred on the
// box's centre and shifted, not cut, to lie inside the frame. None for a box without area, or when
// the image has no room at all.
std::optional<vt_photo_core::PixelRect> face_crop_square(const vt_photo_core::PixelRect& box, std::uint32_t width,
                                                         std::uint32_t height);

// The rectangle (which must lie inside the image) as an image of its own, in the same layout.
vt_photo_core::Image crop_image(const vt_photo_core::Image& image, const vt_photo_core::PixelRect& rect);

// The crop file of one face as text, written when missing or when `reuse` asks to rewrite it
// (quality 75, fitted within 160 pixels); none when the box is empty, the folder cannot be made
// or the JPEG not written.
std::optional<std::string> write_face_crop(const CacheFolder& folder, const vt_photo_core::Image& image,
                                           const std::filesystem::path& photo, std::uint64_t mtime_ms,
                                           std::size_t index, const vt_photo_core::PixelRect& box,
                                           vt_photo_core::CacheReuse reuse = vt_photo_core::CacheReuse::existing);

// The crop texts `write_face_crops` would answer, found without the image: none as soon as one
// crop is missing and would have to be cut.
std::optional<std::vector<std::optional<std::string>>> existing_face_crops(
    const std::vector<vt_photo_core::FaceInfo>& faces, const std::filesystem::path& folder,
    const std::filesystem::path& photo, std::uint64_t mtime_ms);

// One entry for each of the first 24 faces, in their order.
std::vector<std::optional<std::string>> write_face_crops(
    const std::vector<vt_photo_core::FaceInfo>& faces, const CacheFolder& folder, const vt_photo_core::Image& image,
    const std::filesystem::path& photo, std::uint64_t mtime_ms,
    vt_photo_core::CacheReuse reuse = vt_photo_core::CacheReuse::existing);

}  // namespace marlowen
