// The image value every module passes around: width and height as unsigned 32-bit counts, rows
// top to bottom, each row left to right, samples interleaved, in one of ten pixel layouts (in this
// order: 8-bit grey, grey+alpha, RGB, RGBA; the same in 16 bits; 32-bit float RGB and RGBA).
//
// Analysis works on two derived 8-bit images made once per photo:
//   RgbImage rgb = to_rgb8(photo.image);     // alpha dropped, grey repeated, 16-bit/float to 8 bits
//   LumaImage luma = to_luma8(photo.image);  // 0.2126 R + 0.7152 G + 0.0722 B
#pragma once

#include "vt_photo_core/platform/memory.hpp"

#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vt_photo_core {

// The allocator of image samples: large sample arrays take the platform's pixel blocks (a worker
// that keeps them decodes every photo into the same pages), and a sample made without a value is
// left unwritten, so that a decoder writes each sample once instead of after a clearing pass.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(platform::allocate_pixels(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { platform::free_pixels(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept {
        return true;
    }
};

// Sample storage: `PixelVector<T>(n)` leaves the n samples unwritten, `PixelVector<T>(n, T{})`
// clears them.
template <class T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

enum class PixelLayout : std::uint8_t {
    luma8,
    luma_alpha8,
    rgb8,
    rgba8,
    luma16,
    luma_alpha16,
    rgb16,
    rgba16,
    rgb32f,
    rgba32f,
};

// Samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
unsigned channel_count(PixelLayout layout);
// Bytes per sample: 1, 2 or 4.
unsigned bytes_per_sample(PixelLayout layout);
bool has_alpha(PixelLayout layout);

struct Image {
    using Samples = std::variant<PixelVector<std::uint8_t>, PixelVector<std::uint16_t>, PixelVector<float>>;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::rgb8;
    Samples samples;

    // A zero-filled image; the sample vector matches the layout's sample type.
    static Image make(std::uint32_t width, std::uint32_t height, PixelLayout layout);
    // The same with its samples left unwritten, for a writer that sets every one of them.
    static Image make_unfilled(std::uint32_t width, std::uint32_t height, PixelLayout layout);

    std::uint64_t pixel_count() const { return std::uint64_t{width} * height; }
    std::uint64_t sample_count() const { return pixel_count() * channel_count(layout); }

    std::span<std::uint8_t> u8() { return std::get<0>(samples); }
    std::span<const std::uint8_t> u8() const { return std::get<0>(samples); }
    std::span<std::uint16_t> u16() { return std::get<1>(samples); }
    std::span<const std::uint16_t> u16() const { return std::get<1>(samples); }
    std::span<float> f32() { return std::get<2>(samples); }
    std::span<const float> f32() const { return std::get<2>(samples); }
};

// An 8-bit grey image, one byte per pixel.
struct LumaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelVector<std::uint8_t> pixels;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

// An 8-bit RGB image, three bytes per pixel (R, G, B).
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A rectangle of an image in whole pixels (of the oriented image). The modules that cut a crop
// clamp it into the image themselves.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// 16-bit sample to 8 bits, rounded: v / 257.
constexpr std::uint8_t sample16_to_8(std::uint16_t value) {
    return static_cast<std::uint8_t>((std::uint32_t{value} + 128) / 257);
}
// Float sample (0..1) to 8 bits, clamped and rounded; NaN gives 0.
std::uint8_t sample_f32_to_8(float value);

// Alpha dropped, grey repeated into the three channels, 16-bit and float samples reduced to 8 bits.
RgbImage to_rgb8(const Image& image);
// Luma with the weights 0.2126, 0.7152, 0.0722 (integer arithmetic on the source's own depth, then
// reduced to 8 bits); grey layouts keep their grey value.
LumaImage to_luma8(const Image& image);
// The luma of `count` 8-bit RGB pixels, exactly as to_luma8 makes it: a decoder that has the rows
// at hand makes the luma image with them.
void rgb8_to_luma8(const std::uint8_t* rgb, std::uint8_t* luma, std::size_t count);
// The 8-bit RGB image as an Image value (layout rgb8), copied.
Image to_image(const RgbImage& rgb);

// Turns the image to an EXIF orientation (1 to 8; any other value leaves it as it is). A quarter
// turn is clockwise; the layout does not change.
Image apply_orientation(Image image, std::uint32_t orientation);
LumaImage apply_orientation(LumaImage luma, std::uint32_t orientation);

// Where the stored pixel (x, y) of a width × height frame lands once the frame is turned to an
// EXIF orientation as apply_orientation turns it.
struct PixelPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
inline PixelPoint oriented_point(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t orientation) {
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {height - 1 - y, x};
        case 7: return {height - 1 - y, width - 1 - x};
        case 8: return {y, width - 1 - x};
        default: return {x, y};
    }
}

}  // namespace vt_photo_core
