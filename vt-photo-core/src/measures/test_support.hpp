// What the measures' tests share.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <cstddef>
#include <cstdint>

namespace vt_photo_core::test {

// A grey picture of one level.
inline LumaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
    return LumaImage{width, height, PixelVector<std::uint8_t>(std::size_t{width} * height, level)};
}

}  // namespace vt_photo_core::test
