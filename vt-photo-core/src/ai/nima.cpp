/*
 * Rates a picture with a model that spreads its answer over NIMA_BINS ratings. NimaModel::score
 * resizes the picture to the model's square, scales the samples to -1 to 1 and runs the model;
 * nima_mean_rating checks the output and reduces it to one number.
 */
#include "vt_photo_core/ai/nima.hpp"

#include "float_text.hpp"
#include "vt_photo_core/image/resize.hpp"

namespace vt_photo_core::ai {

Result<NimaModel> NimaModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = VT_TRY(load_named_model_session(path, intra_threads, "NIMA"));
    return NimaModel{std::move(loaded.session), std::move(loaded.input_name), std::move(loaded.output_name)};
}

Result<float> NimaModel::score(const RgbImage& rgb) {
    auto resized = VT_TRY(resize(rgb, NIMA_SIDE, NIMA_SIDE));

    // [1, 224, 224, 3]: the three channels of a pixel side by side, each v / 127.5 − 1.
    auto input = VT_TRY(Tensor::float32({1, NIMA_SIDE, NIMA_SIDE, 3}));
    std::span<float> values = input.floats();
    const std::vector<std::uint8_t>& pixels = resized.pixels;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(pixels[i]) / 127.5f - 1.0f;

    auto output = VT_TRY(session.run(input_name, input, output_name));
    auto bins = VT_TRY(output.floats());
    return nima_mean_rating(bins);
}

// Bin k stands for the rating k + 1, so 0.5 in each of the first two bins gives 0.5 × 1 + 0.5 × 2
// = 1.5. The sum may be off by 0.01 and is not divided out. Values past NIMA_BINS are ignored.
Result<float> nima_mean_rating(std::span<const float> values) {
    if (values.size() < NIMA_BINS) return make_error("NIMA: ожидали {} корзин, пришло {}", NIMA_BINS, values.size());
    float sum = 0.0f;
    for (std::size_t k = 0; k < NIMA_BINS; ++k) sum += values[k];
    // Written so that a NaN sum fails too.
    if (!(sum >= 0.99f && sum <= 1.01f)) {
        return make_error("NIMA: выход не похож на распределение (сумма = {}, ожидали 1.0) - это логиты, а не softmax?",
                          float_text(sum, 4));
    }
    float mean = 0.0f;
    for (std::size_t k = 0; k < NIMA_BINS; ++k) mean += values[k] * static_cast<float>(k + 1);
    return mean;
}

}  // namespace vt_photo_core::ai
