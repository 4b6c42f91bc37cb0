#include "vt_photo_core/ai/ocec.hpp"

#include "vt_photo_core/image/resize.hpp"

#include <algorithm>

namespace vt_photo_core::ai {

Result<OcecModel> OcecModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = load_named_session(path, intra_threads, "OCEC");
    if (!loaded) return std::move(loaded).error();
    return OcecModel{std::move(loaded->session), std::move(loaded->input_name), std::move(loaded->output_name), false};
}

Result<EyeState> OcecModel::eye_state(const RgbImage& rgb, const PixelRect& rect) {
    if (rect.width < 4 || rect.height < 4) return EyeState{0.0f, 1.0f};
    auto resized = resize(rgb, OCEC_SIDE, OCEC_SIDE,
                          SourceRect{static_cast<double>(rect.x), static_cast<double>(rect.y),
                                     static_cast<double>(rect.width), static_cast<double>(rect.height)});
    if (!resized) return std::move(resized).error();

    auto input = Tensor::float32({1, 3, OCEC_SIDE, OCEC_SIDE});
    if (!input) return std::move(input).error();
    std::span<float> planes = input->floats();
    constexpr std::size_t plane = std::size_t{OCEC_SIDE} * OCEC_SIDE;
    const std::vector<std::uint8_t>& pixels = resized->pixels;
    for (std::size_t i = 0; i < plane; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t channel = rgb_input ? c : 2 - c;
            planes[c * plane + i] = (static_cast<float>(pixels[i * 3 + channel]) - 127.0f) / 255.0f;
        }
    }

    auto output = session.run(input_name, *input, output_name);
    if (!output) return std::move(output).error();
    auto values = output->floats();
    if (!values) return std::move(values).error();
    return eye_state_from(*values);
}

Result<EyeState> eye_state_from(std::span<const float> values) {
    if (values.size() < 2) return make_error("OCEC: в выходе {} значений, нужно 2", values.size());
    // std::clamp passes a NaN through unchanged.
    return EyeState{std::clamp(values[0], 0.0f, 1.0f), std::clamp(values[1], 0.0f, 1.0f)};
}

}  // namespace vt_photo_core::ai
