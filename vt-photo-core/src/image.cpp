/*
 * Builds pixel images in several layouts, converts them to 8-bit RGB or luma, and mirrors or turns
 * them by an orientation number. The layout fixes the channel count and sample size, and the
 * sample size picks the vector type held in the samples variant. Converters visit that variant and
 * let overloads on the sample type reduce values to 8 bits. Pixels are interleaved without row
 * padding, so pixel i starts at i * channels, and the pixel loops run only after a check of the
 * buffer length.
 */
#include "vt_photo_core/image.hpp"

#include <cmath>
#include <utility>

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

// Works because alpha is what makes a count even: plain luma has 1 channel and RGB has 3.
bool has_alpha(PixelLayout layout) { return channel_count(layout) == 2 || channel_count(layout) == 4; }

Image Image::make(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Image image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    // Must follow the three assignments, since sample_count() takes no arguments and can go only
    // by the image itself.
    const std::size_t count = static_cast<std::size_t>(image.sample_count());
    switch (bytes_per_sample(layout)) {
        case 1: image.samples = std::vector<std::uint8_t>(count); break;
        case 2: image.samples = std::vector<std::uint16_t>(count); break;
        // Four-byte samples are floats. As in the other cases, the new samples start at zero.
        default: image.samples = std::vector<float>(count); break;
    }
    return image;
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
    // The body is instantiated for every sample type and must return the same type for each.
    return std::visit([&](const auto& vector) { return body(std::span(vector)); }, image.samples);
}

std::uint8_t to8(std::uint8_t v) { return v; }
std::uint8_t to8(std::uint16_t v) { return sample16_to_8(v); }
std::uint8_t to8(float v) { return sample_f32_to_8(v); }

// Luma on the source's own depth: (2126 R + 7152 G + 722 B) / 10000.
std::uint8_t luma_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The weights total 10000, so white stays at 255 and the cast cannot overflow. Division
    // truncates: pure red gives 542130 / 10000 = 54.
    return static_cast<std::uint8_t>((2126u * r + 7152u * g + 722u * b) / 10000u);
}
std::uint8_t luma_of(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    const std::uint64_t l = (2126ull * r + 7152ull * g + 722ull * b) / 10000ull;
    return sample16_to_8(static_cast<std::uint16_t>(l));
}
// Only the weighted sum is clamped, not each channel, so red at 2.0 gives 0.4252 and then 108.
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
                // Grey is repeated in all three outputs; a second channel, alpha, is dropped
                // without blending.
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

LumaImage to_luma8(const Image& image) {
    LumaImage out{image.width, image.height, {}};
    const std::size_t pixels = static_cast<std::size_t>(image.pixel_count());
    out.pixels.resize(pixels);
    const unsigned channels = channel_count(image.layout);
    visit_samples(image, [&](auto samples) {
        if (samples.size() < pixels * channels) return;
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto* px = samples.data() + i * channels;
            // Both branches compile for every sample type, but px[1] and px[2] are read only when
            // there are at least three channels.
            out.pixels[i] = channels <= 2 ? to8(px[0]) : luma_of(px[0], px[1], px[2]);
        }
    });
    return out;
}

Image to_image(RgbImage rgb) {
    Image image;
    image.width = rgb.width;
    image.height = rgb.height;
    image.layout = PixelLayout::rgb8;
    image.samples = std::move(rgb.pixels);
    return image;
}

namespace {

// Copies each source pixel to its new place. The caller must ensure that the input holds w * h *
// channels samples.
template <class T>
std::vector<T> reorient(const std::vector<T>& in, std::uint32_t w, std::uint32_t h, unsigned channels,
                        std::uint32_t orientation) {
    std::vector<T> out(in.size());
    const bool swaps = orientation >= 5;
    // Orientations 5 to 8 exchange the axes, so an output row is h pixels long.
    const std::size_t out_w = swaps ? h : w;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            std::size_t ox = x;
            std::size_t oy = y;
            switch (orientation) {
                case 2: ox = w - 1 - x; break;
                case 3: ox = w - 1 - x; oy = h - 1 - y; break;
                case 4: oy = h - 1 - y; break;
                case 5: ox = y; oy = x; break;
                // A quarter turn clockwise: with w = 3 and h = 2, source (0, 0) lands at (1, 0),
                // the top right corner of a 2 by 3 result.
                case 6: ox = h - 1 - y; oy = x; break;
                case 7: ox = h - 1 - y; oy = w - 1 - x; break;
                case 8: ox = y; oy = w - 1 - x; break;
                default: break;
            }
            const T* src = in.data() + (y * w + x) * channels;
            T* dst = out.data() + (oy * out_w + ox) * channels;
            for (unsigned c = 0; c < channels; ++c) dst[c] = src[c];
        }
    }
    return out;
}

}  // namespace

Image apply_orientation(Image image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return image;
    if (image.sample_count() == 0) {
        // An image without samples still exchanges its sides, so 0 by 5 becomes 5 by 0.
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
    // Comes after the visit because reorient needs the source dimensions.
    if (orientation >= 5) std::swap(image.width, image.height);
    return image;
}

}  // namespace vt_photo_core
