/*
 * Scores a picture with two chained models: an encoder turns the centre square into an embedding,
 * and a head turns the normalised embedding into one number. Loading opens both sessions and looks
 * up their input and output names once, so scoring can use the stored names for each picture. The
 * first step that fails ends the call with its error, and the model keeps no state from one
 * picture to the next in its own code.
 */
#include "vt_photo_core/ai/clip.hpp"

#include "float_text.hpp"
#include "input_planes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt_photo_core::ai {
namespace {

struct SessionNames {
    std::string input;
    std::string output;
};

// The first input's and output's names, or the CLIP message for the side that has none.
Result<SessionNames> first_names(const ModelSession& session, std::string_view part) {
    // Both counts are checked before a name is asked for, since index 0 exists only when the count
    // is not zero.
    auto inputs = VT_TRY(session.input_count());
    if (inputs == 0) return clip_io_err(part, "входов");
    auto outputs = VT_TRY(session.output_count());
    if (outputs == 0) return clip_io_err(part, "выходов");
    auto input = VT_TRY(session.input_name(0));
    auto output = VT_TRY(session.output_name(0));
    return SessionNames{std::move(input), std::move(output)};
}

}  // namespace

Error clip_io_err(std::string_view part, std::string_view kind) { return make_error("CLIP: у {} нет {}", part, kind); }

Result<ClipModel> ClipModel::load(const std::filesystem::path& encoder_path, const std::filesystem::path& head_path,
                                  int intra_threads) {
    // The encoder comes first, so its error is the one reported when both files are unusable.
    auto encoder = VT_TRY(ModelSession::load(encoder_path, intra_threads));
    auto head = VT_TRY(ModelSession::load(head_path, intra_threads));
    auto encoder_names = VT_TRY(first_names(encoder, "энкодера"));
    auto head_names = VT_TRY(first_names(head, "головы"));
    return ClipModel{std::move(encoder),
                     std::move(head),
                     std::move(encoder_names.input),
                     std::move(encoder_names.output),
                     std::move(head_names.input),
                     std::move(head_names.output)};
}

// The side is the smaller dimension, so neither unsigned subtraction can wrap. Halving is done in
// integers and rounds down: 301 × 200 gives side 200 and x = 101 / 2 = 50, a whole pixel.
SourceRect centre_square(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::min(width, height);
    return SourceRect{static_cast<double>((width - side) / 2), static_cast<double>((height - side) / 2),
                      static_cast<double>(side), static_cast<double>(side)};
}

std::vector<float> scale_embedding(std::span<const float> values, float norm) {
    std::vector<float> scaled(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) scaled[i] = values[i] / norm;
    return scaled;
}

Result<std::vector<float>> normalised_embedding(std::span<const float> values) {
    // Only a short output is refused; of a longer one the first CLIP_EMBEDDING values are used and
    // the rest ignored.
    if (values.size() < CLIP_EMBEDDING) {
        return make_error("CLIP: ожидали эмбеддинг {}, пришло {}", CLIP_EMBEDDING, values.size());
    }
    const std::span<const float> embedding = values.first(CLIP_EMBEDDING);
    float squares = 0.0f;
    for (const float value : embedding) squares += value * value;
    const float norm = std::sqrt(squares);
    // A NaN or infinite component, or an overflowing sum of squares, shows up here as a norm that
    // is not finite. A norm near zero is refused as well, because dividing by it would blow noise
    // up to full length.
    if (!std::isfinite(norm) || norm <= std::numeric_limits<float>::epsilon()) {
        return make_error("CLIP: вырожденный эмбеддинг (норма = {})", float_text(norm));
    }
    return scale_embedding(embedding, norm);
}

Result<float> ClipModel::score(const RgbImage& rgb) {
    auto resized = VT_TRY(resize(rgb, CLIP_SIDE, CLIP_SIDE, centre_square(rgb.width, rgb.height)));

    // [1, 3, 224, 224]: one plane per channel R, G, B, each (v / 255 − mean) / std.
    auto input = VT_TRY(Tensor::float32({1, 3, CLIP_SIDE, CLIP_SIDE}));
    fill_planes(resized, input.floats(), CLIP_SIDE, ChannelOrder::rgb, [](std::uint8_t v, std::size_t c) {
        return (static_cast<float>(v) / 255.0f - CLIP_MEAN[c]) / CLIP_STD[c];
    });

    auto encoded = VT_TRY(encoder.run(encoder_input_name, input, encoder_output_name));
    auto raw = VT_TRY(encoded.floats());
    auto embedding = VT_TRY(normalised_embedding(raw));

    auto head_input = VT_TRY(Tensor::float32({1, static_cast<std::int64_t>(CLIP_EMBEDDING)}));
    std::copy(embedding.begin(), embedding.end(), head_input.floats().begin());
    auto scored = VT_TRY(head.run(head_input_name, head_input, head_output_name));
    auto score = VT_TRY(scored.floats());
    // front() on an empty span is undefined, so a head that ran but gave no values must be caught
    // first.
    if (score.empty()) return make_error("CLIP: голова не вернула балл");
    return score.front();
}

}  // namespace vt_photo_core::ai
