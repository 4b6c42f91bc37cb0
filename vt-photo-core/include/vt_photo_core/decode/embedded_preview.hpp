// The camera's own JPEG preview as the photo, for RAW files LibRaw cannot read: bodies and
// compressions newer than our LibRaw (a CR3 of a recent body, a DNG with JPEG XL raw data) still
// carry the JPEG the camera made, and for culling that preview is what the RAW road shows anyway
// whenever it is large enough. exiv2 lists the previews (CR3 included); the largest JPEG is taken
// when its longer side reaches RAW_PREVIEW_MIN_SIDE, decoded by the codec road's JPEG decoder with
// its allocation ceiling, and turned by the file's EXIF orientation as the RAW road turns its
// previews. The metadata block comes from the same EXIF block (raw_meta_block_from_exif), so the
// frame reads like any other RAW.
//
//   Result<DecodedPhoto> photo = raw_road(path);
//   if (!photo)
//       if (std::optional<DecodedPhoto> preview = decode_embedded_preview(path)) return std::move(*preview);
//
// Nothing thrown by exiv2 leaves these functions. Safe to call from many threads at once.
#pragma once

#include "vt_photo_core/decode/decode.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt_photo_core {

struct EmbeddedJpeg {
    std::uint32_t width = 0;  // as the JPEG's own header says
    std::uint32_t height = 0;
    std::string bytes;
};

// The largest (by pixel count) of the file's embedded JPEG previews whose header reads, none when
// the file has none or exiv2 cannot read it. A preview that claims more bytes than the file holds
// is passed over.
std::optional<EmbeddedJpeg> largest_embedded_jpeg(const std::filesystem::path& path);

// The largest embedded JPEG preview as the RAW road takes it, still compressed, with the metadata
// block read from the file's EXIF and its orientation; none when there is no such preview or its
// longer side is under RAW_PREVIEW_MIN_SIDE. Logs which preview it takes.
std::optional<RawReading> read_embedded_preview(const std::filesystem::path& path);

// The photo from that preview, decoded and turned to the file's EXIF orientation
// (decode_raw_preview); none when there is no such preview or it does not decode.
std::optional<DecodedPhoto> decode_embedded_preview(const std::filesystem::path& path);

}  // namespace vt_photo_core
