// The HEIF road through libheif, as the decoder helper runs it: the primary image, decoded to interleaved 8-bit RGBA with the
// container's own rotation and mirroring applied by libheif; no EXIF orientation of ours is applied.
// The size is checked against the pixel limit before any pixel is decoded.
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace vt_photo_core {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

std::string text_of(const heif_error& error) {
    if (error.message && *error.message) return error.message;
    return fmt::format("libheif error {}.{}", static_cast<int>(error.code), static_cast<int>(error.subcode));
}

// The largest side of a square frame within the pixel limit.
constexpr std::uint32_t square_side_at_pixel_limit() {
    std::uint32_t side = 1;
    while (std::uint64_t{side + 1} * (side + 1) <= DECODE_PIXEL_LIMIT) ++side;
    return side;
}

// The size checked before decoding is the one the container declares for the primary image, but a
// grid image is decoded at the size its own grid description gives, and libheif does not compare
// the two: 739 bytes declaring 6×8 pixels made it decode 14441×27759 pixels (2.7 GB, seconds).
// libheif bounds each side of what it decodes; that bound goes down to the side of a square at the
// pixel limit, or to the declared longer side where that is longer (panoramas), so that for any
// frame whose sides are within that square a lying grid costs no more than the limit allows.
// libheif refuses a side equal to its bound, hence one more.
void bound_decoded_sides(heif_context* context, std::uint32_t declared_longer_side) {
    constexpr std::uint32_t square_side = square_side_at_pixel_limit();
    const std::uint64_t bound = std::uint64_t{std::max(square_side, declared_longer_side)} + 1;
    heif_context_set_maximum_image_size_limit(context, static_cast<int>(std::min<std::uint64_t>(bound, INT32_MAX)));
}

}  // namespace

Result<DecodedPhoto> decode_heif_in_process(const std::filesystem::path& path) {
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return make_error("heif: WIC factory: {}", "libheif could not allocate a context");

    if (!heif_have_decoder_for_format(heif_compression_HEVC))
        return make_error("heif: decoder (codec missing?): {}", "libheif has no HEVC decoder");
    const heif_error read = heif_context_read_from_file(context.get(), path.c_str(), nullptr);
    if (read.code != heif_error_Ok) return make_error("heif: decoder (codec missing?): {}", text_of(read));

    heif_image_handle* raw_handle = nullptr;
    const heif_error primary = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw_handle);
    if (primary.code != heif_error_Ok || !handle) return make_error("heif: frame 0: {}", text_of(primary));

    const int signed_width = heif_image_handle_get_width(handle.get());
    const int signed_height = heif_image_handle_get_height(handle.get());
    if (signed_width < 0 || signed_height < 0) return make_error("heif: size: {}", "libheif gave no image size");
    const auto width = static_cast<std::uint32_t>(signed_width);
    const auto height = static_cast<std::uint32_t>(signed_height);
    if (width == 0 || height == 0) return make_error("heif: zero-sized image");
    VT_TRY(check_pixel_limit(width, height));
    if (width >= 1'073'741'824u) return make_error("heif: stride overflow");
    bound_decoded_sides(context.get(), std::max(width, height));

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return make_error("heif: converter: {}", "libheif could not allocate decoding options");
    options->convert_hdr_to_8bit = 1;  // deeper HEIF images come out as 8-bit RGBA as well
    heif_image* raw_image = nullptr;
    const heif_error decoded =
        heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    std::unique_ptr<heif_image, ImageDeleter> image(raw_image);
    if (decoded.code != heif_error_Ok || !image) return make_error("heif: convert to RGBA: {}", text_of(decoded));

    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || stride <= 0) return make_error("heif: copy pixels: {}", "the decoded image has no pixel plane");
    if (heif_image_get_bits_per_pixel(image.get(), heif_channel_interleaved) != 32)
        return make_error("heif: buffer/size mismatch");
    const int plane_width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int plane_height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (plane_width < 0 || plane_height < 0 || static_cast<std::uint32_t>(plane_width) < width ||
        static_cast<std::uint32_t>(plane_height) < height || static_cast<std::size_t>(stride) < row_bytes)
        return make_error("heif: buffer/size mismatch");

    DecodedPhoto photo;
    photo.image = Image::make(width, height, PixelLayout::rgba8);
    std::uint8_t* out = photo.image.u8().data();
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out + row_bytes * y, plane + static_cast<std::size_t>(stride) * y, row_bytes);
    // The metadata is read here, in the helper, and travels back with the pixels.
    photo.metadata = read_decoded_meta(path, HeifExif::in_this_process);
    return photo;
}

// exiv2 misplaces the items of files whose item locations carry a base offset (libheif itself
// writes them so), so the metadata reads the Exif item through libheif.
std::optional<std::string> heif_exif_item_in_process(const std::filesystem::path& path) {
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok || !raw_handle)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw_handle);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) != 1) return std::nullopt;
    std::string item(heif_image_handle_get_metadata_size(handle.get(), id), '\0');
    if (item.empty() || heif_image_handle_get_metadata(handle.get(), id, item.data()).code != heif_error_Ok)
        return std::nullopt;
    return item;
}

}  // namespace vt_photo_core
