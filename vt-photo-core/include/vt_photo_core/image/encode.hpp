// JPEG and PNG writing to bytes in memory. The preview cache, the face crops and the focus-peak
// overlays write their files through these; the caller decides where the bytes go.
//
//   Result<std::string> jpeg = encode_jpeg(to_rgb8(photo.image), 90);
//   Result<std::string> png = encode_png(overlay);   // 8- or 16-bit grey, grey+alpha, RGB, RGBA
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <string>

namespace vt_photo_core {

// Baseline JPEG, 4:2:0 chroma, quality clamped to 1..100. Fails on an empty image or on pixels
// shorter than width × height × 3.
Result<std::string> encode_jpeg(const RgbImage& image, int quality);

// PNG of the image's own layout for the 8- and 16-bit layouts; float layouts are written as 8-bit
// RGB or RGBA. Fails on an empty image or on samples shorter than the layout needs.
Result<std::string> encode_png(const Image& image);

}  // namespace vt_photo_core
