// Separable resampling with a triangle filter.
//
// Output pixel i along one axis is centred on c = x0 + (i + 0.5) · scale in source coordinates,
// scale = source extent / output size. Source pixel j (centre j + 0.5) weighs
//   w = max(0, 1 − |j + 0.5 − c| / support),   support = max(1, scale),
// so that a reduction averages over 2·scale pixels and an enlargement interpolates linearly
// between the two nearest pixels. Only the pixels the source rectangle touches are read (for a
// rectangle on whole pixels, exactly as if it had been copied out first); taps beyond them are
// dropped and the remaining weights normalised to a sum of 1.
//
// The weights of every output column and row are computed once per call. The vertical pass runs
// first: for one output row it adds its weighted source rows into a row buffer (contiguous,
// vectorised with SSE2, or AVX2 where the processor has it; 16-bit fixed point for 8-bit images
// whose output rows weigh at most 63 source rows, float otherwise), limited to the source columns
// the horizontal taps read; the horizontal pass then reduces that buffer to the output row.
// Integer samples are rounded and clamped, floats kept as they are. Nothing is allocated per pixel.
#include "vt_photo_core/image/resize.hpp"

#include "vt_photo_core/base/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vt_photo_core {
namespace {

// The taps of every output position along one axis: output i reads `count[i]` source positions
// starting at `first[i]`, with the weights weights[i · stride …].
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
    std::uint32_t low = 0;   // smallest source position read
    std::uint32_t high = 0;  // one past the largest source position read
};

Taps make_taps(double origin, double extent, std::uint32_t source_size, std::uint32_t output_size) {
    Taps taps;
    // The pixels the rectangle touches: [floor(origin), ceil(origin + extent)), inside the image.
    const std::int64_t lowest = std::max<std::int64_t>(0, saturate_i64(std::floor(origin)));
    const std::int64_t highest = std::min<std::int64_t>(source_size, saturate_i64(std::ceil(origin + extent))) - 1;
    const double scale = extent / output_size;
    const double support = std::max(1.0, scale);
    // A window of 2·support pixels touches at most ceil(2·support) + 1 pixel centres.
    taps.stride = static_cast<std::size_t>(std::ceil(2.0 * support)) + 2;
    taps.first.resize(output_size);
    taps.count.resize(output_size);
    taps.weights.assign(taps.stride * output_size, 0.0f);
    taps.low = source_size;
    taps.high = 0;
    std::vector<double> raw(taps.stride);
    for (std::uint32_t i = 0; i < output_size; ++i) {
        const double centre = origin + (i + 0.5) * scale;
        const std::int64_t from = std::max<std::int64_t>(lowest, saturate_i64(std::floor(centre - support - 0.5)));
        const std::int64_t to = std::min<std::int64_t>(highest, saturate_i64(std::ceil(centre + support - 0.5)));
        double total = 0;
        std::int64_t first = -1;
        std::size_t n = 0;
        for (std::int64_t j = from; j <= to; ++j) {
            const double w = 1.0 - std::fabs(static_cast<double>(j) + 0.5 - centre) / support;
            if (w <= 0) {
                if (first >= 0) break;  // past the window
                continue;
            }
            if (first < 0) first = j;
            if (n == taps.stride) break;  // cannot happen: the window is bounded above
            raw[n++] = w;
            total += w;
        }
        if (first < 0) {
            // Cannot happen for a centre inside the image (the nearest centre is within 0.5 of
            // it); the nearest pixel stands in all the same.
            first = std::clamp<std::int64_t>(saturate_i64(centre), lowest, highest);
            raw[0] = 1.0;
            total = 1.0;
            n = 1;
        }
        taps.first[i] = static_cast<std::uint32_t>(first);
        taps.count[i] = static_cast<std::uint32_t>(n);
        float* out = taps.weights.data() + i * taps.stride;
        for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(raw[k] / total);
        taps.low = std::min(taps.low, taps.first[i]);
        taps.high = std::max(taps.high, static_cast<std::uint32_t>(first + static_cast<std::int64_t>(n)));
    }
    return taps;
}

using Floats4 = float __attribute__((vector_size(16)));

