#include "vt_photo_core/measures/sharpness.hpp"

#include "bytes16.hpp"

#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt_photo_core {
namespace {

constexpr int max_walk = 40;
constexpr int max_width = 2 * max_walk;
constexpr int min_contrast = 40;
constexpr std::size_t min_edges = 24;
constexpr std::uint32_t working_side = 1024;
constexpr int tile_grid = 8;

// Ascending by the IEEE total order, so that a NaN cannot break the sort.
bool total_less(double a, double b) {
    const auto key = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

// round(q · (n − 1)), half away from zero, capped at n − 1; n > 0.
std::size_t quantile_index(std::size_t n, double q) {
    const double at = std::round(q * static_cast<double>(n - 1));
    return std::min<std::size_t>(saturate_cast<std::size_t>(at), n - 1);
}

// The element at `index` of the ascending list that the histogram counts.
template <std::size_t N>
std::size_t histogram_element(const std::array<std::uint64_t, N>& counts, std::uint64_t index) {
    std::uint64_t seen = 0;
    for (std::size_t level = 0; level < N; ++level) {
        seen += counts[level];
        if (seen > index) return level;
    }
    return N - 1;
}

// --- Edge widths ------------------------------------------------------------------------------

// The edge whose steepest point is at i of a profile p (element j at p[j · step], n elements),
// rising when `rising`: walks to both ends while the levels keep changing in the same sense (at
// most 40 pixels each way) and answers the width b − k, or 0 when the edge is dropped (no extent,
// or a contrast under 40 levels).
inline int edge_width_at(const std::uint8_t* p, std::ptrdiff_t step, std::ptrdiff_t i, std::ptrdiff_t n, bool rising) {
    std::ptrdiff_t k = i;
    std::ptrdiff_t b = i;
    const std::ptrdiff_t k_stop = std::max<std::ptrdiff_t>(0, i - max_walk);
    const std::ptrdiff_t b_stop = std::min<std::ptrdiff_t>(n - 1, i + max_walk);
    if (rising) {
        while (k > k_stop && p[(k - 1) * step] < p[k * step]) --k;
        while (b < b_stop && p[(b + 1) * step] > p[b * step]) ++b;
    } else {
        while (k > k_stop && p[(k - 1) * step] > p[k * step]) --k;
        while (b < b_stop && p[(b + 1) * step] < p[b * step]) ++b;
    }
    if (b == k) return 0;
    if (std::abs(int{p[b * step]} - int{p[k * step]}) < min_contrast) return 0;
    return static_cast<int>(b - k);
}

// Whether position i (levels a..e at i − 2 … i + 2) is an edge candidate: a central difference of
// 3 levels or more that is a local maximum (strictly above its left neighbour's, at least its
// right neighbour's).
inline bool is_candidate(int a, int b, int c, int d, int e) {
    const int g = std::abs(d - b);
    return g >= 3 && g > std::abs(c - a) && g >= std::abs(e - c);
}

// Calls sink(width) for every edge along the profile, in order. The plain form of the scan; the
// whole-image scan below finds the same edges sixteen positions at a time.
template <class Sink>
void scan_profile(const std::uint8_t* p, std::ptrdiff_t step, std::ptrdiff_t n, Sink&& sink) {
    if (n < 5) return;
    for (std::ptrdiff_t i = 2; i <= n - 3; ++i) {
        const int a = p[(i - 2) * step], b = p[(i - 1) * step], c = p[i * step], d = p[(i + 1) * step],
                  e = p[(i + 2) * step];
        if (!is_candidate(a, b, c, d, e)) continue;
        if (const int w = edge_width_at(p, step, i, n, d > b)) sink(w);
    }
}

// The candidate test for 16 neighbouring positions at once: byte lanes of 0xff where it passes.
inline Bytes16 candidates16(Bytes16 a, Bytes16 b, Bytes16 c, Bytes16 d, Bytes16 e) {
    const Bytes16 g = absolute_difference(d, b);
    const Bytes16 two = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    return reinterpret_cast<Bytes16>((g > two) & (g > absolute_difference(c, a)) & (g >= absolute_difference(e, c)));
}

// One bit per lane (lane 0 lowest) of a mask of 0x00 and 0xff bytes.
inline std::uint32_t lane_bits(Bytes16 mask) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= std::uint32_t{mask[i] >> 7} << i;
    return bits;
#endif
}

// The largest and smallest lane.
inline std::uint8_t lane_max(Bytes16 v) {
#if defined(__SSE2__)
    __m128i m = reinterpret_cast<__m128i>(v);
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(m));
#else
    std::uint8_t m = v[0];
    for (int i = 1; i < 16; ++i) m = std::max<std::uint8_t>(m, v[i]);
    return m;
#endif
}
inline std::uint8_t lane_min(Bytes16 v) {
#if defined(__SSE2__)
    __m128i m = reinterpret_cast<__m128i>(v);
    m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(m));
