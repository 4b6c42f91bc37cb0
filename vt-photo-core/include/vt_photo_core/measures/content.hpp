// How much of an image is flat: a screenshot or a graphic is mostly flat, a photograph hardly
// ever is (its noise alone breaks the flatness).
//
//   bool graphic = flat_fraction(luma) >= 0.6 && !meta.make && !meta.model;
#pragma once

#include "vt_photo_core/image/image.hpp"

namespace vt_photo_core {

// The share, 0 to 1, of sampled pixels (odd columns of odd rows, inside the border) whose right
// and lower neighbours both differ from them by less than 2 levels; 0 under 3 pixels on a side.
double flat_fraction(const LumaImage& luma);

}  // namespace vt_photo_core