inline Floats4 load4(const float* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The vertical pass for one output row: out[i] = Σₖ weights[k] · rows[k][i] for i < count, the
// sum taken in tap order for every sample, so that the vector lanes, the scalar tail and every
// instruction set give the same bits (no fused multiply-add anywhere).
template <class T>
void vertical_scalar(float* out, const T* const* rows, const float* weights, std::uint32_t taps, std::size_t from,
                     std::size_t count) {
    for (std::size_t i = from; i < count; ++i) {
        float a = 0.0f;
        for (std::uint32_t k = 0; k < taps; ++k) a += weights[k] * static_cast<float>(rows[k][i]);
        out[i] = a;
    }
}

#if defined(__x86_64__)
// SSE2 (every x86-64): 16 samples at a time kept in registers over all the taps.
template <class T>
void vertical_sse2(float* out, const T* const* rows, const float* weights, std::uint32_t taps, std::size_t count) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint32_t k = 0; k < taps; ++k) {
            const __m128 w = _mm_set1_ps(weights[k]);
            __m128 v0, v1, v2, v3;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
                const __m128i lo = _mm_unpacklo_epi8(x, zero);
                const __m128i hi = _mm_unpackhi_epi8(x, zero);
                v0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
                v1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
                v2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
                v3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
            } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i + 8));
                v0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
                v1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
                v2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
                v3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
            } else {
                v0 = _mm_loadu_ps(rows[k] + i);
                v1 = _mm_loadu_ps(rows[k] + i + 4);
                v2 = _mm_loadu_ps(rows[k] + i + 8);
                v3 = _mm_loadu_ps(rows[k] + i + 12);
            }
            a0 = _mm_add_ps(a0, _mm_mul_ps(w, v0));
            a1 = _mm_add_ps(a1, _mm_mul_ps(w, v1));
            a2 = _mm_add_ps(a2, _mm_mul_ps(w, v2));
            a3 = _mm_add_ps(a3, _mm_mul_ps(w, v3));
        }
        _mm_storeu_ps(out + i, a0);
        _mm_storeu_ps(out + i + 4, a1);
        _mm_storeu_ps(out + i + 8, a2);
        _mm_storeu_ps(out + i + 12, a3);
    }
    vertical_scalar(out, rows, weights, taps, i, count);
}

// AVX2, on processors that have it: 32 samples at a time.
template <class T>
[[gnu::target("avx2")]] void vertical_avx2(float* out, const T* const* rows, const float* weights, std::uint32_t taps,
                                           std::size_t count) {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256 a[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::uint32_t k = 0; k < taps; ++k) {
            const __m256 w = _mm256_set1_ps(weights[k]);
            const T* row = rows[k] + i;
            for (int q = 0; q < 4; ++q) {
                __m256 v;
                if constexpr (std::is_same_v<T, std::uint8_t>) {
                    v = _mm256_cvtepi32_ps(
                        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * q))));
                } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                    v = _mm256_cvtepi32_ps(
                        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * q))));
                } else {
                    v = _mm256_loadu_ps(row + 8 * q);
                }
                a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(w, v));
            }
        }
        for (int q = 0; q < 4; ++q) _mm256_storeu_ps(out + i + 8 * q, a[q]);
    }
    vertical_scalar(out, rows, weights, taps, i, count);
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

template <class T>
void vertical_pass(float* out, const T* const* rows, const float* weights, std::uint32_t taps, std::size_t count) {
#if defined(__x86_64__)
    if (has_avx2()) return vertical_avx2(out, rows, weights, taps, count);
    return vertical_sse2(out, rows, weights, taps, count);
#else
    vertical_scalar(out, rows, weights, taps, 0, count);
#endif
}

