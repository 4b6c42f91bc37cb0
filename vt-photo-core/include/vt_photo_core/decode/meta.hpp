// Photo metadata: the capture facts of one photo as one record, from the file's EXIF block
// (read_exif_file, through exiv2) or from the RAW metadata block decoding kept
// (meta_from_raw), and the subject area the camera recorded. Decoding reads all of it once, with
// the pixels, and hands it on in DecodedPhoto::metadata; the readers by path serve a photo that
// was decoded without it.
//
//   const PhotoMetadata metadata = photo.metadata ? *photo.metadata : read_photo_metadata(path);
//   if (metadata.subject_area)
//       if (auto crop = subject_area_to_crop(*metadata.subject_area, image.width, image.height)) use(*crop);
//
// Nothing here fails: an unreadable file, a missing block or a field of an unexpected type gives
// absent fields. Nothing is logged (exiv2's own log is muted) and no state is kept.
#pragma once

#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core {

// A rational as stored in the file: unsigned for RATIONAL, signed values fit as well.
struct RawRational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    bool operator==(const RawRational&) const = default;
};

struct RawGps {
    std::array<RawRational, 3> latitude{};
    std::string latitude_ref;
    std::array<RawRational, 3> longitude{};
    std::string longitude_ref;

    bool operator==(const RawGps&) const = default;
};

// The RAW metadata block: what LibRaw read of the file's own metadata. The EXIF values are taken
// as stored in the file where LibRaw's EXIF callback reaches them, else from LibRaw's parsed
// (floating) values.
struct RawMetadata {
    std::string make;   // LibRaw's camera maker text
    std::string model;  // LibRaw's camera model text
    std::optional<std::string> date_time_original;      // "YYYY:MM:DD HH:MM:SS" as stored
    std::optional<std::string> sub_sec_time_original;
    std::optional<std::uint32_t> iso_speed_ratings;      // 0x8827
    std::optional<std::uint32_t> iso_speed;              // 0x8833
    std::optional<std::uint32_t> recommended_exposure_index;  // 0x8832
    std::optional<RawRational> f_number;
    std::optional<RawRational> exposure_time;
    std::optional<RawRational> focal_length;
    std::optional<RawRational> exposure_bias;
    std::optional<RawGps> gps;
    std::optional<std::uint32_t> orientation;  // EXIF orientation value, from LibRaw's flip

    bool operator==(const RawMetadata&) const = default;
};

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

    bool operator==(const PhotoMeta&) const = default;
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

// What decoding reads of a photo's metadata, once, and hands on with its pixels
// (DecodedPhoto::metadata): the record, the subject area, and the EXIF orientation value the
// image was turned by (1 when none).
struct PhotoMetadata {
    PhotoMeta meta;
    std::optional<SubjectArea> subject_area;
    std::uint32_t orientation = 1;

    bool operator==(const PhotoMetadata&) const = default;
};

// Where the EXIF block of a HEIF file comes from when exiv2 cannot place it: libheif in this
// thread's decoder helper, or libheif in this process (for the helper program alone).
enum class HeifExif { from_helper, in_this_process };

// read_exif_file, exif_subject_area and read_exif_orientation of one reading of the file.
PhotoMetadata read_photo_metadata(const std::filesystem::path& path, HeifExif heif = HeifExif::from_helper);
// The metadata of a RAW metadata block and the subject area read with it.
PhotoMetadata photo_metadata_from_raw(const RawMetadata& block, std::optional<SubjectArea> subject_area);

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

// The area of SubjectArea's components (the first two, three or four; none for any other count),
// with the given orientation; the RAW road reads the components itself.
std::optional<SubjectArea> subject_area_of_components(const std::vector<std::int64_t>& components,
                                                     std::uint32_t orientation);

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
