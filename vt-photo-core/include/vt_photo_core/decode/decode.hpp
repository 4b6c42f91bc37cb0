// Photo decoding: one photo file to pixels turned to its EXIF orientation, and which files are
// photographs at all. The road is chosen by the file's extension alone, in one table
// (PHOTO_FORMATS) that the folder walk and the sidecars read as well:
//   - camera RAW (RAW_EXTENSIONS) through LibRaw: the embedded preview when its longer side is at
//     least RAW_PREVIEW_MIN_SIDE, else the full develop to 16-bit sRGB;
//   - HEIF (HEIF_EXTENSIONS) through libheif, 8-bit RGBA as the container presents it;
//   - everything else (CODEC_EXTENSIONS) through the per-format codecs, decoder chosen by extension.
//
// Each road reads the photo's metadata once, with the pixels, and hands it on (meta.hpp).
//
//   DecodedPhoto photo = VT_TRY(decode_photo(path));  // "raw: ...", "heif: ..." or the codec's text
//   LumaImage luma = to_luma8(photo.image);
//   if (photo.metadata) use(photo.metadata->meta, photo.metadata->subject_area);
//
// Every function here may be called from many threads at once; nothing is shared between calls
// (each thread has its own decoder helper).
// Log lines use the target "vt_photo_core::decode".
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The road a photo takes, and on the codec road the decoder that reads it.
enum class DecodeRoad { codec, heif, raw };
enum class Codec { none, jpeg, png, tiff, webp, gif, bmp, jxl };
// Where a photo's XMP sidecar goes: its full name with ".xmp" added (IMG_1.jpg.xmp), or its stem
// with the extension "xmp" (IMG_1.CR2 → IMG_1.xmp), as the common RAW editors name them.
enum class SidecarName { full_name, stem };

// One supported extension (lower case, no dot) and everything that depends on it.
struct PhotoFormat {
    std::string_view extension;
    DecodeRoad road = DecodeRoad::codec;
    Codec codec = Codec::none;  // Codec::none off the codec road
    SidecarName sidecar = SidecarName::full_name;
};

// The one table of supported photo files: the folder walk, the choice of road and decoder, and
// the sidecar's name all read it.
inline constexpr PhotoFormat PHOTO_FORMATS[] = {
    {"jpeg", DecodeRoad::codec, Codec::jpeg},
    {"jpg", DecodeRoad::codec, Codec::jpeg},
    {"tiff", DecodeRoad::codec, Codec::tiff},
    {"tif", DecodeRoad::codec, Codec::tiff},
    {"webp", DecodeRoad::codec, Codec::webp},
    {"png", DecodeRoad::codec, Codec::png},
    {"bmp", DecodeRoad::codec, Codec::bmp},
    {"gif", DecodeRoad::codec, Codec::gif},
    {"jxl", DecodeRoad::codec, Codec::jxl},
    {"heic", DecodeRoad::heif},
    {"heif", DecodeRoad::heif},
    {"hif", DecodeRoad::heif},
    {"cr2", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"cr3", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"crw", DecodeRoad::raw},
    {"nef", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"nrw", DecodeRoad::raw},
    {"arw", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"srf", DecodeRoad::raw},
    {"sr2", DecodeRoad::raw},
    {"raf", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"orf", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"rw2", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"pef", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"srw", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"dng", DecodeRoad::raw, Codec::none, SidecarName::stem},
    {"raw", DecodeRoad::raw},
    {"rwl", DecodeRoad::raw},
    {"iiq", DecodeRoad::raw},
    {"3fr", DecodeRoad::raw},
    {"fff", DecodeRoad::raw},
    {"mrw", DecodeRoad::raw},
    {"dcr", DecodeRoad::raw},
    {"kdc", DecodeRoad::raw},
    {"mos", DecodeRoad::raw},
    {"erf", DecodeRoad::raw},
    {"x3f", DecodeRoad::raw},
};

