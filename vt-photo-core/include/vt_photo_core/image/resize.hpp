// The image resizer: a separable convolution with a bilinear (triangle) filter, optionally reading
// from a source rectangle given in floating-point pixels of the source.
//
//   Result<RgbImage> input = resize(rgb, 224, 224);                       // whole image
//   Result<RgbImage> eye = resize(rgb, 64, 64, SourceRect{x, y, w, h});   // a crop, scaled
//
// A source rectangle that is empty, not finite or reaches outside the image, and an output of zero
// width or height, are refused with an error instead of being read out of bounds.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <optional>

namespace vt_photo_core {

// A rectangle of the source in pixels; fractional edges are allowed.
struct SourceRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same rectangle of whole pixels.
    static SourceRect of(const PixelRect& rect) {
        return SourceRect{static_cast<double>(rect.x), static_cast<double>(rect.y), static_cast<double>(rect.width),
                          static_cast<double>(rect.height)};
    }
};

// The sides of a width × height image fitted into a longer side of at most `longest`: each side
// becomes floor(side × longest / m), at least 1, where m is the longer side; both stay as they are
// when m is `longest` or less.
struct FittedSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool resized = false;
};
FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t longest);

Result<LumaImage> resize(const LumaImage& image, std::uint32_t width, std::uint32_t height,
                         const std::optional<SourceRect>& source = std::nullopt);
Result<RgbImage> resize(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                        const std::optional<SourceRect>& source = std::nullopt);
// Any of the ten layouts; the result keeps the layout.
Result<Image> resize(const Image& image, std::uint32_t width, std::uint32_t height,
                     const std::optional<SourceRect>& source = std::nullopt);

}  // namespace vt_photo_core
