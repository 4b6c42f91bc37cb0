// Photo decoding: one photo file to pixels turned to its EXIF orientation, and which files are
// photographs at all. The road is chosen by the file's extension alone:
//   - camera RAW (RAW_EXTENSIONS) through LibRaw: the embedded preview when its longer side is at
//     least RAW_PREVIEW_MIN_SIDE, else the full develop to 16-bit sRGB;
//   - HEIF (HEIF_EXTENSIONS) through libheif, 8-bit RGBA as the container presents it;
//   - everything else (CODEC_EXTENSIONS) through the per-format codecs, decoder chosen by extension.
//
//   Result<DecodedPhoto> photo = decode_photo(path);
//   if (!photo) return photo.error();             // "raw: ...", "heif: ..." or the codec's text
//   LumaImage luma = to_luma8(photo->image);
//   PhotoMeta meta = photo->raw_meta ? meta_from_raw(*photo->raw_meta) : read_exif_file(path);
//
// Every function here may be called from many threads at once; nothing is shared between calls
// (each thread has its own decoder helper).
// Log lines use the target "vt_photo_core::decode".
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vt_photo_core {

inline constexpr std::string_view decode_log_target = "vt_photo_core::decode";

// The largest width × height the HEIF and codec roads accept (equal passes). RAW is not held to it.
inline constexpr std::uint64_t DECODE_PIXEL_LIMIT = 268'435'456;
// An embedded RAW preview whose longer side is at least this is used as the photo.
inline constexpr std::uint32_t RAW_PREVIEW_MIN_SIDE = 1'600;
// The allocation ceiling of one codec-road decode: width × height × channels × bytes per sample.
inline constexpr std::uint64_t DECODE_ALLOCATION_LIMIT = 512ull * 1024 * 1024;

inline constexpr std::array<std::string_view, 9> CODEC_EXTENSIONS = {
    "jpeg", "jpg", "tiff", "tif", "webp", "png", "bmp", "gif", "jxl"};
inline constexpr std::array<std::string_view, 3> HEIF_EXTENSIONS = {"heic", "heif", "hif"};
inline constexpr std::array<std::string_view, 25> RAW_EXTENSIONS = {
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "srw",
    "dng", "raw", "rwl", "iiq", "3fr", "fff", "mrw", "dcr", "kdc", "mos", "erf", "x3f"};

enum class PhotoClass { Other, Raw, Heif };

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

struct DecodedPhoto {
    std::optional<RawMetadata> raw_meta;
    Image image;
};

// The extension rule: the text after the last '.' of the file name; a name that starts with '.'
// and has no other '.' has none. Lower-cased in ASCII; none when not valid UTF-8.
std::optional<std::string> photo_extension(const std::filesystem::path& path);

bool is_supported_image(const std::filesystem::path& path);
PhotoClass raw_or_heif(const std::filesystem::path& path);

Result<DecodedPhoto> decode_photo(const std::filesystem::path& path);

// Width and height from the image header alone, with the codec road's decoder for the file's
// extension; none for RAW and HEIF extensions, other extensions and headers that cannot be read.
// Nothing is decoded: the scan sizes its memory reservations by it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> codec_header_size(const std::filesystem::path& path);

// Nothing when width × height ≤ DECODE_PIXEL_LIMIT, else the pixel-limit message.
Result<void> check_pixel_limit(std::uint32_t width, std::uint32_t height);

// MemAvailable of /proc/meminfo in bytes (platform::available_memory); none when it cannot be read.
std::optional<std::uint64_t> available_memory();

// The three roads; decode_photo picks one by raw_or_heif. The RAW and HEIF roads run their
// library in this thread's decoder helper (decoder_helper.hpp), never in this process.
Result<DecodedPhoto> decode_raw(const std::filesystem::path& path);
Result<DecodedPhoto> decode_heif(const std::filesystem::path& path);
Result<DecodedPhoto> decode_codec(const std::filesystem::path& path);

// The RAW and HEIF roads, and the HEIF Exif item read of the metadata, run in the calling
// process. Only the decoder helper program calls these: a damaged file can crash LibRaw or make
// libheif allocate without bound.
Result<DecodedPhoto> decode_raw_in_process(const std::filesystem::path& path);
Result<DecodedPhoto> decode_heif_in_process(const std::filesystem::path& path);
std::optional<std::string> heif_exif_item_in_process(const std::filesystem::path& path);

}  // namespace vt_photo_core
