// A small little-endian TIFF writer for test fixtures: EXIF blocks with odd field types and
// counts, plain TIFF images, and DNG files. Values are given as stored; nothing is checked.
//
//   TiffIfd exif;
//   exif.ascii(0x9003, "2024:05:01 12:34:56");
//   TiffIfd ifd0;
//   ifd0.ascii(0x010F, std::string("Canon\0\0\0", 8)).shorts(0x0112, {6}).child(0x8769, exif);
//   std::string jpeg = jpeg_with_exif(plain_jpeg, write_tiff(ifd0));
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt_photo_core::testing {

// Little-endian appends, for this writer and the other fixture writers.
inline void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

enum TiffType : std::uint16_t {
    tiff_byte = 1,
    tiff_ascii = 2,
    tiff_short = 3,
    tiff_long = 4,
    tiff_rational = 5,
    tiff_undefined = 7,
    tiff_srational = 10,
};

inline constexpr std::uint16_t tag_exif_ifd = 0x8769;
inline constexpr std::uint16_t tag_gps_ifd = 0x8825;
inline constexpr std::uint16_t tag_sub_ifds = 0x014A;

class TiffIfd {
public:
    // ASCII bytes exactly as given (add the terminating NUL yourself when it should be there).
    TiffIfd& ascii(std::uint16_t tag, std::string_view bytes);
    // A text with one terminating NUL.
    TiffIfd& text(std::uint16_t tag, std::string_view value) { return ascii(tag, std::string(value) + '\0'); }
    TiffIfd& bytes(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string data);
    TiffIfd& shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
    TiffIfd& longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
    TiffIfd& rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values);
    TiffIfd& srationals(std::uint16_t tag, const std::vector<std::pair<std::int32_t, std::int32_t>>& values);
    // A directory reached through a LONG pointer (Exif, GPS, SubIFDs).
    TiffIfd& child(std::uint16_t tag, TiffIfd directory);
    // A LONG field holding the offset of `data`, placed after the directory (StripOffsets and the like).
    TiffIfd& blob(std::uint16_t tag, std::string data);

private:
    friend std::string write_tiff(const TiffIfd& ifd0);
    // Appends the directory and what it points to; answers the directory's offset.
    std::uint32_t write_to(std::string& out) const;
    struct Entry {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::string data;
        std::vector<TiffIfd> children;
        bool is_blob = false;
    };
    std::map<std::uint16_t, Entry> entries_;
};

std::string write_tiff(const TiffIfd& ifd0);

// The JPEG with an APP1 "Exif" segment holding the TIFF bytes, right after the SOI marker.
std::string jpeg_with_exif(std::string_view jpeg, std::string_view tiff);

}  // namespace vt_photo_core::testing