#else
    std::uint8_t m = v[0];
    for (int i = 1; i < 16; ++i) m = std::min<std::uint8_t>(m, v[i]);
    return m;
#endif
}

[[maybe_unused]] inline Bytes16 as_bytes(Bytes16 v) { return v; }
template <class Mask>
inline Bytes16 as_bytes(Mask m) {
    return reinterpret_cast<Bytes16>(m);
}

inline bool any_lane(Bytes16 mask) {
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, 16);
    return (halves[0] | halves[1]) != 0;
}

using WidthCounts = std::array<std::uint64_t, max_width + 1>;

// Walks the edges of up to sixteen candidate lanes at once, all lanes stepping together:
// `at(s)` answers the sixteen levels at offset s from the lanes' own positions, along their
// profiles, for −left_limit ≤ s ≤ right_limit. Each lane keeps walking while its levels keep
// falling (to the left of a rising edge) or rising (to its right), as the plain walk does, and
// remembers the level where it stopped; the loop ends when no lane moves. The kept widths are
// counted.
template <class At>
inline void walk_lanes(Bytes16 candidates, int left_limit, int right_limit, At&& at, WidthCounts& counts) {
    const Bytes16 rising = candidates & as_bytes(at(1) > at(-1));
    const Bytes16 falling = candidates & ~rising;
    const Bytes16 centre = at(0);

    Bytes16 left_moves = {}, left_end = centre, active = candidates, current = centre;
    for (int s = 1; s <= left_limit; ++s) {
        const Bytes16 next = at(-s);
        active &= (rising & as_bytes(next < current)) | (falling & as_bytes(next > current));
        if (!any_lane(active)) break;
        left_moves -= active;  // + 1 in the lanes still walking (0xff is −1)
        left_end = (active & next) | (~active & left_end);
        current = next;
    }
    Bytes16 right_moves = {}, right_end = centre;
    active = candidates;
    current = centre;
    for (int s = 1; s <= right_limit; ++s) {
        const Bytes16 next = at(s);
        active &= (rising & as_bytes(next > current)) | (falling & as_bytes(next < current));
        if (!any_lane(active)) break;
        right_moves -= active;
        right_end = (active & next) | (~active & right_end);
        current = next;
    }

    const Bytes16 widths = left_moves + right_moves;
    const Bytes16 contrast_floor = {39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39};
    const Bytes16 zero = {};
    std::uint32_t kept = lane_bits(candidates & as_bytes(widths != zero) &
                                   as_bytes(absolute_difference(left_end, right_end) > contrast_floor));
    while (kept != 0) {
        ++counts[widths[std::countr_zero(kept)]];
        kept &= kept - 1;
    }
}

