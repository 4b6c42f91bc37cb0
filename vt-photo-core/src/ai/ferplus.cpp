/*
 * Reads a facial expression from a rectangle of an RGB picture. The rectangle is resized to the
 * model's square, turned to grey and run through the session, and softmax_argmax() makes
 * probabilities of the logits and picks the class. Errors from resizing, the tensor or the session
 * go back to the caller.
 */
#include "vt_photo_core/ai/ferplus.hpp"

#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vt_photo_core::ai {

Result<FerPlusModel> FerPlusModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = VT_TRY(load_named_model_session(path, intra_threads, "FERPlus"));
    return FerPlusModel{std::move(loaded.session), std::move(loaded.input_name), std::move(loaded.output_name)};
}

Result<FerResult> FerPlusModel::expression(const RgbImage& rgb, const PixelRect& rect) {
    // Either side being too short is enough to skip the model; the caller gets the default result,
    // not an error.
    if (rect.width < FER_MIN_SIDE || rect.height < FER_MIN_SIDE) return FerResult{};
    auto resized = VT_TRY(resize(rgb, FER_SIDE, FER_SIDE, SourceRect::of(rect)));

    auto input = VT_TRY(Tensor::float32({1, 1, FER_SIDE, FER_SIDE}));
    std::span<float> grey = input.floats();
    const std::vector<std::uint8_t>& pixels = resized.pixels;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = &pixels[i * 3];
        // The grey stays on the 0 to 255 scale of the pixels.
        grey[i] =
            0.299f * static_cast<float>(p[0]) + 0.587f * static_cast<float>(p[1]) + 0.114f * static_cast<float>(p[2]);
    }

    auto output = VT_TRY(session.run(input_name, input, output_name));
    auto values = VT_TRY(output.floats());
    if (values.size() < FER_CLASSES)
        return make_error("FERPlus: ожидали {} логитов, пришло {}", FER_CLASSES, values.size());
    std::array<float, FER_CLASSES> logits{};
    std::copy_n(values.begin(), FER_CLASSES, logits.begin());
    return softmax_argmax(logits);
}

FerResult softmax_argmax(std::span<const float> logits) {
    if (logits.empty()) return FerResult{};
    float m = -std::numeric_limits<float>::infinity();
    for (const float v : logits) m = nan_max(m, v);
    std::vector<float> p(logits.size());
    float sum = 0.0f;
    // Taking the maximum off makes the largest term exp(0) = 1, so big logits cannot overflow.
    // Eight equal logits give 1 each, a sum of 8 and 0.125 apiece.
    for (std::size_t i = 0; i < logits.size(); ++i) sum += (p[i] = std::exp(logits[i] - m));
    for (float& v : p) v /= sum;
    // A NaN probability never takes over, so NaN logits leave class 0.
    std::size_t best = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] >= p[best]) best = i;
    }
    return FerResult{static_cast<std::uint32_t>(best), p.size() > 1 ? p[1] : 0.0f, p[best]};
}

}  // namespace vt_photo_core::ai
