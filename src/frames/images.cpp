/*
 * Answers preview and histogram requests from small cached pictures. Both builders ask
 * cache_picture for a picture of a fixed side, passing the photo's modification time, and then
 * branch on kept(). A kept picture is used through its file, one that was not kept through the
 * data still in memory.
 */
#include "frames/images.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <algorithm>
#include <cmath>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

std::array<float, 256> normalised(const std::array<std::uint32_t, 256>& counts) {
    // The floor of 1 avoids dividing zero by zero for an image without pixels, which gives zeros
    // throughout. Otherwise the fullest level becomes 1: counts of 2 and 8 give 0.25 and 1.
    const std::uint32_t largest = std::max<std::uint32_t>(1, *std::max_element(counts.begin(), counts.end()));
    std::array<float, 256> scaled{};
    for (std::size_t level = 0; level < counts.size(); ++level) {
        scaled[level] = static_cast<float>(counts[level]) / static_cast<float>(largest);
    }
    return scaled;
}

}  // namespace

std::uint8_t histogram_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The brackets fix the order of the float additions; another order could round a borderline
    // pixel to the neighbouring level. Pure red gives 76.245, so level 76.
    const float luma =
        0.114f * static_cast<float>(b) + (0.587f * static_cast<float>(g) + 0.299f * static_cast<float>(r));
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(luma)));  // 0..255.5 before the cap
}

Histogram histogram_of(const core::RgbImage& image) {
    std::array<std::uint32_t, 256> r{}, g{}, b{}, luma{};
    // The smaller of the two counts keeps the loop inside a buffer that is shorter than the
    // dimensions claim. Widening the width first keeps the product from overflowing 32 bits.
    const std::size_t pixels = std::min(image.pixels.size() / 3, std::size_t{image.width} * image.height);
    for (std::size_t index = 0; index < pixels; ++index) {
        const std::uint8_t red = image.pixels[3 * index];
        const std::uint8_t green = image.pixels[3 * index + 1];
        const std::uint8_t blue = image.pixels[3 * index + 2];
        ++r[red];
        ++g[green];
        ++b[blue];
        ++luma[histogram_luma(red, green, blue)];
    }
    // Each channel is scaled by its own peak, so heights cannot be compared between channels.
    return {normalised(r), normalised(g), normalised(b), normalised(luma)};
}

std::string base64_text(std::string_view bytes) {
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            // The cast keeps bytes from 0x80 up from being sign-extended over the earlier ones;
            // missing bytes count as zero.
            group = (group << 8) | (i < count ? static_cast<std::uint8_t>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // A group of count bytes fills count + 1 digits and the rest is padding: the single
            // byte "M" becomes "TQ==".
            text.push_back(i <= count ? digits[(group >> (18 - 6 * i)) & 0x3F] : '=');
        }
    }
    return text;
}

Result<std::string> build_preview(const CacheFolder& thumbnails, const std::filesystem::path& photo) {
    const CachePicture preview = VT_TRY(cache_picture(thumbnails, photo, cache_mtime_ms(photo), preview_side, nullptr));
    // Callers get one text either way: a path, or a prefix followed by the JPEG itself when there
    // is no file to point to.
    if (preview.kept()) return core::path_text(preview.file);
    std::string url(unkept_preview_prefix);
    url += base64_text(preview.jpeg);
    return url;
}

Result<Histogram> build_histogram(const CacheFolder& thumbnails, const std::filesystem::path& photo) {
    const CachePicture thumbnail =
        VT_TRY(cache_picture(thumbnails, photo, cache_mtime_ms(photo), thumbnail_side, nullptr));
    if (!thumbnail.kept()) return histogram_of(thumbnail.pixels);
    // The thumbnail is read back as the file it is: the decoder is chosen by its extension.
    const core::DecodedPhoto decoded = VT_TRY(core::decode_codec(thumbnail.file));
    return histogram_of(core::to_rgb8(decoded.image));
}

}  // namespace marlowen
