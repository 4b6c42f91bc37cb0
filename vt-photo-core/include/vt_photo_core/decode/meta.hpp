// Photo metadata: the capture facts of one photo as one record, from the file's EXIF block
// (read_exif_file, through exiv2) or from the RAW metadata block decoding kept
// (meta_from_raw), and the subject area the camera recorded. Decoding reads all of it once, with
// the pixels, and hands it on in DecodedPhoto::metadata; the readers by path serve a photo that
// was decoded without it.
//
// The records, which is which:
//   RawMetaBlock  what LibRaw read of a RAW file, values as stored (DecodedPhoto::raw_meta);
//   PhotoMeta     a photo's metadata record, the same from either source;
//   ExifSummary   its first nine fields, the frame's camera summary (PhotoMeta is built on it);
//   DecodedMeta   a PhotoMeta with the subject area and orientation value read in the same pass
//                 (DecodedPhoto::metadata).
// The text forms of the EXIF values are in exif_text.hpp.
//
//   const DecodedMeta metadata = photo.metadata ? *photo.metadata : read_decoded_meta(path);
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
struct RawMetaBlock {
    std::string make;                               // LibRaw's camera maker text
    std::string model;                              // LibRaw's camera model text
    std::optional<std::string> date_time_original;  // "YYYY:MM:DD HH:MM:SS" as stored
    std::optional<std::string> sub_sec_time_original;
    std::optional<std::uint32_t> iso_speed_ratings;           // 0x8827
    std::optional<std::uint32_t> iso_speed;                   // 0x8833
    std::optional<std::uint32_t> recommended_exposure_index;  // 0x8832
    std::optional<RawRational> f_number;
    std::optional<RawRational> exposure_time;
    std::optional<RawRational> focal_length;
    std::optional<RawRational> exposure_bias;
    std::optional<RawGps> gps;
    std::optional<std::uint32_t> orientation;  // EXIF orientation value, from LibRaw's flip

    bool operator==(const RawMetaBlock&) const = default;
};

// The frame's camera summary: the first nine fields of a photo's metadata record.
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

    bool operator==(const ExifSummary&) const = default;
};

// A photo's metadata record: the camera summary's nine fields, then the rest.
struct PhotoMeta : ExifSummary {
    std::optional<std::int64_t> taken_ms;  // camera wall-clock time read as UTC
    std::optional<double> exposure_bias_ev;
    std::optional<std::string> orientation;  // "Top-left" ... "Left-bottom", "Unknown"
    std::optional<std::uint32_t> x_resolution;

    bool operator==(const PhotoMeta&) const = default;
};

// The summary part of the record.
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
struct DecodedMeta {
    PhotoMeta meta;
    std::optional<SubjectArea> subject_area;
    std::uint32_t orientation = 1;

    bool operator==(const DecodedMeta&) const = default;
};

// Where the EXIF block of a HEIF file comes from when exiv2 cannot place it: libheif in this
// thread's decoder helper, or libheif in this process (for the helper program alone).
enum class HeifExif { from_helper, in_this_process };

// read_exif_file, exif_subject_area and read_exif_orientation of one reading of the file.
DecodedMeta read_decoded_meta(const std::filesystem::path& path, HeifExif heif = HeifExif::from_helper);
// The metadata of a RAW metadata block and the subject area read with it.
DecodedMeta decoded_meta_from_raw(const RawMetaBlock& block, std::optional<SubjectArea> subject_area);

PhotoMeta read_exif_file(const std::filesystem::path& path);
PhotoMeta meta_from_raw(const RawMetaBlock& block);
std::optional<SubjectArea> exif_subject_area(const std::filesystem::path& path);
// The area as a crop of the oriented image of width × height; none when it is outside, covers
// more than 0.15 of the frame or would be narrower than 16 pixels.
std::optional<PixelRect> subject_area_to_crop(const SubjectArea& area, std::uint32_t width, std::uint32_t height);

// The Orientation (0x0112) of the primary image when BYTE, SHORT or LONG; 1 in every other case.
// The codec road turns its images by it.
std::uint32_t read_exif_orientation(const std::filesystem::path& path);

// The RAW metadata block filled from the file's EXIF block, for a RAW file read through its
// embedded preview because LibRaw could not read it; none when exiv2 finds no EXIF block.
std::optional<RawMetaBlock> raw_meta_block_from_exif(const std::filesystem::path& path);

// Sets exiv2 up once per process (muted log, XMP parser ready for threads, BMFF files read), for
// other readers of exiv2 in the core; every function here does it itself.
void prepare_exif_reader();

// The area of SubjectArea's components (the first two, three or four; none for any other count),
// with the given orientation; the RAW road reads the components itself.
std::optional<SubjectArea> subject_area_of_components(const std::vector<std::int64_t>& components,
                                                      std::uint32_t orientation);

}  // namespace vt_photo_core
