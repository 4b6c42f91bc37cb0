// Photo files for tests and benchmarks, made in memory: every codec format round-tripped from an
// Image, header-only files that lie about their size, HEIF from libheif's encoder, and a
// synthetic DNG with a JPEG preview and the usual capture metadata.
//
//   Image pattern = quadrant_image(64, 32, PixelLayout::rgb8);
//   write_file(dir / "a.webp", webp_bytes(pattern));
#pragma once

#include "tiff_builder.hpp"

#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vt_photo_core::testing {

// Four flat quadrants: top-left red, top-right green, bottom-left blue, bottom-right white (alpha
// 255, or 128 in the bottom-right quadrant when the layout has alpha). 8- or 16-bit layouts.
Image quadrant_image(std::uint32_t width, std::uint32_t height, PixelLayout layout);

// The colour (8-bit RGB) of pixel (x, y), whatever the layout.
std::array<std::uint8_t, 3> rgb_at(const Image& image, std::uint32_t x, std::uint32_t y);

std::string jpeg_bytes(const Image& image, int quality = 95);

// A camera-like 6000 × 4000 frame for the benches: a smooth sky, a textured disc, a building with
// windows, a blown lamp and sensor noise; `seed` moves the shapes and changes the noise.
RgbImage synthetic_frame(std::uint32_t seed);
// The same scene scaled to width × height. Seeds equal modulo 15 give the same shapes with other noise.
RgbImage synthetic_frame(std::uint32_t seed, std::uint32_t width, std::uint32_t height);
std::string png_bytes(const Image& image);
// Uncompressed strips; TIFF's own sample layout (8 or 16 bits, grey or RGB, with alpha).
// With an orientation other than 0 the Orientation tag (0x0112) is written too.
std::string tiff_bytes(const Image& image, std::uint16_t orientation = 0);
std::string webp_bytes(const Image& image);  // lossless; rgb8 or rgba8
std::string gif_bytes(const Image& image);   // rgb8 with at most 256 colours
std::string bmp_bytes(const Image& image);   // rgb8 (24-bit) or rgba8 (32-bit with alpha mask)
std::string jxl_bytes(const Image& image, std::uint32_t orientation = 1);  // lossless; 8- or 16-bit
// HEIC through libheif's HEVC encoder; optional EXIF (a TIFF block) attached to the image.
std::string heif_bytes(const Image& rgb, const std::optional<std::string>& exif_tiff = std::nullopt);

// Small valid files whose header claims width × height.
std::string header_only_jpeg(std::uint32_t width, std::uint32_t height);
std::string header_only_png(std::uint32_t width, std::uint32_t height);
std::string header_only_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits);

// The raw Compression of JPEG XL, new in DNG 1.7: our LibRaw refuses the whole file.
inline constexpr std::uint16_t dng_jpeg_xl = 52546;

struct DngOptions {
    std::uint32_t raw_width = 1200;  // 16-bit RGGB mosaic
    std::uint32_t raw_height = 800;
    std::uint32_t preview_width = 1600;  // 0: no preview
    std::uint32_t preview_height = 1067;
    std::uint16_t orientation = 6;
    bool bitmap_preview = false;      // the preview stored as uncompressed RGB rather than JPEG
    bool exif = true;                 // Exif and GPS directories
    const char* date_time = nullptr;  // DateTime (0x0132) in IFD0 when given
    // Another raw Compression (dng_jpeg_xl, 52546) stores a short stand-in for the data.
    std::uint16_t raw_compression = 1;
    std::uint32_t thumbnail_width = 0;          // a second, smaller JPEG preview ahead of the main one (3:2)
    std::vector<std::uint16_t> subject_area{};  // SubjectArea (0x9214) in the Exif directory when given
};
// A DNG: IFD0 the raw mosaic with Make, Model, Orientation and the DNG colour tags; a SubIFD with
// the JPEG preview; Exif with DateTimeOriginal 2024:05:01 12:34:56, SubSecTimeOriginal 07,
// ExposureTime 10/2500, FNumber 28/10, FocalLength 243/10, ISO 400, ExposureBias -2/3; GPS
// 51/1 30/1 0/1 S and 0/1 7/1 30/1 W.
std::string dng_bytes(const DngOptions& options = {});

}  // namespace vt_photo_core::testing
