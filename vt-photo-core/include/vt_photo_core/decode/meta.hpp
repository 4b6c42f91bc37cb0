// Photo metadata: the capture facts of one photo as one record, from the file's EXIF block
// (read_exif_file, through exiv2) or from the RAW metadata block decoding kept
// (meta_from_raw), and the subject area the camera recorded.
//
//   PhotoMeta meta = photo.raw_meta ? meta_from_raw(*photo.raw_meta) : read_exif_file(path);
//   if (auto area = exif_subject_area(path))
//       if (auto crop = subject_area_to_crop(*area, image.width, image.height)) use(*crop);
//
// Nothing here fails: an unreadable file, a missing block or a field of an unexpected type gives
// absent fields. Nothing is logged (exiv2's own log is muted) and no state is kept.
#pragma once

#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core {

struct PhotoMeta {
    std::optional<double> f_number;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> date_taken;
    std::optional<std::string> exposure_time;
    std::optional<std::string> focal_length;
    std::optional<std::uint32_t> iso;
    std::optional<std::int64_t> taken_ms;  // camera wall-clock time read as UTC
    std::optional<double> exposure_bias_ev;
    std::optional<std::string> orientation;  // "Top-left" ... "Left-bottom", "Unknown"
    std::optional<std::uint32_t> x_resolution;
};

// The frame's camera summary: the first nine fields of PhotoMeta.
struct ExifSummary {
    std::optional<double> f_number;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> date_taken;
    std::optional<std::string> exposure_time;
    std::optional<std::string> focal_length;
    std::optional<std::uint32_t> iso;
};

ExifSummary exif_summary(const PhotoMeta& meta);

// The EXIF subject area in pixels of the image as stored (before orientation): the centre, and
// 0 × 0 for a point, the diameter twice for a circle; the file's orientation (1 when none).
struct SubjectArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t orientation = 1;

    bool operator==(const SubjectArea&) const = default;
};

PhotoMeta read_exif_file(const std::filesystem::path& path);
PhotoMeta meta_from_raw(const RawMetadata& block);
std::optional<SubjectArea> exif_subject_area(const std::filesystem::path& path);
// The area as a crop of the oriented image of width × height; none when it is outside, covers
// more than 0.15 of the frame or would be narrower than 16 pixels.
std::optional<PixelRect> subject_area_to_crop(const SubjectArea& area, std::uint32_t width, std::uint32_t height);

// The Orientation (0x0112) of the primary image when BYTE, SHORT or LONG; 1 in every other case.
// The codec road turns its images by it.
std::uint32_t read_exif_orientation(const std::filesystem::path& path);

// The RAW metadata block filled from the file's EXIF block, for a RAW file read through its
// embedded preview because LibRaw could not read it; none when exiv2 finds no EXIF block.
std::optional<RawMetadata> raw_metadata_from_exif(const std::filesystem::path& path);

// Sets exiv2 up once per process (muted log, XMP parser ready for threads, BMFF files read), for
// other readers of exiv2 in the core; every function here does it itself.
void prepare_exif_reader();

// Helpers, exposed for their tests.
std::string orientation_name(std::uint32_t orientation);
// A 64-bit float as the shortest decimal that reads back the same, no exponent, no trailing ".0";
// "inf", "-inf" and "NaN" for the rest.
std::string exif_number_text(double value);
// Bytes split at NUL, each string quoted and escaped, joined by ", ".
std::string exif_ascii_text(std::string_view bytes);
std::optional<std::int64_t> parse_exif_datetime_ms(std::string_view text);
std::optional<std::int64_t> parse_datetime_field(std::string_view text, std::size_t begin, std::size_t end);
std::int64_t days_from_civil_ms(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                std::int64_t minute, std::int64_t second);
std::int64_t subsec_to_ms(std::optional<std::string_view> text);
std::string_view leading_digits(std::string_view text);
std::string exif_datetime_to_iso(std::string_view text);

}  // namespace vt_photo_core
