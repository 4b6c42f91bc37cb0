/*
 * Marks the sharpest pixels of an image and keeps the overlay as a PNG named by source,
 * modification time and threshold step. `build_focus_peak` settles the name first and computes
 * only when no such file exists; then `focus_peak_overlay` decodes the source and `focus_peak_of`
 * makes two passes, one measuring gradients and one painting those that reach the threshold.
 * Between the passes `focus_peak_reference` turns the gradients into the scale they are judged by.
 */
#include "frames/focus_peak.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/image/encode.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// Also the divisor that turns a step back into a threshold, so step 7 stands for 0.35.
constexpr std::uint32_t max_step = 20;
constexpr float reference_floor = 0.5f;
constexpr std::uint8_t paint[4] = {255, 32, 32, 255};

}  // namespace

std::uint32_t focus_peak_step(float threshold) {
    // A NaN survives the clamp and the product and saturates to 0, which becomes 1.
    const float clamped = std::clamp(threshold, 0.0f, 1.0f);
    // 0.33 · 20 = 6.6 and 0.37 · 20 = 7.4 both round to 7 and so share one overlay file.
    const std::uint32_t step = core::saturate_u32(std::round(clamped * static_cast<float>(max_step)));
    return std::clamp<std::uint32_t>(step, 1, max_step);
}

float focus_peak_reference(std::span<float> magnitudes) {
    if (magnitudes.empty()) return 0;
    const std::size_t last = magnitudes.size() - 1;
    const float position = std::round(static_cast<float>(last) * 0.99f);
    const std::size_t k = std::min<std::size_t>(last, core::saturate_u64(position));
    // Puts the k-th smallest value at k without a full sort. With 101 values k is 99, the second
    // largest; with 4 it is round(2.97) = 3, the largest.
    std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<std::ptrdiff_t>(k), magnitudes.end());
    return magnitudes[k];
}

core::Image focus_peak_of(const core::Image& image, float t) {
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    core::Image overlay = core::Image::make(width, height, core::PixelLayout::rgba8);
    // Without inner pixels there is nothing to measure, and the unsigned `width - 2` below would
    // wrap for a width below 2.
    if (width <= 2 || height <= 2) return overlay;

    const core::LumaImage luma = core::to_luma8(image);
    std::vector<float> level(luma.pixels.size());
    for (std::size_t index = 0; index < level.size(); ++index) level[index] = luma.pixels[index] / 255.0f;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return level[std::size_t{y} * width + x]; };

    // Sobel on every inner pixel, row by row.
    std::vector<float> magnitude;
    magnitude.reserve(std::size_t{width - 2} * (height - 2));
    for (std::uint32_t y = 1; y + 1 < height; ++y) {
        for (std::uint32_t x = 1; x + 1 < width; ++x) {
            // Right column minus left, the middle row counting double. A full black-to-white
            // vertical edge gives 1 + 2 + 1 = 4; `gy` does the same for the rows below and above.
            const float gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                             (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
            const float gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                             (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
            magnitude.push_back(std::sqrt(gx * gx + gy * gy));
        }
    }

    // The reference search reorders its input, so it gets a copy; `magnitude` must stay in row
    // order for the painting pass.
    std::vector<float> ordered = magnitude;
    const float reference = std::max(focus_peak_reference(ordered), reference_floor);
    const float threshold = std::clamp(t, 0.0f, 1.0f);
    auto pixels = overlay.u8();
    std::size_t index = 0;
    for (std::uint32_t y = 1; y + 1 < height; ++y) {
        // `index` advances for skipped pixels too and follows the order of the first pass, which
        // keeps each magnitude with its pixel.
        for (std::uint32_t x = 1; x + 1 < width; ++x, ++index) {
            // The cap at 1 lets a threshold of 1 still paint every pixel at or above the
            // reference. An edge of 10 levels measures 4 · 10 / 255 = 0.157, and over 0.5 that is
            // 0.314: painted at 0.3, not at 0.35.
            if (std::min(magnitude[index] / reference, 1.0f) < threshold) continue;
            std::copy(paint, paint + 4, pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + x) * 4));
        }
    }
    return overlay;
}

Result<core::Image> focus_peak_overlay(const std::filesystem::path& source, float t) {
    const core::DecodedPhoto decoded = VT_TRY(core::decode_codec(source));
    return focus_peak_of(decoded.image, t);
}

Result<std::string> build_focus_peak(const std::filesystem::path& peak_folder, const std::string& source,
                                     float threshold) {
    const std::filesystem::path source_path(source);
    // "{source}: {the system's text}", even when an overlay of this source is cached.
    const core::platform::FileStat stat = VT_TRY(core::platform::stat_file(source_path));
    const std::uint64_t mtime_ms = cache_mtime_ms(stat.mtime_ms);
    const std::uint32_t step = focus_peak_step(threshold);
    const std::filesystem::path target = overlay_cache_path(peak_folder, source_path, mtime_ms, step);
    if (cache_entry_exists(target)) return core::path_text(target);

    // Computed from the step, not the caller's threshold, so the file's content depends only on
    // what its name records. Coming before the folder is made, a source that cannot be decoded
    // leaves no folder behind.
    const core::Image overlay = VT_TRY(focus_peak_overlay(source_path, static_cast<float>(step) / max_step));
    std::error_code error;
    std::filesystem::create_directories(peak_folder, error);
    if (error) return core::Error(core::errno_text(error.value()));
    const std::string png = VT_TRY(core::encode_png(overlay));
    VT_TRY(core::write_atomically(target, png));
    return core::path_text(target);
}

}  // namespace marlowen
