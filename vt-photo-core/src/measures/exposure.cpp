/*
 * Turns an image into exposure figures: histogram shares for the whole frame, a comparison of a
 * rectangle with the rest of the frame, and the shape and size of burnt-out areas. Each measure
 * first checks that the buffer holds as many values as the dimensions claim, then works on a copy
 * fitted to a common working size, so thresholds and pixel distances keep one scale. Luma callers
 * can pass the full image, or build the reduced copy once with `exposure_luma` and hand it to
 * several measures. The colour path reduces first, converts to 8-bit RGB, classifies pixels, then
 * grows regions and measures their surroundings.
 */
#include "vt_photo_core/measures/exposure.hpp"

#include "vt_photo_core/image/resize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vt_photo_core {
namespace {

// Pixel distances and area limits further down, such as the 3-pixel ring and the glint limits, are
// relative to this size, so changing it shifts their meaning and the results.
constexpr std::uint32_t working_side = 512;

// The luma image reduced to at most 512 pixels on its longer side; `image` points at the input
// itself when it is small enough.
struct WorkingLuma {
    // After `reduce` this may point at the `reduced` member of the same object, so the struct must
    // not be copied or moved from then on, and the input must outlive it.
    const LumaImage* image = nullptr;
    LumaImage reduced;
};

bool holds_pixels(const LumaImage& luma) {
    // The product is taken in 64 bits because 65536 × 65536 would wrap to 0 in 32 bits and let a
    // short buffer pass. A longer buffer is accepted.
    return luma.width != 0 && luma.height != 0 && luma.pixels.size() >= std::uint64_t{luma.width} * luma.height;
}

void reduce(const LumaImage& luma, WorkingLuma& out) {
    // Set before anything can return early, so `image` is valid on every path.
    out.image = &luma;
    const FittedSize size = fit_within(luma.width, luma.height, working_side);
    if (!size.resized) return;
    Result<LumaImage> reduced = resize(luma, size.width, size.height);
    if (!reduced) return;  // cannot happen for an image holding pixels
    out.reduced = std::move(*reduced);
    out.image = &out.reduced;
}

// The lowest level whose cumulative count reaches k, divided by 255; 1 when none does.
double level_reaching(const std::array<std::uint64_t, 256>& histogram, double k) {
    std::uint64_t running = 0;
    for (std::size_t level = 0; level < 256; ++level) {
        running += histogram[level];
        // With one pixel each at levels 10, 20, 30 and 40, the median asks for k = 2 and gets 20 /
        // 255, the lower of the two middle levels; the 99th percentile asks for k = 4 and gets 40
        // / 255.
        if (static_cast<double>(running) >= k) return static_cast<double>(level) / 255.0;
    }
    return 1.0;
}

bool holds_samples(const Image& image) {
    const unsigned bytes = bytes_per_sample(image.layout);
    // The variant alternative must match the layout's sample width: index 0 for one byte, 1 for
    // two, 2 for any other. The size is compared only once the type agrees.
    const std::size_t index = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    if (image.samples.index() != index) return false;
    const std::size_t size = std::visit([](const auto& v) { return v.size(); }, image.samples);
    return size >= image.sample_count();
}

// Shares of the 256-level histogram of the reduced copy (n pixels): clipped highlights (≥ 250),
// clipped shadows (≤ 5), bright (≥ 154); mean level / 255; entropy −Σ p log₂ p; median and 99th
// percentile as the lowest level whose cumulative count reaches ⌈q · n⌉.
LumaStats histogram_stats_of(const LumaImage& image) {
    LumaStats stats;
    // Must not be zero, as the shares and the mean divide by it; callers check `holds_pixels`
    // first.
    const std::size_t n = std::size_t{image.width} * image.height;

    std::array<std::uint64_t, 256> histogram{};
    for (std::size_t i = 0; i < n; ++i) ++histogram[image.pixels[i]];
    std::uint64_t sum = 0;
    std::uint64_t highlights = 0, shadows = 0, bright = 0;
    double entropy = 0;
    const double count = static_cast<double>(n);
    for (std::size_t level = 0; level < 256; ++level) {
        const std::uint64_t c = histogram[level];
        sum += c * level;
        if (level >= 250) highlights += c;
        if (level <= 5) shadows += c;
        // The bands overlap: a pixel at level 252 counts as both bright and a clipped highlight.
        if (level >= 154) bright += c;
        // An empty level would give 0 · log₂ 0, which is NaN and would spoil the whole sum. Two
        // equally filled levels give an entropy of 1 bit, a single level gives 0, and 256 equal
        // levels give 8.
        if (c != 0) {
            const double p = static_cast<double>(c) / count;
            entropy -= p * std::log2(p);
        }
    }
    stats.highlight_clip = static_cast<double>(highlights) / count;
    stats.shadow_clip = static_cast<double>(shadows) / count;
    stats.mean = static_cast<double>(sum) / count / 255.0;
    stats.entropy = entropy;
    stats.median = level_reaching(histogram, std::ceil(0.5 * count));
    stats.p99 = level_reaching(histogram, std::ceil(0.99 * count));
    stats.bright_share = static_cast<double>(bright) / count;
    return stats;
}

// The rectangle is mapped into the reduced copy (W′ × H′ of W × H):
//   x0 = min(floor(x W′ / W), W′ − 1), x1 = floor((x + width) W′ / W), at most W′ and at least
//   x0 + 1 (rows alike); it must keep 2 columns and 2 rows and leave some background.
std::optional<SubjectExposure> subject_exposure_of(const LumaImage& image, std::uint32_t full_width,
                                                   std::uint32_t full_height, const PixelRect& rect) {
    const std::uint64_t w = image.width;
    const std::uint64_t h = image.height;

    // Halving 1024 columns to 512, a start of 101 with length 3 maps to columns 50 and 51, which
    // is just enough; length 1 maps to column 50 alone and is rejected below. A start at or past
    // the full width lands on the last column only, and is rejected too. `reduced` and `full` must
    // be non-zero.
    const auto map = [](std::uint64_t start, std::uint64_t length, std::uint64_t reduced, std::uint64_t full) {
        const std::uint64_t first = std::min(start * reduced / full, reduced - 1);
        std::uint64_t last = (start + length) * reduced / full;
        last = last > first ? std::min(last, reduced) : first + 1;
        return std::pair{first, last};
    };
    const auto [x0, x1] = map(rect.x, rect.width, w, full_width);
    const auto [y0, y1] = map(rect.y, rect.height, h, full_height);
    if (x1 - x0 < 2 || y1 - y0 < 2) return std::nullopt;
    const std::uint64_t s = (x1 - x0) * (y1 - y0);
    const std::uint64_t total_pixels = w * h;
    // The mapped ends never pass the image, so this cannot wrap; it is 0 when the rectangle covers
    // the whole frame, and the background mean would then divide by zero.
    if (total_pixels - s < 1) return std::nullopt;

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < total_pixels; ++i) total += image.pixels[i];
    std::uint64_t inside = 0, dark = 0, clipped = 0, bright = 0;
    for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = image.pixels.data() + y * w;
        for (std::uint64_t x = x0; x < x1; ++x) {
            const std::uint8_t v = row[x];
            inside += v;
            dark += v < 6;
            clipped += v >= 250;
            bright += v >= 190;
        }
    }
    SubjectExposure e;
    const double subject = static_cast<double>(s);
    e.subject_mean = static_cast<double>(inside) / subject / 255.0;
    e.background_mean = static_cast<double>(total - inside) / static_cast<double>(total_pixels - s) / 255.0;
    // Positive when the background is brighter. The 4-level offset keeps the ratio finite for
    // black areas and damps it for dark ones: background level 60 against subject level 4 gives
    // log₂(64 / 8) = 3.
    e.ev_gap = std::log2((e.background_mean + 4.0 / 255.0) / (e.subject_mean + 4.0 / 255.0));
    e.dark_share = static_cast<double>(dark) / subject;
    e.clipped_share = static_cast<double>(clipped) / subject;
    e.bright_share = static_cast<double>(bright) / subject;
    e.area_share = subject / static_cast<double>(total_pixels);
    return e;
}

}  // namespace

