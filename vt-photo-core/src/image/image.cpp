#include "vt_photo_core/image/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vt_photo_core {

unsigned channel_count(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::luma8:
        case PixelLayout::luma16: return 1;
        case PixelLayout::luma_alpha8:
        case PixelLayout::luma_alpha16: return 2;
        case PixelLayout::rgb8:
        case PixelLayout::rgb16:
        case PixelLayout::rgb32f: return 3;
        case PixelLayout::rgba8:
        case PixelLayout::rgba16:
        case PixelLayout::rgba32f: return 4;
    }
    return 1;
}

unsigned bytes_per_sample(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::luma8:
        case PixelLayout::luma_alpha8:
        case PixelLayout::rgb8:
        case PixelLayout::rgba8: return 1;
        case PixelLayout::luma16:
        case PixelLayout::luma_alpha16:
        case PixelLayout::rgb16:
        case PixelLayout::rgba16: return 2;
        case PixelLayout::rgb32f:
        case PixelLayout::rgba32f: return 4;
    }
    return 1;
}

bool has_alpha(PixelLayout layout) { return channel_count(layout) == 2 || channel_count(layout) == 4; }

namespace {

Image make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, bool cleared) {
    Image image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    const std::size_t count = static_cast<std::size_t>(image.sample_count());
    const auto samples = [&]<class T>(T) { return cleared ? PixelVector<T>(count, T{}) : PixelVector<T>(count); };
    switch (bytes_per_sample(layout)) {
        case 1: image.samples = samples(std::uint8_t{}); break;
        case 2: image.samples = samples(std::uint16_t{}); break;
        default: image.samples = samples(float{}); break;
    }
    return image;
}

}  // namespace

Image Image::make(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    return make_image(width, height, layout, true);
}

Image Image::make_unfilled(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    return make_image(width, height, layout, false);
}

std::uint8_t sample_f32_to_8(float value) {
    if (!(value > 0.0f)) return 0;  // NaN and negatives
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

namespace {

// Calls body(samples) with the image's sample span, whatever its type.
template <class Body>
decltype(auto) visit_samples(const Image& image, Body&& body) {
    return std::visit([&](const auto& vector) { return body(std::span(vector)); }, image.samples);
}

std::uint8_t to8(std::uint8_t v) { return v; }
std::uint8_t to8(std::uint16_t v) { return sample16_to_8(v); }
std::uint8_t to8(float v) { return sample_f32_to_8(v); }

// Luma on the source's own depth: (2126 R + 7152 G + 722 B) / 10000.
std::uint8_t luma_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((2126u * r + 7152u * g + 722u * b) / 10000u);
}
std::uint8_t luma_of(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    const std::uint64_t l = (2126ull * r + 7152ull * g + 722ull * b) / 10000ull;
    return sample16_to_8(static_cast<std::uint16_t>(l));
}
std::uint8_t luma_of(float r, float g, float b) { return sample_f32_to_8(0.2126f * r + 0.7152f * g + 0.0722f * b); }

}  // namespace

RgbImage to_rgb8(const Image& image) {
    RgbImage out{image.width, image.height, {}};
    const std::size_t pixels = static_cast<std::size_t>(image.pixel_count());
    out.pixels.resize(pixels * 3);
    const unsigned channels = channel_count(image.layout);
    visit_samples(image, [&](auto samples) {
        std::uint8_t* dst = out.pixels.data();
        if (samples.size() < pixels * channels) return;
        for (std::size_t i = 0; i < pixels; ++i, dst += 3) {
            const auto* px = samples.data() + i * channels;
            if (channels <= 2) {
                dst[0] = dst[1] = dst[2] = to8(px[0]);
            } else {
                dst[0] = to8(px[0]);
                dst[1] = to8(px[1]);
                dst[2] = to8(px[2]);
            }
        }
    });
    return out;
}

namespace {

template <unsigned Channels, class T>
void luma_pixels(const T* samples, std::uint8_t* out, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < count; ++i) {
        const T* px = samples + i * Channels;
        if constexpr (Channels <= 2)
            out[i] = to8(px[0]);
        else
            out[i] = luma_of(px[0], px[1], px[2]);
    }
}

