// How a photograph is exposed: its luma histogram, how its subject is lit against the rest of the
// frame, and which highlights are blown.
//
//   LumaStats stats = luma_histogram_stats(luma);
//   std::optional<SubjectExposure> subject = subject_exposure(luma, rect);
//   ClippingStats clipping = highlight_clipping(photo.image);   // any pixel layout
//
// Each measure works on a copy reduced to at most 512 pixels on its longer side; every share is a
// fraction of that copy's pixels and every brightness an 8-bit level divided by 255. Pure
// functions: no state, no failure.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <optional>
#include <vector>

namespace vt_photo_core {

struct LumaStats {
    double highlight_clip = 0;  // share at level 250 or more
    double shadow_clip = 0;     // share at level 5 or less
    double mean = 0;
    double entropy = 0;       // bits, 0 to 8
    double median = 0;        // lowest level whose cumulative count reaches ⌈0.5 · n⌉
    double p99 = 0;           // the same with ⌈0.99 · n⌉
    double bright_share = 0;  // share at level 154 or more

    bool operator==(const LumaStats&) const = default;
};

struct SubjectExposure {
    double subject_mean = 0;
    double background_mean = 0;
    // log₂((background + 4/255) / (subject + 4/255)): positive for a subject darker than its
    // surroundings.
    double ev_gap = 0;
    double dark_share = 0;     // of the subject, at level 5 or less
    double clipped_share = 0;  // of the subject, at level 250 or more
    double bright_share = 0;   // of the subject, at level 190 or more
    double area_share = 0;     // the subject's share of the frame

    bool operator==(const SubjectExposure&) const = default;
};

// A connected (eight-neighbour) area of blown pixels.
struct BlownRegion {
    double area_share = 0;
    double fill = 0;  // pixels over the area of the bounding box
    // Mean luma gradient magnitude (levels per pixel) over the non-blown pixels around the region.
    double edge_gradient = 0;

    bool operator==(const BlownRegion&) const = default;
};

struct ClippingStats {
    double blown = 0;       // all three channels at 250 or more
    double clipped = 0;     // some channel at 250 or more, some below
    double near_white = 0;  // all three channels from 235 to 249
    // Area of the blown regions, small compact hard-edged ones (specular glints) left out.
    double blown_area = 0;
    double largest_region = 0;
    // Every blown region, in the raster order of its first pixel.
    std::vector<BlownRegion> regions;

    bool operator==(const ClippingStats&) const = default;
};

LumaStats luma_histogram_stats(const LumaImage& luma);

// The exposure of the rectangle (in the luma image's pixels) against the rest; absent for an empty
// image or rectangle, a rectangle under 2 pixels on a side of the reduced copy, or one leaving no
// background.
std::optional<SubjectExposure> subject_exposure(const LumaImage& luma, const PixelRect& rect);

// The reduced copy the two luma measures above work on, made once for both:
//   ExposureLuma working = exposure_luma(luma);
//   luma_histogram_stats(working) == luma_histogram_stats(luma);
//   subject_exposure(working, rect) == subject_exposure(luma, rect);
struct ExposureLuma {
    LumaImage reduced;             // at most 512 pixels on its longer side; empty for an empty image
    std::uint32_t full_width = 0;  // the image it was made from
    std::uint32_t full_height = 0;
};
ExposureLuma exposure_luma(const LumaImage& luma);
LumaStats luma_histogram_stats(const ExposureLuma& working);
std::optional<SubjectExposure> subject_exposure(const ExposureLuma& working, const PixelRect& rect);

ClippingStats highlight_clipping(const Image& image);

}  // namespace vt_photo_core