LumaStats luma_histogram_stats(const LumaImage& luma) {
    if (!holds_pixels(luma)) return {};
    WorkingLuma working;
    reduce(luma, working);
    return histogram_stats_of(*working.image);
}

// Takes a copy already reduced by `exposure_luma`, so nothing is resized again and the result
// equals that of the full-image overload.
LumaStats luma_histogram_stats(const ExposureLuma& working) {
    if (!holds_pixels(working.reduced)) return {};
    return histogram_stats_of(working.reduced);
}

std::optional<SubjectExposure> subject_exposure(const LumaImage& luma, const PixelRect& rect) {
    if (!holds_pixels(luma) || rect.width == 0 || rect.height == 0) return std::nullopt;
    WorkingLuma working;
    reduce(luma, working);
    return subject_exposure_of(*working.image, luma.width, luma.height, rect);
}

// The rectangle is still in full-image coordinates; `full_width` and `full_height` carry the scale
// and must be non-zero, since the mapping divides by them.
std::optional<SubjectExposure> subject_exposure(const ExposureLuma& working, const PixelRect& rect) {
    if (!holds_pixels(working.reduced) || rect.width == 0 || rect.height == 0) return std::nullopt;
    return subject_exposure_of(working.reduced, working.full_width, working.full_height, rect);
}

