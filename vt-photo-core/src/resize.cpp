// Separable resampling with a triangle filter.
//
// Output pixel i along one axis is centred on c = x0 + (i + 0.5) · scale in source coordinates,
// scale = source extent / output size. Source pixel j (centre j + 0.5) weighs
//   w = max(0, 1 − |j + 0.5 − c| / support),   support = max(1, scale),
// so that a reduction averages over 2·scale pixels and an enlargement interpolates linearly
// between the two nearest pixels. Taps outside the image are dropped and the remaining weights
// normalised to a sum of 1.
//
// The weights of every output column and row are computed once per call. The vertical pass runs
// first: for one output row it adds its weighted source rows into a float row buffer (contiguous,
// vectorised), limited to the source columns the horizontal taps read; the horizontal pass then
// reduces that buffer to the output row. Nothing is allocated per pixel.
#include "vt_photo_core/resize.hpp"

#include "vt_photo_core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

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
        const std::int64_t from = std::max<std::int64_t>(0, saturate_i64(std::floor(centre - support - 0.5)));
        const std::int64_t to = std::min<std::int64_t>(std::int64_t{source_size} - 1,
                                                       saturate_i64(std::ceil(centre + support - 0.5)));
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
            first = std::clamp<std::int64_t>(saturate_i64(centre), 0, std::int64_t{source_size} - 1);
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

// acc[k] += weight · row[k] for k < count.
template <class T>
void accumulate(float* __restrict acc, const T* __restrict row, float weight, std::size_t count) {
    using V = float __attribute__((vector_size(16)));
    std::size_t k = 0;
    if constexpr (std::is_same_v<T, float>) {
        const V w = {weight, weight, weight, weight};
        for (; k + 8 <= count; k += 8) {
            V a0, a1, r0, r1;
            std::memcpy(&a0, acc + k, 16);
            std::memcpy(&a1, acc + k + 4, 16);
            std::memcpy(&r0, row + k, 16);
            std::memcpy(&r1, row + k + 4, 16);
            a0 += w * r0;
            a1 += w * r1;
            std::memcpy(acc + k, &a0, 16);
            std::memcpy(acc + k + 4, &a1, 16);
        }
    } else {
        using I = std::int32_t __attribute__((vector_size(16)));
        const V w = {weight, weight, weight, weight};
        for (; k + 16 <= count; k += 16) {
            for (int q = 0; q < 4; ++q) {
                const T* r = row + k + 4 * q;
                const I ints = {r[0], r[1], r[2], r[3]};
                V a;
                std::memcpy(&a, acc + k + 4 * q, 16);
                a += w * __builtin_convertvector(ints, V);
                std::memcpy(acc + k + 4 * q, &a, 16);
            }
        }
    }
    for (; k < count; ++k) acc[k] += weight * static_cast<float>(row[k]);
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

template <class T>
void resample(const T* source, std::uint32_t source_width, std::uint32_t source_height, unsigned channels,
              const SourceRect& rect, T* output, std::uint32_t width, std::uint32_t height) {
    const Taps columns = make_taps(rect.x, rect.width, source_width, width);
    const Taps rows = make_taps(rect.y, rect.height, source_height, height);

    // The vertical pass covers only the source columns the horizontal taps read.
    const std::size_t span_first = std::size_t{columns.low} * channels;
    const std::size_t span = (std::size_t{columns.high} - columns.low) * channels;
    const std::size_t source_stride = std::size_t{source_width} * channels;
    std::vector<float> acc(span);

    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* wy = rows.weights.data() + y * rows.stride;
        for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
            const T* row = source + (std::size_t{rows.first[y]} + k) * source_stride + span_first;
            accumulate(acc.data(), row, wy[k], span);
        }
        T* out = output + std::size_t{y} * width * channels;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* wx = columns.weights.data() + x * columns.stride;
            const float* in = acc.data() + (std::size_t{columns.first[x]} - columns.low) * channels;
            const std::uint32_t n = columns.count[x];
            for (unsigned c = 0; c < channels; ++c) {
                float sum = 0.0f;
                for (std::uint32_t k = 0; k < n; ++k) sum += wx[k] * in[std::size_t{k} * channels + c];
                out[std::size_t{x} * channels + c] = store<T>(sum);
            }
        }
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

template <class T>
Result<std::vector<T>> resize_samples(std::span<const T> samples, std::uint32_t source_width,
                                      std::uint32_t source_height, unsigned channels, std::uint32_t width,
                                      std::uint32_t height, const std::optional<SourceRect>& source) {
    Result<SourceRect> rect = check(source_width, source_height, width, height, source);
    if (!rect) return std::move(rect).error();
    const std::uint64_t needed = std::uint64_t{source_width} * source_height * channels;
    if (samples.size() < needed)
        return make_error("resize: source image {} × {} holds {} samples, {} expected", source_width,
                          source_height, samples.size(), needed);
    std::vector<T> out(static_cast<std::size_t>(std::uint64_t{width} * height * channels));
    resample(samples.data(), source_width, source_height, channels, *rect, out.data(), width, height);
    return out;
}

}  // namespace

Result<LumaImage> resize(const LumaImage& image, std::uint32_t width, std::uint32_t height,
                         const std::optional<SourceRect>& source) {
    auto pixels = resize_samples(std::span<const std::uint8_t>(image.pixels), image.width, image.height, 1, width,
                                 height, source);
    if (!pixels) return std::move(pixels).error();
    return LumaImage{width, height, std::move(*pixels)};
}

Result<RgbImage> resize(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                        const std::optional<SourceRect>& source) {
    auto pixels = resize_samples(std::span<const std::uint8_t>(image.pixels), image.width, image.height, 3, width,
                                 height, source);
    if (!pixels) return std::move(pixels).error();
    return RgbImage{width, height, std::move(*pixels)};
}

Result<Image> resize(const Image& image, std::uint32_t width, std::uint32_t height,
                     const std::optional<SourceRect>& source) {
    const unsigned channels = channel_count(image.layout);
    const unsigned expected_index = bytes_per_sample(image.layout) == 1 ? 0 : bytes_per_sample(image.layout) == 2 ? 1 : 2;
    if (image.samples.index() != expected_index)
        return make_error("resize: the samples of the image do not match its pixel layout");
    return std::visit(
        [&](const auto& samples) -> Result<Image> {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            auto pixels = resize_samples(std::span<const T>(samples), image.width, image.height, channels, width,
                                         height, source);
            if (!pixels) return std::move(pixels).error();
            Image out;
            out.width = width;
            out.height = height;
            out.layout = image.layout;
            out.samples = std::move(*pixels);
            return out;
        },
        image.samples);
}

}  // namespace vt_photo_core