// 8-bit sources take a 16-bit fixed-point vertical pass, twice as wide as the float one. Each tap
// adds (v · 256 · W) >> 16, where W = round(w · 65536) (at most 65535, the row's weights summing
// to at most 65536): the high half of an unsigned 16-bit product. The sum is the level in units
// of 1/256 and cannot overflow (at most 255 · 256); each term is truncated by less than a unit,
// half a unit a tap on average, which `fixed_to_float` adds back. That leaves an error of at most
// taps / 512 levels either way, and the rounding of the weights up to taps · v / 131072 more
// below: under a quarter of a level for the 63 taps `max_fixed_taps` allows, so that a uniform
// area keeps its level exactly. Stronger reductions take the float pass.
constexpr std::size_t max_fixed_taps = 64;  // the stride of the rows' taps, one more than their count
void vertical_fixed_scalar(std::uint16_t* out, const std::uint8_t* const* rows, const std::uint16_t* weights,
                           std::uint32_t taps, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < count; ++i) {
        std::uint32_t a = 0;
        for (std::uint32_t k = 0; k < taps; ++k) a += ((std::uint32_t{rows[k][i]} << 8) * weights[k]) >> 16;
        out[i] = static_cast<std::uint16_t>(a);
    }
}

#if defined(__x86_64__)
void vertical_fixed_sse2(std::uint16_t* out, const std::uint8_t* const* rows, const std::uint16_t* weights,
                         std::uint32_t taps, std::size_t count) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (std::uint32_t k = 0; k < taps; ++k) {
            const __m128i w = _mm_set1_epi16(static_cast<short>(weights[k]));
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i + 16));
            // Interleaving zero below each byte makes the 16-bit lane v · 256.
            a0 = _mm_add_epi16(a0, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, x), w));
            a1 = _mm_add_epi16(a1, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, x), w));
            a2 = _mm_add_epi16(a2, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, y), w));
            a3 = _mm_add_epi16(a3, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, y), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), a1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), a2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 24), a3);
    }
    vertical_fixed_scalar(out, rows, weights, taps, i, count);
}

[[gnu::target("avx2")]] void vertical_fixed_avx2(std::uint16_t* out, const std::uint8_t* const* rows,
                                                 const std::uint16_t* weights, std::uint32_t taps, std::size_t count) {
    std::size_t i = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 64 <= count; i += 64) {
        // Interleaving zero below each byte makes the 16-bit lane v · 256. The unpacks work within
        // 128-bit halves, so lo holds samples 0–7 and 16–23 of each 32, hi 8–15 and 24–31; the
        // halves are put back in order when stored.
        __m256i lo0 = zero, hi0 = zero, lo1 = zero, hi1 = zero;
        for (std::uint32_t k = 0; k < taps; ++k) {
            const __m256i w = _mm256_set1_epi16(static_cast<short>(weights[k]));
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i + 32));
            lo0 = _mm256_add_epi16(lo0, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, x), w));
            hi0 = _mm256_add_epi16(hi0, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, x), w));
            lo1 = _mm256_add_epi16(lo1, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, y), w));
            hi1 = _mm256_add_epi16(hi1, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, y), w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(lo0, hi0, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_permute2x128_si256(lo0, hi0, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), _mm256_permute2x128_si256(lo1, hi1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 48), _mm256_permute2x128_si256(lo1, hi1, 0x31));
    }
    vertical_fixed_scalar(out, rows, weights, taps, i, count);
}
#endif

void vertical_fixed(std::uint16_t* out, const std::uint8_t* const* rows, const std::uint16_t* weights,
                    std::uint32_t taps, std::size_t count) {
#if defined(__x86_64__)
    if (has_avx2()) return vertical_fixed_avx2(out, rows, weights, taps, count);
    return vertical_fixed_sse2(out, rows, weights, taps, count);
#else
    vertical_fixed_scalar(out, rows, weights, taps, 0, count);
#endif
}

// The fixed-point weights of one output row: W = round(w · 65536), at most 65535, trimmed so that
// they sum to at most 65536.
void fixed_weights(const float* weights, std::uint32_t taps, std::uint16_t* out) {
    std::uint32_t total = 0;
    std::uint32_t largest = 0;
    for (std::uint32_t k = 0; k < taps; ++k) {
        const std::uint32_t w = std::min<std::uint32_t>(65535, saturate_u32(std::lround(weights[k] * 65536.0)));
        out[k] = static_cast<std::uint16_t>(w);
        total += w;
        if (w > out[largest]) largest = k;
    }
    if (total > 65536) out[largest] = static_cast<std::uint16_t>(out[largest] - (total - 65536));
}

