// How the image models take a picture: the 8-bit RGB pixels of an image spread over the three
// planes of a [1, 3, H, W] float tensor, one plane per channel, each sample converted on the way.
//
//   fill_planes(resized, input.floats(), YOLOX_WIDTH, ChannelOrder::bgr,
//               [](std::uint8_t v, std::size_t) { return float(v); });
//
// The image fills the top-left corner of the planes; the rest keeps what the tensor held.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vt_photo_core::ai {

enum class ChannelOrder { rgb, bgr };

// `convert(sample, plane)` gives the float of one sample for plane 0, 1 or 2 of the tensor.
// `plane_width` is the width of a plane, the image's width or more; a plane holds a third of
// `planes`.
template <class Convert>
void fill_planes(const RgbImage& image, std::span<float> planes, std::size_t plane_width, ChannelOrder order,
                 Convert convert) {
    const std::size_t plane = planes.size() / 3;
    const std::uint8_t* pixels = image.pixels.data();
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = pixels + (y * image.width + x) * 3;
            const std::size_t at = y * plane_width + x;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t channel = order == ChannelOrder::rgb ? c : 2 - c;
                planes[c * plane + at] = convert(p[channel], c);
            }
        }
    }
}

}  // namespace vt_photo_core::ai