ExposureLuma exposure_luma(const LumaImage& luma) {
    ExposureLuma out;
    if (!holds_pixels(luma)) return out;
    out.full_width = luma.width;
    out.full_height = luma.height;
    WorkingLuma working;
    reduce(luma, working);
    // Without a resize the pixels still belong to the caller, so they are copied, and only the
    // first width × height of them; a resized copy is local and can be moved out.
    if (working.image == &luma)
        out.reduced = LumaImage{luma.width,
                                luma.height,
                                {luma.pixels.begin(), luma.pixels.begin() + std::ptrdiff_t{luma.width} * luma.height}};
    else
        out.reduced = std::move(working.reduced);
    return out;
}

// On the reduced copy in 8-bit RGB: blown (min channel ≥ 250), clipped (else max ≥ 250), near
// white (else min ≥ 235). Blown pixels form eight-connected regions; a region's ring is every
// non-blown pixel inside the image border within 3 pixels (7 × 7 square) of one of its boundary
// pixels, and its edge gradient the mean |∇L| over the ring, with central differences halved.
// Regions with fill > 0.6, area share < 0.0005 and edge gradient > 8 (glints) stay out of
// `blown_area`.
ClippingStats highlight_clipping(const Image& image) {
    ClippingStats stats;
    if (image.width == 0 || image.height == 0 || !holds_samples(image)) return stats;

    RgbImage rgb;
    const FittedSize size = fit_within(image.width, image.height, working_side);
    if (size.resized) {
        Result<Image> reduced = resize(image, size.width, size.height);
        if (!reduced) return stats;  // cannot happen for an image holding its samples
        rgb = to_rgb8(*reduced);
    } else {
        rgb = to_rgb8(image);
    }

    const std::size_t w = rgb.width;
    const std::size_t h = rgb.height;
    const std::size_t n = w * h;
    std::vector<std::uint8_t> luma(n);
    std::vector<std::uint8_t> blown(n);
    std::uint64_t blown_count = 0, clipped_count = 0, near_white_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
        // The weights add up to 1, so a grey pixel keeps its level. This luma serves only the ring
        // gradients; the classes below look at the channels.
        const double l = std::round(0.2126 * r + 0.7152 * g + 0.0722 * b);
        luma[i] = static_cast<std::uint8_t>(std::clamp(l, 0.0, 255.0));
        const std::uint8_t lo = std::min({r, g, b});
        const std::uint8_t hi = std::max({r, g, b});
        // The order makes the classes exclusive: (255, 252, 251) is blown, (255, 200, 240)
        // clipped, (240, 236, 245) near white.
        if (lo >= 250) {
            blown[i] = 1;
            ++blown_count;
        } else if (hi >= 250) {
            ++clipped_count;
        } else if (lo >= 235) {
            ++near_white_count;
        }
    }
    const double count = static_cast<double>(n);
    stats.blown = static_cast<double>(blown_count) / count;
    stats.clipped = static_cast<double>(clipped_count) / count;
    stats.near_white = static_cast<double>(near_white_count) / count;
    if (blown_count == 0) return stats;

    // Regions by flood fill with an explicit stack; each region's pixels are contiguous in `members`.
    std::vector<std::int32_t> region_of(n, -1);
    std::vector<std::uint32_t> members;
    // Each blown pixel enters `members` exactly once, so this capacity is enough for all regions
    // together.
    members.reserve(static_cast<std::size_t>(blown_count));
    std::vector<std::uint32_t> stack;
    // `ring_mark[p]` is the last region whose ring took pixel p, so that a region counts it once.
    std::vector<std::int32_t> ring_mark(n, -1);
    // Coordinates are signed so that a neighbour at −1 fails the bounds test, which must come
    // before the lookup. Anything outside the image counts as not blown.
    const auto is_blown = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        return x >= 0 && y >= 0 && x < static_cast<std::ptrdiff_t>(w) && y < static_cast<std::ptrdiff_t>(h) &&
               blown[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] != 0;
    };

    for (std::size_t start = 0; start < n; ++start) {
        if (!blown[start] || region_of[start] >= 0) continue;
        // The id is the index the region will have in `stats.regions`, so each fill must end with
        // exactly one push_back.
        const auto id = static_cast<std::int32_t>(stats.regions.size());
        const std::size_t first_member = members.size();
        std::size_t min_x = w, max_x = 0, min_y = h, max_y = 0;
        region_of[start] = id;
        stack.push_back(static_cast<std::uint32_t>(start));
        while (!stack.empty()) {
            const std::uint32_t p = stack.back();
            stack.pop_back();
            members.push_back(p);
            const std::size_t x = p % w;
            const std::size_t y = p / w;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            for (std::ptrdiff_t dy = -1; dy <= 1; ++dy)
                for (std::ptrdiff_t dx = -1; dx <= 1; ++dx) {
                    const std::ptrdiff_t nx = static_cast<std::ptrdiff_t>(x) + dx;
                    const std::ptrdiff_t ny = static_cast<std::ptrdiff_t>(y) + dy;
                    if (!is_blown(nx, ny)) continue;
                    const std::size_t q = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
                    if (region_of[q] >= 0) continue;
                    // Labelled when pushed, not when popped; otherwise several neighbours could
                    // push the same pixel and it would be counted more than once.
                    region_of[q] = id;
                    stack.push_back(static_cast<std::uint32_t>(q));
                }
        }

        double gradient_sum = 0;
        std::uint64_t ring = 0;
        for (std::size_t m = first_member; m < members.size(); ++m) {
            const auto x = static_cast<std::ptrdiff_t>(members[m] % w);
            const auto y = static_cast<std::ptrdiff_t>(members[m] / w);
            // Only pixels with a non-blown side neighbour spread the ring; blown pixels on the
            // image border qualify as well.
            if (is_blown(x - 1, y) && is_blown(x + 1, y) && is_blown(x, y - 1) && is_blown(x, y + 1)) continue;
            // The ring stays one pixel inside the border because the central differences read q ±
            // 1 and q ± w. In an image under 3 pixels wide or high the range is empty, and signed
            // arithmetic keeps the upper limit from wrapping.
            const std::ptrdiff_t x_from = std::max<std::ptrdiff_t>(1, x - 3);
            const std::ptrdiff_t x_to = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(w) - 2, x + 3);
            const std::ptrdiff_t y_from = std::max<std::ptrdiff_t>(1, y - 3);
            const std::ptrdiff_t y_to = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(h) - 2, y + 3);
            for (std::ptrdiff_t ry = y_from; ry <= y_to; ++ry)
                for (std::ptrdiff_t rx = x_from; rx <= x_to; ++rx) {
                    const std::size_t q = static_cast<std::size_t>(ry) * w + static_cast<std::size_t>(rx);
                    // A pixel near two regions counts in both rings. Overwriting the mark is fine
                    // because one ring is finished before the next begins.
                    if (blown[q] || ring_mark[q] == id) continue;
                    ring_mark[q] = id;
                    // Neighbours at 250 and 230 with equal rows above and below give gx = ±10 and
                    // a gradient of 10. The neighbours may be blown themselves, so the step at the
                    // region's edge is included.
                    const double gx = (int{luma[q + 1]} - int{luma[q - 1]}) / 2.0;
                    const double gy = (int{luma[q + w]} - int{luma[q - w]}) / 2.0;
                    gradient_sum += std::sqrt(gx * gx + gy * gy);
                    ++ring;
                }
        }

        const double pixels = static_cast<double>(members.size() - first_member);
        BlownRegion region;
        region.area_share = pixels / count;
        // Share of the bounding box that is covered: a solid 3 × 3 block gives 1, a diagonal line
        // of 10 pixels gives 10 / 100 = 0.1.
        region.fill = pixels / (static_cast<double>(max_x - min_x + 1) * static_cast<double>(max_y - min_y + 1));
        // The ring is empty when no non-blown pixel off the border is in reach, as in a fully
        // blown image; the gradient is then 0, so the region cannot pass as a glint.
        region.edge_gradient = ring == 0 ? 0.0 : gradient_sum / static_cast<double>(ring);
        stats.regions.push_back(region);
    }

    for (const BlownRegion& region : stats.regions) {
        // All three conditions must hold. On a 512 × 384 copy the area limit is about 98 pixels.
        // Glints still appear in `regions` and compete for `largest_region`.
        const bool glint = region.fill > 0.6 && region.area_share < 0.0005 && region.edge_gradient > 8;
        if (!glint) stats.blown_area += region.area_share;
        stats.largest_region = std::max(stats.largest_region, region.area_share);
    }
    return stats;
}

}  // namespace vt_photo_core