#if defined(__x86_64__)
// (2126 R + 7152 G + 722 B) / 10000 for eight pixels, exactly as `luma_of`. `rg` holds the eight
// (R, G) byte pairs, `b` the eight blue bytes. The sums (below 2^22) come from 16-bit products
// summed in pairs; the quotient from a float product, corrected by one where the float rounding
// crossed a multiple of 10000.
[[gnu::target("avx2")]] inline __m128i luma8_lanes(__m128i rg, __m128i b) {
    const __m256i red_green = _mm256_madd_epi16(_mm256_cvtepu8_epi16(rg), _mm256_set1_epi32(7152 << 16 | 2126));
    const __m256i blue =
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128())), _mm256_set1_epi32(722));
    const __m256i x = _mm256_add_epi32(red_green, blue);
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1e-4f)));
    // q < 256 fills the low half of each lane: q · 10000 as one 16-bit product.
    const __m256i rest = _mm256_sub_epi32(x, _mm256_madd_epi16(q, _mm256_set1_epi32(10000)));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest));   // rest < 0: one less
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, _mm256_set1_epi32(9999)));  // rest ≥ 10000: one more
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    return _mm_packus_epi16(words, words);
}

// Luma of 8-bit RGB (Channels 3) or RGBA (4) pixels, eight at a time; answers how many it did.
// Reads only the bytes of whole pixels.
template <unsigned Channels>
[[gnu::target("avx2")]] std::size_t luma8_avx2(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
    std::size_t i = 0;
    if constexpr (Channels == 3) {
        // Eight pixels are 24 bytes: the channel bytes of the first 16 and of the last 8, gathered.
        // Eight pixels are 24 bytes: from the first 16, the (R, G) pairs of pixels 0–4 and the
        // blues of 0–4; from the last 8, those of pixels 5–7.
        const __m128i rg_lo = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1);
        const __m128i rg_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7);
        const __m128i b_lo = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b_last = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
        for (; i + 8 <= count; i += 8) {
            const std::uint8_t* p = samples + i * 3;
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 15));  // bytes 15–22
            const __m128i tail = _mm_cvtsi32_si128(p[23]);
            const __m128i rg = _mm_or_si128(_mm_shuffle_epi8(lo, rg_lo), _mm_shuffle_epi8(hi, rg_hi));
            const __m128i b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(lo, b_lo), _mm_shuffle_epi8(hi, b_hi)),
                                           _mm_shuffle_epi8(tail, b_last));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), luma8_lanes(rg, b));
        }
    } else {
        const __m128i rg_of = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b_of = _mm_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        for (; i + 8 <= count; i += 8) {
            const std::uint8_t* p = samples + i * 4;
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i rg = _mm_unpacklo_epi64(_mm_shuffle_epi8(lo, rg_of), _mm_shuffle_epi8(hi, rg_of));
            const __m128i b = _mm_unpacklo_epi32(_mm_shuffle_epi8(lo, b_of), _mm_shuffle_epi8(hi, b_of));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), luma8_lanes(rg, b));
        }
    }
    return i;
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

template <unsigned Channels, class T>
void luma_of_image(const T* samples, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, std::uint8_t> && Channels >= 3)
        if (has_avx2()) done = luma8_avx2<Channels>(samples, out, count);
#endif
    luma_pixels<Channels>(samples, out, done, count);
}

}  // namespace

void rgb8_to_luma8(const std::uint8_t* rgb, std::uint8_t* luma, std::size_t count) {
    luma_of_image<3>(rgb, luma, count);
}

LumaImage to_luma8(const Image& image) {
    LumaImage out{image.width, image.height, {}};
    const std::size_t pixels = static_cast<std::size_t>(image.pixel_count());
    out.pixels.resize(pixels);  // each written below, or cleared
    const unsigned channels = channel_count(image.layout);
    visit_samples(image, [&](auto samples) {
        if (samples.size() < pixels * channels) {
            std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
            return;
        }
        std::uint8_t* dst = out.pixels.data();
        switch (channels) {
            case 1: luma_of_image<1>(samples.data(), dst, pixels); break;
            case 2: luma_of_image<2>(samples.data(), dst, pixels); break;
            case 3: luma_of_image<3>(samples.data(), dst, pixels); break;
            default: luma_of_image<4>(samples.data(), dst, pixels); break;
        }
    });
    return out;
}

Image to_image(const RgbImage& rgb) {
    Image image;
    image.width = rgb.width;
    image.height = rgb.height;
    image.layout = PixelLayout::rgb8;
    image.samples = PixelVector<std::uint8_t>(rgb.pixels.begin(), rgb.pixels.end());
    return image;
}

