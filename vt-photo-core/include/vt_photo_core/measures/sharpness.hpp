// How sharp a photograph, or a region of it, is.
//
//   Sharpness whole = measure_sharpness(luma);                    // the whole frame
//   Sharpness eyes = measure_sharpness(luma, PixelRect{x, y, w, h});
//   if (whole.edge_width && *whole.edge_width > 4) ...           // soft edges, in full-size pixels
//
// Two views of sharpness: the median width of the strong edges along every row and column, at
// full resolution; and the gradient energy of the best tiles of a copy reduced to at most 1024
// pixels on its longer side, less a floor for the image noise. Pure functions: no state, no
// failure.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vt_photo_core {

struct Sharpness {
    // Median width in pixels of the strong edges (a whole number, 1 to 80); absent for an image
    // under 5 pixels on a side or with fewer than 24 such edges.
    std::optional<double> edge_width;
    // ln(1 + peak energy less the noise floor).
    double score = 0;
    // Mean of the four largest tile mean energies (Sobel gx² + gy² on 8-bit levels).
    double peak = 0;
    // Estimated standard deviation of the noise, in 8-bit levels.
    double noise = 0;
    // Share of the tiles whose mean energy reaches half the peak.
    double coverage = 0;

    bool operator==(const Sharpness&) const = default;
};

// Measures the whole image, or the region clamped into it when the region has a non-zero width
// and height.
Sharpness measure_sharpness(const LumaImage& luma, const std::optional<PixelRect>& region = std::nullopt);

// The median edge width of an image at its own resolution (rows, then columns).
std::optional<double> edge_width_stats(const LumaImage& image);

// How many edges of each width (1 to 80) the rows and columns of an image hold: the counts whose
// median `edge_width_stats` takes.
std::array<std::uint64_t, 81> edge_width_histogram(const LumaImage& image);

// Appends the widths of the edges found along one profile of levels.
void edge_widths_1d(std::span<const std::uint8_t> profile, std::vector<double>& widths);

// The mean energy of each tile holding pixels, in row-major tile order; empty tiles are left out.
std::vector<double> tile_means(std::span<const std::uint64_t> sums, std::span<const std::uint64_t> counts);

// The element at index round(q · (n − 1)) (half away from zero, capped at n − 1) of an ascending
// sorted copy; 0 for an empty list.
double percentile(std::span<const double> values, double q);
// The element at index round((n − 1) / 2): the upper middle value for an even count.
double sharpness_median(std::span<const double> values);

}  // namespace vt_photo_core