// Counts the widths of every row (left to right) and every column (top to bottom) of an image:
// the same edges as `scan_profile` on each row and column, found faster, the image always read
// in rows:
// - An edge kept at position i lies within [i − 40, i + 40] and needs a contrast of 40 levels
//   there. Along a row, runs of 64 positions, then of sixteen, whose surroundings stay within a
//   smaller range (flat or merely noisy areas, most of a photograph) are skipped after a few
//   loads; down the columns, the range is kept per column over groups of 16 rows.
// - The candidate test and the walks run on sixteen positions at once: neighbouring positions of
//   a row, or one position of sixteen neighbouring columns.
void count_edge_widths(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, WidthCounts& counts) {
    const std::ptrdiff_t w = width;
    const std::ptrdiff_t h = height;
    const std::ptrdiff_t stride = w;
    const auto count = [&counts](int width_found) { ++counts[static_cast<std::size_t>(width_found)]; };

    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const std::uint8_t* p = data + y * stride;
        const auto scalar_at = [&](std::ptrdiff_t i) {
            if (!is_candidate(p[i - 2], p[i - 1], p[i], p[i + 1], p[i + 2])) return;
            if (const int found = edge_width_at(p, 1, i, w, p[i + 1] > p[i - 1])) count(found);
        };
        std::ptrdiff_t i = 2;
        for (; i < max_walk && i <= w - 3; ++i) scalar_at(i);
        // The window of 64 positions [i − 40, i + 103] first: a flat one skips four groups.
        std::ptrdiff_t coarse_end = i;
        for (; i + 15 + max_walk <= w - 1 && i + 15 <= w - 3; i += 16) {
            if (i >= coarse_end && i + 63 + max_walk <= w - 1) {
                coarse_end = i + 64;
                Bytes16 high = load16(p + i - 40), low = high;
                for (std::ptrdiff_t at = i - 24; at <= i + 88; at += 16) {
                    const Bytes16 v = load16(p + at);
                    high = max16(high, v);
                    low = min16(low, v);
                }
                if (lane_max(high) - lane_min(low) < min_contrast) {
                    i += 48;
                    continue;
                }
            }
            Bytes16 high = load16(p + i - 40), low = high;
            for (const std::ptrdiff_t at : {i - 24, i - 8, i + 8, i + 24, i + 40}) {
                const Bytes16 v = load16(p + at);
                high = max16(high, v);
                low = min16(low, v);
            }
            if (lane_max(high) - lane_min(low) < min_contrast) continue;
            const Bytes16 mask =
                candidates16(load16(p + i - 2), load16(p + i - 1), load16(p + i), load16(p + i + 1), load16(p + i + 2));
            if (!any_lane(mask)) continue;
            walk_lanes(
                mask, max_walk, max_walk, [&](std::ptrdiff_t s) { return load16(p + i + s); }, counts);
        }
        for (; i <= w - 3; ++i) scalar_at(i);
    }

    // Columns. The levels of each column over groups of 16 rows, smallest and largest; positions
    // in rows 16g … 16g + 15 need the contrast within groups g − 3 … g + 3.
    constexpr std::ptrdiff_t group = 16;
    const std::ptrdiff_t groups = (h + group - 1) / group;
    const std::ptrdiff_t padded = (w + 15) / 16 * 16;
    std::vector<std::uint8_t> group_low(static_cast<std::size_t>(groups * padded), 0);
    std::vector<std::uint8_t> group_high(static_cast<std::size_t>(groups * padded), 0);
    for (std::ptrdiff_t g = 0; g < groups; ++g) {
        std::uint8_t* low = group_low.data() + g * padded;
        std::uint8_t* high = group_high.data() + g * padded;
        std::memcpy(low, data + g * group * stride, static_cast<std::size_t>(w));
        std::memcpy(high, low, static_cast<std::size_t>(w));
        for (std::ptrdiff_t y = g * group + 1; y < std::min(h, (g + 1) * group); ++y) {
            const std::uint8_t* row = data + y * stride;
            std::ptrdiff_t x = 0;
            for (; x + 16 <= w; x += 16) {
                const Bytes16 v = load16(row + x);
                const Bytes16 lo = min16(load16(low + x), v);
                const Bytes16 hi = max16(load16(high + x), v);
                std::memcpy(low + x, &lo, 16);
                std::memcpy(high + x, &hi, 16);
            }
            for (; x < w; ++x) {
                low[x] = std::min(low[x], row[x]);
                high[x] = std::max(high[x], row[x]);
            }
        }
    }
    // Per column, 0xff where the window of the current group holds a contrast of 40 or more.
    std::vector<std::uint8_t> live(static_cast<std::size_t>(padded), 0);
    const Bytes16 threshold = {39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39};

    for (std::ptrdiff_t g = 0; g < groups; ++g) {
        const std::ptrdiff_t first_row = std::max<std::ptrdiff_t>(2, g * group);
        const std::ptrdiff_t last_row = std::min(h - 3, (g + 1) * group - 1);
        if (first_row > last_row) continue;
        const std::ptrdiff_t g_from = std::max<std::ptrdiff_t>(0, g - 3);
        const std::ptrdiff_t g_to = std::min(groups - 1, g + 3);
        for (std::ptrdiff_t x = 0; x < padded; x += 16) {
            Bytes16 lo = load16(group_low.data() + g_from * padded + x);
            Bytes16 hi = load16(group_high.data() + g_from * padded + x);
            for (std::ptrdiff_t q = g_from + 1; q <= g_to; ++q) {
                lo = min16(lo, load16(group_low.data() + q * padded + x));
                hi = max16(hi, load16(group_high.data() + q * padded + x));
            }
            const Bytes16 flag = as_bytes(hi - lo > threshold);
            std::memcpy(live.data() + x, &flag, 16);
        }

        for (std::ptrdiff_t i = first_row; i <= last_row; ++i) {
            const std::uint8_t* centre = data + i * stride;
            const int up = static_cast<int>(std::min<std::ptrdiff_t>(max_walk, i));
            const int down = static_cast<int>(std::min<std::ptrdiff_t>(max_walk, h - 1 - i));
            std::ptrdiff_t x = 0;
            for (; x + 16 <= w; x += 16) {
                const Bytes16 flags = load16(live.data() + x);
                if (!any_lane(flags)) continue;
                const std::uint8_t* c = centre + x;
                const Bytes16 mask = candidates16(load16(c - 2 * stride), load16(c - stride), load16(c),
                                                  load16(c + stride), load16(c + 2 * stride)) &
                                     flags;
                if (!any_lane(mask)) continue;
                walk_lanes(
                    mask, up, down, [&](std::ptrdiff_t s) { return load16(c + s * stride); }, counts);
            }
            for (; x < w; ++x) {
                const std::uint8_t* c = centre + x;
                if (!live[static_cast<std::size_t>(x)] ||
                    !is_candidate(c[-2 * stride], c[-stride], c[0], c[stride], c[2 * stride]))
                    continue;
                if (const int found = edge_width_at(data + x, stride, i, h, c[stride] > c[-stride])) count(found);
            }
        }
    }
}

