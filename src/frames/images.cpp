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
    const std::uint32_t largest = std::max<std::uint32_t>(1, *std::max_element(counts.begin(), counts.end()));
    std::array<float, 256> scaled{};
    for (std::size_t level = 0; level < counts.size(); ++level) {
        scaled[level] = static_cast<float>(counts[level]) / static_cast<float>(largest);
    }
    return scaled;
}

}  // namespace

std::uint8_t histogram_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float luma =
        0.114f * static_cast<float>(b) + (0.587f * static_cast<float>(g) + 0.299f * static_cast<float>(r));
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(luma)));  // 0..255.5 before the cap
}

Histogram histogram_of(const core::RgbImage& image) {
    std::array<std::uint32_t, 256> r{}, g{}, b{}, luma{};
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
    return {normalised(r), normalised(g), normalised(b), normalised(luma)};
}

Result<std::string> build_preview(const std::filesystem::path& thumbnails, const std::filesystem::path& photo) {
    return core::path_text(VT_TRY(core::preview_file(thumbnails, photo, cache_mtime_ms(photo), preview_side, nullptr)));
}

Result<Histogram> build_histogram(const std::filesystem::path& thumbnails, const std::filesystem::path& photo) {
    const std::filesystem::path file =
        VT_TRY(core::preview_file(thumbnails, photo, cache_mtime_ms(photo), thumbnail_side, nullptr));
    // The thumbnail is read back as the file it is: the decoder is chosen by its extension.
    const core::DecodedPhoto thumbnail = VT_TRY(core::decode_codec(file));
    return histogram_of(core::to_rgb8(thumbnail.image));
}

}  // namespace marlowen
