/*
 * Cuts square face crops out of a decoded image and keeps them as JPEG files, one per face
 * position. `known_face_crop` decides from the box and the file name alone whether pixels are
 * needed; `existing_face_crops` stops there, while `write_face_crop` goes on to choose the square,
 * cut it, shrink it, encode it and write it. Both list functions walk the same leading faces in
 * the same order, so an entry's position in the answer is also the index in its file name.
 */
#include "frames/face_crops.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/image/encode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// Unsigned subtraction would wrap to a huge value; stopping at 0 keeps a square near the left or
// top edge at the border.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::optional<core::PixelRect> face_crop_square(const core::PixelRect& box, std::uint32_t width, std::uint32_t height) {
    if (box.width == 0 || box.height == 0) return std::nullopt;
    // Rounded in single precision, halves away from zero, saturating into 32 bits.
    const float grown = std::round(1.45f * static_cast<float>(std::max(box.width, box.height)));
    // Halving drops an odd pixel: a longer side of 101 rounds to 146 and gives 73, one of 120
    // gives 174 and 87.
    std::uint64_t half = core::saturate_u32(grown) / 2;
    // Capping by half the image keeps the doubled side within both dimensions: a 3000-pixel box in
    // a 4000 × 3000 image gets 1500, hence a side of 3000.
    half = std::min<std::uint64_t>({half, width / 2, height / 2});
    // A one-pixel dimension makes the cap 0. Raising it to 1 gives a side of 2, larger than such
    // an image, which is why the returned width and height are limited again.
    half = std::max<std::uint64_t>(half, 1);
    const std::uint64_t side = 2 * half;
    // Widened before adding, so a large x plus half the box width cannot wrap in 32 bits.
    const std::uint64_t centre_x = std::uint64_t{box.x} + box.width / 2;
    const std::uint64_t centre_y = std::uint64_t{box.y} + box.height / 2;
    // The first term is the last start at which the square still fits. For a 50-pixel box at 5950
    // in a width of 6000, half is 36 and the centre 5975; the start would be 5939, but 6000 - 72 =
    // 5928 wins.
    const std::uint64_t x0 = std::min(minus_or_zero(width, side), minus_or_zero(centre_x, half));
    const std::uint64_t y0 = std::min(minus_or_zero(height, side), minus_or_zero(centre_y, half));
    // Reached only when a dimension is 0, since the side is at least 2 and any other start falls
    // below the dimension.
    if (x0 >= width || y0 >= height) return std::nullopt;
    return core::PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                           static_cast<std::uint32_t>(std::min(width - x0, side)),
                           static_cast<std::uint32_t>(std::min(height - y0, side))};
}

// Copies row by row in the image's own sample type, so no value is converted. The rectangle is not
// checked here; one reaching outside would read past the source samples.
core::Image crop_image(const core::Image& image, const core::PixelRect& rect) {
    core::Image out = core::Image::make(rect.width, rect.height, image.layout);
    const std::size_t channels = core::channel_count(image.layout);
    std::visit(
        [&](const auto& source) {
            using Sample = typename std::decay_t<decltype(source)>::value_type;
            // The new image shares the source's layout and so is expected to hold the same sample
            // type; `std::get` throws if it does not.
            auto& target = std::get<core::PixelVector<Sample>>(out.samples);
            const std::size_t row = std::size_t{rect.width} * channels;
            for (std::uint32_t y = 0; y < rect.height; ++y) {
                // Counted in samples, not bytes: full source rows above, plus the left offset,
                // times the channels. The byte size enters only in the copy.
                const std::size_t from = ((std::size_t{rect.y} + y) * image.width + rect.x) * channels;
                std::memcpy(target.data() + std::size_t{y} * row, source.data() + from, row * sizeof(Sample));
            }
        },
        image.samples);
    return out;
}

namespace {

// A face's crop as far as the cache settles it without pixels: no crop for a box without area, or
// the text of the file already there; otherwise `target` is still to be written.
struct KnownCrop {
    // The defaults mean "settled, no crop", which is what `return {}` answers for a box without
    // area.
    bool settled = true;
    std::optional<std::string> text;
    std::filesystem::path target;
};

KnownCrop known_face_crop(const std::filesystem::path& folder, const std::filesystem::path& photo,
                          std::uint64_t mtime_ms, std::size_t index, const core::PixelRect& box) {
    if (box.width == 0 || box.height == 0) return {};
    std::filesystem::path target = face_crop_cache_path(folder, photo, mtime_ms, index);
    // `target` stays empty here, so a caller that rewrites the file has to build the name again.
    if (cache_entry_exists(target)) return {true, core::path_text(target), {}};
    return {false, std::nullopt, std::move(target)};
}

}  // namespace

std::optional<std::string> write_face_crop(const CacheFolder& folder, const core::Image& image,
                                           const std::filesystem::path& photo, std::uint64_t mtime_ms,
                                           std::size_t index, const core::PixelRect& box, core::CacheReuse reuse) {
    KnownCrop known = known_face_crop(folder.path, photo, mtime_ms, index, box);
    // A settled face without text has no area, so it ends here even when a rewrite is asked for.
    if (known.settled && (reuse == core::CacheReuse::existing || !known.text)) return std::move(known.text);
    if (known.settled) known.target = face_crop_cache_path(folder.path, photo, mtime_ms, index);
    const std::filesystem::path& target = known.target;

    const std::optional<core::PixelRect> square = face_crop_square(box, image.width, image.height);
    if (!square) return std::nullopt;
    // Cutting first means that scaling and conversion to 8-bit RGB touch only the face's square,
    // not the whole photo.
    const core::RgbImage rgb = core::to_rgb8(core::fit_within(crop_image(image, *square), face_crop_side));
    const core::Result<std::string> jpeg = core::encode_jpeg(rgb, cache_jpeg_quality);
    // A failed write has already been told to `refused` inside `write`; an encoding failure ends
    // here without that call.
    if (!jpeg || !folder.write(target, *jpeg)) return std::nullopt;
    return core::path_text(target);
}

std::optional<std::vector<std::optional<std::string>>> existing_face_crops(const std::vector<core::FaceInfo>& faces,
                                                                           const std::filesystem::path& folder,
                                                                           const std::filesystem::path& photo,
                                                                           std::uint64_t mtime_ms) {
    std::vector<std::optional<std::string>> crops;
    const std::size_t count = std::min(faces.size(), max_face_crop_count);
    crops.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        KnownCrop known = known_face_crop(folder, photo, mtime_ms, index, faces[index].face_box);
        // One missing file discards the texts gathered so far, since the caller then needs the
        // image anyway. A face without area is settled and does not cause this, and an empty face
        // list answers an empty vector, not none.
        if (!known.settled) return std::nullopt;
        crops.push_back(std::move(known.text));
    }
    return crops;
}

std::vector<std::optional<std::string>> write_face_crops(const std::vector<core::FaceInfo>& faces,
                                                         const CacheFolder& folder, const core::Image& image,
                                                         const std::filesystem::path& photo, std::uint64_t mtime_ms,
                                                         core::CacheReuse reuse) {
    std::vector<std::optional<std::string>> crops;
    const std::size_t count = std::min(faces.size(), max_face_crop_count);
    crops.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // A failed crop still takes its place as an empty entry, so later crops stay matched to
        // their faces.
        crops.push_back(write_face_crop(folder, image, photo, mtime_ms, index, faces[index].face_box, reuse));
    }
    return crops;
}

}  // namespace marlowen
