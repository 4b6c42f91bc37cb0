/*
 * Makes reduced JPEG previews and the names they are cached under. make_preview fits the image
 * into a square, converts it to 8-bit RGB and encodes it; preview_cache_name hashes the path, time
 * and side into a file name. The functions share no state, so naming, making and writing a preview
 * are separate steps.
 */
#include "vt_photo_core/analysis/preview_cache.hpp"

#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/image/encode.hpp"
#include "vt_photo_core/image/resize.hpp"
#include "vt_photo_core/platform/files.hpp"

#include <algorithm>
#include <cmath>

namespace vt_photo_core {
namespace {

std::uint32_t rounded_side(double value) {
    // Halves away from zero, at least 1.
    return std::max<std::uint32_t>(1, saturate_u32(std::round(value)));
}

}  // namespace

Image fit_within(const Image& image, std::uint32_t max_side) {
    const std::uint32_t longest = std::max(image.width, image.height);
    // Keeps small images as they are and keeps a zero side out of the divisions below.
    if (max_side >= longest || image.width == 0 || image.height == 0) return image;
    // The smaller ratio belongs to the longer side: 6000 × 4000 at 1600 gives min(0.267, 0.4),
    // hence 1600 × 1067.
    const double ratio =
        std::min(static_cast<double>(max_side) / image.width, static_cast<double>(max_side) / image.height);
    const std::uint32_t width = rounded_side(image.width * ratio);
    const std::uint32_t height = rounded_side(image.height * ratio);
    Result<Image> resized = resize(image, width, height);
    if (!resized) return image;  // cannot happen for a non-empty image and a non-zero size
    return std::move(resized).value();
}

std::uint64_t cache_name_hash(const std::filesystem::path& path, std::uint64_t mtime,
                              std::initializer_list<std::uint32_t> numbers) {
    SipHash13 hasher(0, 0);
    hasher.write(path_text(path));
    // Valid UTF-8 has no 0xFF byte, so it marks where the path ends and the time begins.
    hasher.write_u8(0xFF);
    hasher.write_u64_le(mtime);
    // Order and count both matter, as each number adds four bytes to the hashed text.
    for (const std::uint32_t number : numbers) hasher.write_u32_le(number);
    return hasher.finish();
}

std::filesystem::path preview_cache_name(const std::filesystem::path& dir, const std::filesystem::path& path,
                                         std::uint64_t mtime, std::uint32_t max_side) {
    return dir / fmt::format("{:016x}.jpg", cache_name_hash(path, mtime, {max_side}));
}

Result<PreviewPicture> make_preview(const Image& image, std::uint32_t max_side) {
    RgbImage pixels = to_rgb8(fit_within(image, max_side));
    std::string jpeg = VT_TRY(encode_jpeg(pixels, PREVIEW_JPEG_QUALITY));
    return PreviewPicture{std::move(pixels), std::move(jpeg)};
}

Result<void> write_atomically(const std::filesystem::path& target, const std::string& bytes) {
    return platform::replace_file(target, bytes, platform::TemporaryName::unique, 0644);
}

}  // namespace vt_photo_core