std::optional<double> edge_width_of(const std::uint8_t* data, std::uint32_t width, std::uint32_t height) {
    if (width < 5 || height < 5) return std::nullopt;
    WidthCounts counts{};
    count_edge_widths(data, width, height, counts);
    const std::uint64_t total = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    if (total < min_edges) return std::nullopt;
    // The median rule's index round((n − 1) / 2) is n / 2 in whole numbers.
    return static_cast<double>(histogram_element(counts, total / 2));
}

// --- Tile energy and noise ----------------------------------------------------------------------

struct EnergyAndNoise {
    std::array<std::uint64_t, tile_grid * tile_grid> sums{};
    std::array<std::uint64_t, tile_grid * tile_grid> counts{};
    // Histogram of the Immerkaer responses |a − 2b + c − 2d + 4e − 2f + g − 2h + i| (0 to 2040).
    std::array<std::uint64_t, 2041> noise{};
};

void measure_energy(const LumaImage& image, EnergyAndNoise& out) {
    const std::size_t w = image.width;
    const std::size_t h = image.height;
    std::vector<std::uint8_t> tile_column(w);
    for (std::size_t x = 0; x < w; ++x) tile_column[x] = static_cast<std::uint8_t>(tile_grid * x / w);
    std::array<std::uint64_t, tile_grid> row_sums;
    std::array<std::uint64_t, tile_grid> row_counts;
    for (std::size_t y = 1; y + 1 < h; ++y) {
        const std::uint8_t* above = image.pixels.data() + (y - 1) * w;
        const std::uint8_t* own = above + w;
        const std::uint8_t* below = own + w;
        row_sums.fill(0);
        row_counts.fill(0);
        for (std::size_t x = 1; x + 1 < w; ++x) {
            const int a = above[x - 1], b = above[x], c = above[x + 1];
            const int d = own[x - 1], e = own[x], f = own[x + 1];
            const int g = below[x - 1], hh = below[x], i = below[x + 1];
            const int gx = (c + 2 * f + i) - (a + 2 * d + g);
            const int gy = (g + 2 * hh + i) - (a + 2 * b + c);
            const std::uint8_t t = tile_column[x];
            row_sums[t] += static_cast<std::uint64_t>(gx * gx + gy * gy);
            ++row_counts[t];
            ++out.noise[static_cast<std::size_t>(std::abs(a - 2 * b + c - 2 * d + 4 * e - 2 * f + g - 2 * hh + i))];
        }
        const std::size_t tile_row = tile_grid * y / h;
        for (int t = 0; t < tile_grid; ++t) {
            out.sums[tile_row * tile_grid + t] += row_sums[t];
            out.counts[tile_row * tile_grid + t] += row_counts[t];
        }
    }
}

}  // namespace

void edge_widths_1d(std::span<const std::uint8_t> profile, std::vector<double>& widths) {
    scan_profile(profile.data(), 1, static_cast<std::ptrdiff_t>(profile.size()),
                 [&widths](int w) { widths.push_back(static_cast<double>(w)); });
}