namespace detail {
constexpr std::size_t extension_count(DecodeRoad road) {
    std::size_t count = 0;
    for (const PhotoFormat& format : PHOTO_FORMATS) count += format.road == road ? 1 : 0;
    return count;
}
template <DecodeRoad road>
constexpr std::array<std::string_view, extension_count(road)> extensions_of() {
    std::array<std::string_view, extension_count(road)> list{};
    std::size_t next = 0;
    for (const PhotoFormat& format : PHOTO_FORMATS)
        if (format.road == road) list[next++] = format.extension;
    return list;
}
}  // namespace detail

// The extensions of each road, in the table's order.
inline constexpr auto CODEC_EXTENSIONS = detail::extensions_of<DecodeRoad::codec>();
inline constexpr auto HEIF_EXTENSIONS = detail::extensions_of<DecodeRoad::heif>();
inline constexpr auto RAW_EXTENSIONS = detail::extensions_of<DecodeRoad::raw>();

enum class PhotoClass { Other, Raw, Heif };

struct DecodedPhoto {
    std::optional<RawMetaBlock> raw_meta;
    Image image;
    // to_luma8(image), when the decoder made it from the rows it had at hand (8-bit colour JPEGs
    // on the codec road): the analysis takes it instead of reading the whole image again.
    std::optional<LumaImage> luma;
    // The metadata, read once with the pixels: from the RAW block, or from the EXIF block the codec
    // and HEIF roads read. Absent for a RAW read through its embedded preview, for metadata too
    // long to come back from the helper, and for a photo put together elsewhere: its readers then
    // read the file (meta_from_raw of raw_meta, or read_exif_file, and exif_subject_area).
    std::optional<DecodedMeta> metadata;
};

// The extension rule: the text after the last '.' of the file name; a name that starts with '.'
// and has no other '.' has none. Lower-cased in ASCII; none when not valid UTF-8.
std::optional<std::string> photo_extension(const std::filesystem::path& path);

// The table's entry for the path's extension; none for a file that is not a supported photo.
const PhotoFormat* photo_format(const std::filesystem::path& path);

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
// The in-process road of one codec, whatever the file's extension says.
Result<DecodedPhoto> decode_codec_as(const std::filesystem::path& path, Codec codec);
// The RAW road's result, unless the road refused a file that is really a JPEG (its first bytes say
// so) and the JPEG road reads it: then that photo, without a RAW metadata block.
Result<DecodedPhoto> or_as_jpeg(const std::filesystem::path& path, Result<DecodedPhoto> raw);

// The RAW and HEIF roads, and the HEIF Exif item read of the metadata, run in the calling
// process. Only the decoder helper program calls these: a damaged file can crash LibRaw or make
// libheif allocate without bound.
Result<DecodedPhoto> decode_raw_in_process(const std::filesystem::path& path);
Result<DecodedPhoto> decode_heif_in_process(const std::filesystem::path& path);
std::optional<std::string> heif_exif_item_in_process(const std::filesystem::path& path);

// The RAW road read up to the JPEG preview it takes as the photo, that JPEG left compressed: the
// helper answers these few hundred kilobytes, and the application decodes them with the codec
// road's JPEG decoder (decode_raw_preview). Where the road takes no JPEG preview (a bitmap
// preview, a develop, an error), the reading holds the road's whole result.
struct RawReading {
    DecodedPhoto photo;             // without its image while `jpeg` is not empty
    std::string jpeg;               // the preview, still compressed; empty: `photo` is the road's result
    std::uint32_t orientation = 1;  // the preview's turn once decoded (EXIF values)
    // What the road read the file with (the library's object, the mapped file), freed with the
    // reading: the decoder helper's child answers first and frees it after.
    std::shared_ptr<void> held;
};
Result<RawReading> read_raw_in_process(const std::filesystem::path& path);
// The photo of a reading whose preview is still compressed: the JPEG decoded and turned, exactly
// as decode_raw_in_process would have; none when the JPEG does not decode (the whole road decides
// then: it goes on to develop the raw data or gives its error).
std::optional<DecodedPhoto> decode_raw_preview(RawReading reading);
// Readies this process for the RAW road before the file is known: the decoder helper's child
// calls it while it waits for its request. Nothing of any file is read.
void prepare_raw_road();

}  // namespace vt_photo_core
