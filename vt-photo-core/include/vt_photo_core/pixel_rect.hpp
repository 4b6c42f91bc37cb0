// A rectangle of whole pixels in the oriented image: left and top edge, width and height.
// Its right edge x + width is reckoned in 64 bits (`right`, `bottom`), never in 32.
#pragma once

#include <cstdint>

namespace vt_photo_core {

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

}  // namespace vt_photo_core