namespace {

// Copies one pixel of `Channels` samples.
template <unsigned Channels, class T>
inline void copy_pixel(const T* from, T* to) {
    for (unsigned c = 0; c < Channels; ++c) to[c] = from[c];
}

// Turns without swapping the sides (2, 3, 4): each row lands whole on one row, reversed for the
// mirroring turns.
template <unsigned Channels, class T>
void turn_rows(const T* in, T* out, std::uint32_t w, std::uint32_t h, std::uint32_t orientation) {
    const std::size_t row = std::size_t{w} * Channels;
    const bool reversed = orientation != 4;
    for (std::uint32_t y = 0; y < h; ++y) {
        const T* from = in + y * row;
        T* to = out + std::size_t{oriented_point(0, y, w, h, orientation).y} * row;
        if (!reversed) {
            std::copy(from, from + row, to);
            continue;
        }
        for (std::uint32_t x = 0; x < w; ++x)
            copy_pixel<Channels>(from + std::size_t{x} * Channels, to + row - (x + 1) * std::size_t{Channels});
    }
}

// Turns that swap the sides (5 to 8) of the pixels in [xa, xb) × [ya, yb): a stored column
// becomes a row. Each column is read down and written along its new row: right for 5 and 8, left
// for 6 and 7.
template <unsigned Channels, class T>
void turn_columns(const T* in, T* out, std::uint32_t w, std::uint32_t h, std::uint32_t orientation, std::uint32_t xa,
                  std::uint32_t xb, std::uint32_t ya, std::uint32_t yb) {
    const std::size_t out_row = std::size_t{h} * Channels;
    const std::size_t in_row = std::size_t{w} * Channels;
    const std::ptrdiff_t step = orientation == 5 || orientation == 8 ? Channels : -std::ptrdiff_t{Channels};
    for (std::uint32_t x = xa; x < xb; ++x) {
        const PixelPoint first = oriented_point(x, ya, w, h, orientation);
        T* to = out + first.y * out_row + std::size_t{first.x} * Channels;
        const T* from = in + ya * in_row + std::size_t{x} * Channels;
        for (std::uint32_t y = ya; y < yb; ++y, from += in_row, to += step) copy_pixel<Channels>(from, to);
    }
}

#if defined(__x86_64__)
bool has_ssse3() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// The same for 8-bit pixels of 3 or 4 samples, four by four pixels at a time: the four rows of a
// block widened to one 32-bit lane a pixel, the 4 × 4 lanes transposed so that each register holds
// a stored column, packed back (reversed for 6 and 7) and stored as four pixels of a row. Reads 16
// bytes a row of a block: with 3 samples, x + 6 ≤ w keeps the last row's read inside the image.
template <unsigned Channels>
[[gnu::target("ssse3")]] void turn_blocks_u8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t w,
                                             std::uint32_t h, std::uint32_t orientation, std::uint32_t xa,
                                             std::uint32_t xb, std::uint32_t ya, std::uint32_t yb) {
    const std::size_t out_row = std::size_t{h} * Channels;
    const std::size_t in_row = std::size_t{w} * Channels;
    const bool reversed = orientation == 6 || orientation == 7;
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = reversed ? _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1)
                                  : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (std::uint32_t y = ya; y + 4 <= yb; y += 4) {
        for (std::uint32_t x = xa; x + 4 <= xb; x += 4) {
            __m128i r[4];
            for (int k = 0; k < 4; ++k) {
                r[k] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(in + (y + k) * in_row + std::size_t{x} * Channels));
                if constexpr (Channels == 3) r[k] = _mm_shuffle_epi8(r[k], widen);
            }
            const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
            const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
            const __m128i columns[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                        _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
            for (std::uint32_t j = 0; j < 4; ++j) {
                const PixelPoint first = oriented_point(x + j, y, w, h, orientation);
                std::uint8_t* to = out + first.y * out_row + std::size_t{reversed ? first.x - 3 : first.x} * Channels;
                if constexpr (Channels == 3) {
                    const __m128i packed = _mm_shuffle_epi8(columns[j], pack);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
                    const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
                    std::memcpy(to + 8, &last, 4);
                } else {
                    const __m128i row = reversed ? _mm_shuffle_epi32(columns[j], 0x1B) : columns[j];
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), row);
                }
            }
        }
    }
}

// The same for 8-bit grey pixels, eight by eight at a time: eight rows of eight bytes transposed by
// interleaving bytes, pairs and quadruples, so that each half register holds a stored column,
// reversed for 6 and 7, and stored as eight pixels of a row.
[[gnu::target("ssse3")]] void turn_blocks_grey(const std::uint8_t* in, std::uint8_t* out, std::uint32_t w,
                                               std::uint32_t h, std::uint32_t orientation, std::uint32_t xa,
                                               std::uint32_t xb, std::uint32_t ya, std::uint32_t yb) {
    const bool reversed = orientation == 6 || orientation == 7;
    const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (std::uint32_t y = ya; y + 8 <= yb; y += 8) {
        for (std::uint32_t x = xa; x + 8 <= xb; x += 8) {
            __m128i r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + std::size_t{y + k} * w + x));
            const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
            const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
            __m128i pairs[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                                _mm_unpackhi_epi32(b1, b3)};  // columns 2i and 2i + 1
            for (std::uint32_t i = 0; i < 4; ++i) {
                if (reversed) pairs[i] = _mm_shuffle_epi8(pairs[i], reverse);
                for (std::uint32_t half = 0; half < 2; ++half) {
                    const PixelPoint first = oriented_point(x + 2 * i + half, y, w, h, orientation);
                    std::uint8_t* to = out + std::size_t{first.y} * h + (reversed ? first.x - 7 : first.x);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), half ? _mm_srli_si128(pairs[i], 8) : pairs[i]);
                }
            }
        }
    }
}
#endif