// Sums in units of 1/256 level back to levels, with half a unit a tap for the truncation.
void fixed_to_float(const std::uint16_t* in, float* out, std::size_t count, std::uint32_t taps) {
    const float offset = 0.5f * static_cast<float>(taps);
    constexpr float unit = 1.0f / 256.0f;
    std::size_t i = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 o = _mm_set1_ps(offset);
    const __m128 u = _mm_set1_ps(unit);
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, zero));
        const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(x, zero));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_add_ps(lo, o), u));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_add_ps(hi, o), u));
    }
#endif
    for (; i < count; ++i) out[i] = (static_cast<float>(in[i]) + offset) * unit;
}

template <class T>
T store(float value) {
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        constexpr float high = static_cast<float>(std::numeric_limits<T>::max());
        if (!(value > 0.0f)) return 0;
        if (value >= high) return static_cast<T>(high);
        return static_cast<T>(value + 0.5f);
    }
}

// The horizontal pass for one output row of grey samples: a dot product of the taps with the
// row, four taps at a time.
template <class T>
void horizontal_grey(const float* row, const Taps& columns, T* out, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = columns.weights.data() + x * columns.stride;
        const float* in = row + (columns.first[x] - columns.low);
        const std::uint32_t n = columns.count[x];
        std::uint32_t k = 0;
        Floats4 lanes = {};
        for (; k + 4 <= n; k += 4) lanes += load4(w + k) * load4(in + k);
        float sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
        for (; k < n; ++k) sum += w[k] * in[k];
        out[x] = store<T>(sum);
    }
}

// The horizontal pass for two to four interleaved channels: one four-lane product per tap (the
// row buffer is padded so that the last pixel's read stays inside it; lanes past the channels
// are dropped).
template <class T>
void horizontal_interleaved(const float* row, const Taps& columns, unsigned channels, T* out, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = columns.weights.data() + x * columns.stride;
        const float* in = row + std::size_t{columns.first[x] - columns.low} * channels;
        const std::uint32_t n = columns.count[x];
        Floats4 sum = {};
        for (std::uint32_t k = 0; k < n; ++k) {
            sum += w[k] * load4(in + std::size_t{k} * channels);
        }
        for (unsigned c = 0; c < channels; ++c) out[std::size_t{x} * channels + c] = store<T>(sum[c]);
    }
}

template <class T>
void resample(const T* source, std::uint32_t source_width, std::uint32_t source_height, unsigned channels,
              const SourceRect& rect, T* output, std::uint32_t width, std::uint32_t height) {
    const Taps columns = make_taps(rect.x, rect.width, source_width, width);
    const Taps rows = make_taps(rect.y, rect.height, source_height, height);

    // The vertical pass covers only the source columns the horizontal taps read; the buffer has
    // room for a four-lane read at its last pixel.
    const std::size_t span_first = std::size_t{columns.low} * channels;
    const std::size_t span = (std::size_t{columns.high} - columns.low) * channels;
    const std::size_t source_stride = std::size_t{source_width} * channels;
    std::vector<float> buffer(span + 4, 0.0f);
    std::vector<const T*> tap_rows(rows.stride);
    const bool fixed_point = std::is_same_v<T, std::uint8_t> && rows.stride <= max_fixed_taps;
    std::vector<std::uint16_t> fixed_sums(fixed_point ? span : 0);
    std::vector<std::uint16_t> weights(rows.stride);

    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t taps = rows.count[y];
        for (std::uint32_t k = 0; k < taps; ++k)
            tap_rows[k] = source + (std::size_t{rows.first[y]} + k) * source_stride + span_first;
        const float* wy = rows.weights.data() + std::size_t{y} * rows.stride;
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            if (fixed_point) {
                fixed_weights(wy, taps, weights.data());
                vertical_fixed(fixed_sums.data(), tap_rows.data(), weights.data(), taps, span);
                fixed_to_float(fixed_sums.data(), buffer.data(), span, taps);
            } else {
                vertical_pass(buffer.data(), tap_rows.data(), wy, taps, span);
            }
        } else {
            vertical_pass(buffer.data(), tap_rows.data(), wy, taps, span);
        }
        T* out = output + std::size_t{y} * width * channels;
        if (channels == 1)
            horizontal_grey(buffer.data(), columns, out, width);
        else
            horizontal_interleaved(buffer.data(), columns, channels, out, width);
    }
}