std::array<std::uint64_t, 81> edge_width_histogram(const LumaImage& image) {
    WidthCounts counts{};
    if (image.width >= 5 && image.height >= 5 && image.pixels.size() >= std::uint64_t{image.width} * image.height)
        count_edge_widths(image.pixels.data(), image.width, image.height, counts);
    return counts;
}

std::optional<double> edge_width_stats(const LumaImage& image) {
    if (image.pixels.size() < std::uint64_t{image.width} * image.height) return std::nullopt;
    return edge_width_of(image.pixels.data(), image.width, image.height);
}

std::vector<double> tile_means(std::span<const std::uint64_t> sums, std::span<const std::uint64_t> counts) {
    std::vector<double> means;
    const std::size_t n = std::min(sums.size(), counts.size());
    for (std::size_t t = 0; t < n; ++t)
        if (counts[t] != 0) means.push_back(static_cast<double>(sums[t]) / static_cast<double>(counts[t]));
    return means;
}

double percentile(std::span<const double> values, double q) {
    if (values.empty()) return 0;
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end(), total_less);
    return sorted[quantile_index(sorted.size(), q)];
}

double sharpness_median(std::span<const double> values) { return percentile(values, 0.5); }

// Sharpness of the whole luma image or of a region of it:
//   edge_width  median width of the strong edges at full resolution;
//   peak        mean of the four best tile mean energies gx² + gy² (Sobel) on a copy of at most
//               1024 pixels on its longer side, over an 8 × 8 grid of tiles;
//   noise       1.4826 · median |Immerkaer response| / 6;
//   score       ln(1 + max(0, peak − min(peak / 2, 24 · noise²)));
//   coverage    share of the tiles whose mean energy reaches peak / 2.
Sharpness measure_sharpness(const LumaImage& luma, const std::optional<PixelRect>& region) {
    Sharpness result;
    if (luma.pixels.size() < std::uint64_t{luma.width} * luma.height) return result;

    const LumaImage* measured = &luma;
    LumaImage cut;
    if (region && region->width != 0 && region->height != 0) {
        const std::uint64_t x = luma.width == 0 ? 0 : std::min(region->x, luma.width - 1);
        const std::uint64_t y = luma.height == 0 ? 0 : std::min(region->y, luma.height - 1);
        const std::uint64_t w = std::min<std::uint64_t>(region->width, luma.width - x);
        const std::uint64_t h = std::min<std::uint64_t>(region->height, luma.height - y);
        cut.width = static_cast<std::uint32_t>(w);
        cut.height = static_cast<std::uint32_t>(h);
        cut.pixels.resize(static_cast<std::size_t>(w * h));
        for (std::uint64_t row = 0; row < h; ++row)
            std::memcpy(cut.pixels.data() + row * w, luma.pixels.data() + (y + row) * luma.width + x,
                        static_cast<std::size_t>(w));
        measured = &cut;
    }

    result.edge_width = edge_width_of(measured->pixels.data(), measured->width, measured->height);

    const FittedSize size = fit_within(measured->width, measured->height, working_side);
    if (size.width < 3 || size.height < 3) return result;
    const LumaImage* working = measured;
    Result<LumaImage> reduced = LumaImage{};
    if (size.resized) {
        reduced = resize(*measured, size.width, size.height);
        if (!reduced) return result;  // cannot happen: both sides are non-zero
        working = &*reduced;
    }

    EnergyAndNoise energy;
    measure_energy(*working, energy);

    std::vector<double> means = tile_means(energy.sums, energy.counts);
    std::vector<double> best = means;
    std::sort(best.begin(), best.end(), [](double a, double b) { return total_less(b, a); });
    const std::size_t top = std::min<std::size_t>(4, best.size());
    double peak = 0;
    if (top > 0) peak = std::accumulate(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(top), 0.0) / top;

    const std::uint64_t responses = std::accumulate(energy.noise.begin(), energy.noise.end(), std::uint64_t{0});
    const double noise =
        responses == 0 ? 0.0 : 1.4826 * static_cast<double>(histogram_element(energy.noise, responses / 2)) / 6.0;

    const double adjusted = std::max(0.0, peak - std::min(peak / 2, 24 * noise * noise));
    std::size_t strong = 0;
    for (double m : means)
        if (m >= peak / 2) ++strong;

    result.peak = peak;
    result.noise = noise;
    result.coverage = means.empty() ? 0.0 : static_cast<double>(strong) / static_cast<double>(means.size());
    result.score = std::log(adjusted + 1);
    return result;
}

}  // namespace vt_photo_core