// Turns that swap the sides (5 to 8), in tiles of 16 stored rows by 1024 columns: the tile's
// rows are read along, in runs long enough for the processor to fetch them ahead, and the lines
// of the 1024 destination rows it writes into stay in the second-level cache until the next tile
// down fills them. 8-bit RGB and RGBA go four by four pixels at a time, 8-bit grey eight by
// eight, where the processor can; the rest pixel by pixel.
template <unsigned Channels, class T>
void turn_tiles(const T* in, T* out, std::uint32_t w, std::uint32_t h, std::uint32_t orientation) {
    constexpr std::uint32_t tile_rows = 16;
    constexpr std::uint32_t tile_columns = 1024;
    for (std::uint32_t y0 = 0; y0 < h; y0 += tile_rows) {
        const std::uint32_t y1 = std::min(h, y0 + tile_rows);
        for (std::uint32_t x0 = 0; x0 < w; x0 += tile_columns) {
            const std::uint32_t x1 = std::min(w, x0 + tile_columns);
            std::uint32_t x_blocks = x0, y_blocks = y0;  // the blocks cover [x0, x_blocks) × [y0, y_blocks)
#if defined(__x86_64__)
            if constexpr (std::is_same_v<T, std::uint8_t> && (Channels == 3 || Channels == 4)) {
                if (has_ssse3()) {
                    const std::uint32_t x_end = Channels == 3 ? std::min(x1, w >= 6 ? w - 6 + 4 : 0) : x1;
                    x_blocks = x_end > x0 ? x0 + (x_end - x0) / 4 * 4 : x0;
                    y_blocks = y0 + (y1 - y0) / 4 * 4;
                    turn_blocks_u8<Channels>(in, out, w, h, orientation, x0, x_blocks, y0, y_blocks);
                }
            }
            if constexpr (std::is_same_v<T, std::uint8_t> && Channels == 1) {
                if (has_ssse3()) {
                    x_blocks = x0 + (x1 - x0) / 8 * 8;
                    y_blocks = y0 + (y1 - y0) / 8 * 8;
                    turn_blocks_grey(in, out, w, h, orientation, x0, x_blocks, y0, y_blocks);
                }
            }
#endif
            turn_columns<Channels>(in, out, w, h, orientation, x_blocks, x1, y0, y1);
            turn_columns<Channels>(in, out, w, h, orientation, x0, x_blocks, y_blocks, y1);
        }
    }
}

template <unsigned Channels, class T>
void turn(const T* in, T* out, std::uint32_t w, std::uint32_t h, std::uint32_t orientation) {
    if (orientation >= 5)
        turn_tiles<Channels>(in, out, w, h, orientation);
    else
        turn_rows<Channels>(in, out, w, h, orientation);
}

template <class T>
PixelVector<T> reorient(const PixelVector<T>& in, std::uint32_t w, std::uint32_t h, unsigned channels,
                        std::uint32_t orientation) {
    PixelVector<T> out(in.size());  // every pixel is written once below; samples past them cleared
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::size_t{w} * h * channels), out.end(), T{});
    switch (channels) {
        case 1: turn<1>(in.data(), out.data(), w, h, orientation); break;
        case 2: turn<2>(in.data(), out.data(), w, h, orientation); break;
        case 3: turn<3>(in.data(), out.data(), w, h, orientation); break;
        default: turn<4>(in.data(), out.data(), w, h, orientation); break;
    }
    return out;
}

}  // namespace

Image apply_orientation(Image image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return image;
    if (image.sample_count() == 0) {
        if (orientation >= 5) std::swap(image.width, image.height);
        return image;
    }
    const unsigned channels = channel_count(image.layout);
    std::visit(
        [&](auto& vector) {
            if (vector.size() < image.sample_count()) return;
            vector = reorient(vector, image.width, image.height, channels, orientation);
        },
        image.samples);
    if (orientation >= 5) std::swap(image.width, image.height);
    return image;
}

LumaImage apply_orientation(LumaImage luma, std::uint32_t orientation) {
    Image image{luma.width, luma.height, PixelLayout::luma8, std::move(luma.pixels)};
    image = apply_orientation(std::move(image), orientation);
    return LumaImage{image.width, image.height, std::move(std::get<0>(image.samples))};
}

}  // namespace vt_photo_core