// Checks the request and answers the source rectangle to read.
Result<SourceRect> check(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                         std::uint32_t height, const std::optional<SourceRect>& source) {
    if (width == 0 || height == 0) return make_error("resize: output size {} × {} is empty", width, height);
    if (source_width == 0 || source_height == 0)
        return make_error("resize: source image {} × {} is empty", source_width, source_height);
    if (!source) return SourceRect{0, 0, static_cast<double>(source_width), static_cast<double>(source_height)};
    const SourceRect& r = *source;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return make_error("resize: source rectangle ({}, {}, {}, {}) is not finite", r.x, r.y, r.width, r.height);
    if (!(r.width > 0) || !(r.height > 0))
        return make_error("resize: source rectangle ({}, {}, {}, {}) is empty", r.x, r.y, r.width, r.height);
    if (r.x < 0 || r.y < 0 || r.x + r.width > source_width || r.y + r.height > source_height)
        return make_error("resize: source rectangle ({}, {}, {}, {}) reaches outside the {} × {} image", r.x, r.y,
                          r.width, r.height, source_width, source_height);
    return r;
}

// The output in an `Out` vector of T (the image type's own storage).
template <class Out, class T>
Result<Out> resize_samples(std::span<const T> samples, std::uint32_t source_width, std::uint32_t source_height,
                           unsigned channels, std::uint32_t width, std::uint32_t height,
                           const std::optional<SourceRect>& source) {
    SourceRect rect = VT_TRY(check(source_width, source_height, width, height, source));
    const std::uint64_t needed = std::uint64_t{source_width} * source_height * channels;
    if (samples.size() < needed)
        return make_error("resize: source image {} × {} holds {} samples, {} expected", source_width, source_height,
                          samples.size(), needed);
    try {
        Out out(static_cast<std::size_t>(std::uint64_t{width} * height * channels));
        resample(samples.data(), source_width, source_height, channels, rect, out.data(), width, height);
        return out;
    } catch (const std::bad_alloc&) {
        return make_error("resize: no memory for a {} × {} image", width, height);
    } catch (const std::length_error&) {
        return make_error("resize: no memory for a {} × {} image", width, height);
    }
}

}  // namespace

FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
    const std::uint64_t m = std::max(width, height);
    if (m <= longest) return {width, height, false};
    const auto side = [&](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, v * longest / m));
    };
    return {side(width), side(height), true};
}

Result<LumaImage> resize(const LumaImage& image, std::uint32_t width, std::uint32_t height,
                         const std::optional<SourceRect>& source) {
    auto pixels = VT_TRY(resize_samples<PixelVector<std::uint8_t>>(
        std::span<const std::uint8_t>(image.pixels), image.width, image.height, 1, width, height, source));
    return LumaImage{width, height, std::move(pixels)};
}

Result<RgbImage> resize(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                        const std::optional<SourceRect>& source) {
    auto pixels = VT_TRY(resize_samples<std::vector<std::uint8_t>>(
        std::span<const std::uint8_t>(image.pixels), image.width, image.height, 3, width, height, source));
    return RgbImage{width, height, std::move(pixels)};
}

Result<Image> resize(const Image& image, std::uint32_t width, std::uint32_t height,
                     const std::optional<SourceRect>& source) {
    const unsigned channels = channel_count(image.layout);
    const unsigned expected_index = bytes_per_sample(image.layout) == 1   ? 0
                                    : bytes_per_sample(image.layout) == 2 ? 1
                                                                          : 2;
    if (image.samples.index() != expected_index)
        return make_error("resize: the samples of the image do not match its pixel layout");
    return std::visit(
        [&](const auto& samples) -> Result<Image> {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            auto pixels = VT_TRY(resize_samples<PixelVector<T>>(std::span<const T>(samples), image.width, image.height,
                                                                channels, width, height, source));
            Image out;
            out.width = width;
            out.height = height;
            out.layout = image.layout;
            out.samples = std::move(pixels);
            return out;
        },
        image.samples);
}

}  // namespace vt_photo_core
