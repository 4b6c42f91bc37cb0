#include "vt_photo_core/ai/clip.hpp"

#include "float_text.hpp"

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
Result<SessionNames> first_names(const Session& session, std::string_view part) {
    auto inputs = session.input_count();
    if (!inputs) return std::move(inputs).error();
    if (*inputs == 0) return clip_io_err(part, "входов");
    auto outputs = session.output_count();
    if (!outputs) return std::move(outputs).error();
    if (*outputs == 0) return clip_io_err(part, "выходов");
    auto input = session.input_name(0);
    if (!input) return std::move(input).error();
    auto output = session.output_name(0);
    if (!output) return std::move(output).error();
    return SessionNames{std::move(*input), std::move(*output)};
}

}  // namespace

Error clip_io_err(std::string_view part, std::string_view kind) { return make_error("CLIP: у {} нет {}", part, kind); }

Result<ClipModel> ClipModel::load(const std::filesystem::path& encoder_path, const std::filesystem::path& head_path,
                                  int intra_threads) {
    auto encoder = Session::load(encoder_path, intra_threads);
    if (!encoder) return std::move(encoder).error();
    auto head = Session::load(head_path, intra_threads);
    if (!head) return std::move(head).error();
    auto encoder_names = first_names(*encoder, "энкодера");
    if (!encoder_names) return std::move(encoder_names).error();
    auto head_names = first_names(*head, "головы");
    if (!head_names) return std::move(head_names).error();
    return ClipModel{std::move(*encoder),           std::move(*head),
                     std::move(encoder_names->input), std::move(encoder_names->output),
                     std::move(head_names->input),    std::move(head_names->output)};
}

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
    if (values.size() < CLIP_EMBEDDING) {
        return make_error("CLIP: ожидали эмбеддинг {}, пришло {}", CLIP_EMBEDDING, values.size());
    }
    const std::span<const float> embedding = values.first(CLIP_EMBEDDING);
    float squares = 0.0f;
    for (const float value : embedding) squares += value * value;
    const float norm = std::sqrt(squares);
    if (!std::isfinite(norm) || norm <= std::numeric_limits<float>::epsilon()) {
        return make_error("CLIP: вырожденный эмбеддинг (норма = {})", float_text(norm));
    }
    return scale_embedding(embedding, norm);
}

Result<float> ClipModel::score(const RgbImage& rgb) {
    auto resized = resize(rgb, CLIP_SIDE, CLIP_SIDE, centre_square(rgb.width, rgb.height));
    if (!resized) return std::move(resized).error();

    // [1, 3, 224, 224]: one plane per channel R, G, B, each (v / 255 − mean) / std.
    auto input = Tensor::float32({1, 3, CLIP_SIDE, CLIP_SIDE});
    if (!input) return std::move(input).error();
    std::span<float> values = input->floats();
    const std::size_t plane = std::size_t{CLIP_SIDE} * CLIP_SIDE;
    const std::vector<std::uint8_t>& pixels = resized->pixels;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < plane; ++i) {
            values[c * plane + i] = (static_cast<float>(pixels[i * 3 + c]) / 255.0f - CLIP_MEAN[c]) / CLIP_STD[c];
        }
    }

    auto encoded = encoder.run(encoder_input_name, *input, encoder_output_name);
    if (!encoded) return std::move(encoded).error();
    auto raw = encoded->floats();
    if (!raw) return std::move(raw).error();
    auto embedding = normalised_embedding(*raw);
    if (!embedding) return std::move(embedding).error();

    auto head_input = Tensor::float32({1, static_cast<std::int64_t>(CLIP_EMBEDDING)});
    if (!head_input) return std::move(head_input).error();
    std::copy(embedding->begin(), embedding->end(), head_input->floats().begin());
    auto scored = head.run(head_input_name, *head_input, head_output_name);
    if (!scored) return std::move(scored).error();
    auto score = scored->floats();
    if (!score) return std::move(score).error();
    if (score->empty()) return make_error("CLIP: голова не вернула балл");
    return score->front();
}

}  // namespace vt_photo_core::ai
