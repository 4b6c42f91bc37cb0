// Focus peaking: an overlay the size of an image, transparent except on the pixels of strongest
// local contrast, which are painted solid red. The loupe lays it over a frame's 1,600-pixel
// preview and the face cards over a face crop. Overlays are PNG files in the cache folder `peak`,
// one per source path text, modification time and threshold step; one that exists is answered
// without computing anything.
//
//   Result<std::string> overlay = build_focus_peak(cache / "peak", preview_text, 0.35f);  // ..._t07.png
//
// The overlay: the source's 8-bit luma scaled to 0..1, the Sobel gradient magnitude of every inner
// pixel, the 99th percentile of those magnitudes as the reference (never below 0.5, so a flat or
// low-contrast image paints little or nothing), and every inner pixel whose magnitude reaches the
// threshold's share of the reference painted (255, 32, 32, 255). The outermost rows and columns
// are never painted.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace marlowen {

using vt_photo_core::Result;

// The threshold as a step of 0.05: the threshold clamped to 0..1, times 20 in single precision,
// rounded with halves away from zero; 0 (and a threshold that is not a number) becomes 1, at most 20.
std::uint32_t focus_peak_step(float threshold);

// The reference of the magnitudes: the value at position round((n − 1) · 0.99), capped at n − 1,
// of their ascending order, found by selection; 0 for none. The magnitudes are reordered.
float focus_peak_reference(std::span<float> magnitudes);

// The overlay of a decoded image (8-bit RGBA, the image's size) for threshold t.
vt_photo_core::Image focus_peak_of(const vt_photo_core::Image& image, float t);

// The overlay of an image file, decoded by the decoder its extension names (a RAW extension names
// none and is refused); the decoder's error otherwise.
Result<vt_photo_core::Image> focus_peak_overlay(const std::filesystem::path& source, float t);

// The overlay file's path as text: an existing one as it is, else built and written.
Result<std::string> build_focus_peak(const std::filesystem::path& peak_folder, const std::string& source,
                                     float threshold);

}  // namespace marlowen
