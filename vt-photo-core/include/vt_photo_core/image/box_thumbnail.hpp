// The exact-size box-average thumbnail: the source is stretched over the output grid whatever the
// aspect ratio, and each output pixel is the mean of the source area that falls into its cell.
// Source pixels cut by a cell edge count by the fraction of them inside the cell, so the same rule
// mixes neighbouring pixels when the source is smaller than the output.
//
//   LumaImage small = box_thumbnail(luma, 128, 128);   // the perceptual hash's input
//
// The arithmetic is exact (integer areas); each mean is rounded to the nearest level, halves up.
// An output side of 0 gives an empty image; a source without pixels (or whose pixel buffer is
// shorter than its sides say) gives a black one.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <cstdint>

namespace vt_photo_core {

LumaImage box_thumbnail(const LumaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace vt_photo_core
