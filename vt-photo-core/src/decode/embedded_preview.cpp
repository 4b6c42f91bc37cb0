/*
 * Finds the largest JPEG preview exiv2 can extract from a photo file and turns it into a RAW
 * reading or a decoded photo. Calls nest: decoding asks for the reading, and the reading asks for
 * the search. An empty optional at any step ends the chain, so a caller learns that there is no
 * usable preview but not why. Preview dimensions come from probing the extracted JPEG bytes, not
 * from what the container declares.
 */
#include "vt_photo_core/decode/embedded_preview.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "formats.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <system_error>

namespace vt_photo_core {

namespace {

// The JPEG bytes of one preview. exiv2 hands a TIFF-kept preview (the JPEG strip of a DNG's
// reduced-resolution SubIFD) over wrapped in a small TIFF of its own making; its single JPEG strip
// is the preview. Offsets are checked against the preview's own bytes.
std::optional<std::string> preview_jpeg(const Exiv2::PreviewImage& preview) {
    const auto* data = reinterpret_cast<const char*>(preview.pData());
    if (preview.mimeType() == "image/jpeg") return std::string(data, preview.size());
    if (preview.mimeType() != "image/tiff") return std::nullopt;
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    Exiv2::TiffParser::decode(exif, iptc, xmp, preview.pData(), preview.size());
    const auto compression = exif.findKey(Exiv2::ExifKey("Exif.Image.Compression"));
    const auto offsets = exif.findKey(Exiv2::ExifKey("Exif.Image.StripOffsets"));
    const auto counts = exif.findKey(Exiv2::ExifKey("Exif.Image.StripByteCounts"));
    if (compression == exif.end() || offsets == exif.end() || counts == exif.end()) return std::nullopt;
    // In TIFF, compression 6 and 7 both mean JPEG. Several strips would have to be joined, so just
    // a single strip is accepted.
    if ((compression->toLong() != 6 && compression->toLong() != 7) || offsets->count() != 1 || counts->count() != 1)
        return std::nullopt;
    const long offset = offsets->toLong();
    const long length = counts->toLong();
    // The sign tests come first because a negative value would turn huge in the unsigned sum. With
    // 1000 preview bytes, offset 200 and length 800 pass, while length 801 is refused.
    if (offset < 0 || length <= 0 ||
        static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > preview.size())
        return std::nullopt;
    return std::string(data + offset, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<EmbeddedJpeg> largest_embedded_jpeg(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t file_size = std::filesystem::file_size(path, error);
    // The error_code overload keeps a missing file from throwing here, outside the try block.
    if (error) return std::nullopt;
    prepare_exif_reader();
    try {
        auto image = Exiv2::ImageFactory::open(path.string());
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        std::optional<EmbeddedJpeg> best;
        for (const Exiv2::PreviewProperties& properties : previews.getPreviewProperties()) {
            // The declared size is tested before extraction, so an impossible one is never loaded;
            // the extracted size is tested again below.
            if (properties.size_ == 0 || properties.size_ > file_size) continue;
            const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
            if (preview.size() == 0 || preview.size() > file_size) continue;
            std::optional<std::string> bytes = preview_jpeg(preview);
            if (!bytes) continue;
            const Result<codec::ImageSize> size = codec::probe_jpeg_memory(*bytes);
            if (!size) continue;
            const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
            // Equal pixel counts keep the earlier preview. The 64-bit product keeps two 32-bit
            // sides from overflowing.
            if (best && pixels <= std::uint64_t{best->width} * best->height) continue;
            best = EmbeddedJpeg{size->width, size->height, std::move(*bytes)};
        }
        return best;
    } catch (...) {
        // exiv2 reports failures by throwing. A throw partway through also discards any preview
        // already held in best.
        return std::nullopt;
    }
}

std::optional<RawReading> read_embedded_preview(const std::filesystem::path& path) {
    std::optional<EmbeddedJpeg> jpeg = largest_embedded_jpeg(path);
    if (!jpeg) return std::nullopt;
    const std::string shown = path_text(path);
    // The longer side decides, so portrait and landscape previews are treated alike; a side equal
    // to the minimum passes.
    if (std::max(jpeg->width, jpeg->height) < RAW_PREVIEW_MIN_SIDE) {
        log::info(decode_log_target, "raw: {} has only a {}×{} embedded preview", shown, jpeg->width, jpeg->height);
        return std::nullopt;
    }
    RawReading reading;
    reading.photo.raw_meta = raw_meta_block_from_exif(path);
    // Orientation 1 means upright and stands in both for a missing metadata block and for a block
    // without an orientation.
    reading.orientation = reading.photo.raw_meta ? reading.photo.raw_meta->orientation.value_or(1) : 1;
    reading.jpeg = std::move(jpeg->bytes);
    log::info(decode_log_target, "raw: {} read from its embedded {}×{} preview", shown, jpeg->width, jpeg->height);
    return reading;
}

std::optional<DecodedPhoto> decode_embedded_preview(const std::filesystem::path& path) {
    std::optional<RawReading> reading = read_embedded_preview(path);
    if (!reading) return std::nullopt;
    return decode_raw_preview(std::move(*reading));
}

}  // namespace vt_photo_core
