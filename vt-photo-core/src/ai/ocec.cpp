/*
 * Judges an eye from a rectangle of a picture: the crop is resized to the model's square, spread
 * over three planes and run, and the first two output values become an EyeState.
 */
#include "vt_photo_core/ai/ocec.hpp"

#include "input_planes.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <algorithm>

namespace vt_photo_core::ai {

Result<OcecModel> OcecModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = VT_TRY(load_named_model_session(path, intra_threads, "OCEC"));
    return OcecModel{std::move(loaded.session), std::move(loaded.input_name), std::move(loaded.output_name), false};
}

Result<EyeState> OcecModel::eye_state(const RgbImage& rgb, const PixelRect& rect) {
    // A rectangle under 4 pixels on either side gets the fixed answer 0 and 1 without running the
    // model.
    if (rect.width < 4 || rect.height < 4) return EyeState{0.0f, 1.0f};
    auto resized = VT_TRY(resize(rgb, OCEC_SIDE, OCEC_SIDE, SourceRect::of(rect)));

    auto input = VT_TRY(Tensor::float32({1, 3, OCEC_SIDE, OCEC_SIDE}));
    // Samples end up around zero: 0 gives about -0.498, 127 gives 0 and 255 about 0.502.
    fill_planes(resized, input.floats(), OCEC_SIDE, rgb_input ? ChannelOrder::rgb : ChannelOrder::bgr,
                [](std::uint8_t v, std::size_t) { return (static_cast<float>(v) - 127.0f) / 255.0f; });

    auto output = VT_TRY(session.run(input_name, input, output_name));
    auto values = VT_TRY(output.floats());
    return eye_state_from(values);
}

// Two values are needed, and further ones are ignored.
Result<EyeState> eye_state_from(std::span<const float> values) {
    if (values.size() < 2) return make_error("OCEC: в выходе {} значений, нужно 2", values.size());
    // std::clamp passes a NaN through unchanged.
    return EyeState{std::clamp(values[0], 0.0f, 1.0f), std::clamp(values[1], 0.0f, 1.0f)};
}

}  // namespace vt_photo_core::ai
