// Pixel rectangles of the oriented image, shared by the modules that cut crops.
#pragma once

#include <cstdint>

namespace vt_photo_core {

// x, y, width and height in pixels of the oriented image.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

}  // namespace vt_photo_core
