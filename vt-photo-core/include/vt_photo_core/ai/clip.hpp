// CLIP ViT-B/32 image encoder with a LAION aesthetics head: the centre square of the photo is
// encoded, the 512-value embedding normalised to length 1 and scored by the head.
//
//   Result<ClipModel> clip = ClipModel::load(paths.clip_encoder, paths.clip_head, 1);
//   Result<float> beauty = clip->score(rgb);
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t CLIP_SIDE = 224;
inline constexpr std::size_t CLIP_EMBEDDING = 512;
// The published CLIP image normalisation, per channel R, G, B.
inline constexpr float CLIP_MEAN[3] = {0.48145467f, 0.4578275f, 0.40821072f};
inline constexpr float CLIP_STD[3] = {0.26862955f, 0.2613026f, 0.2757771f};

struct ClipModel {
    ModelSession encoder;
    ModelSession head;
    std::string encoder_input_name;
    std::string encoder_output_name;
    std::string head_input_name;
    std::string head_output_name;

    static Result<ClipModel> load(const std::filesystem::path& encoder_path, const std::filesystem::path& head_path,
                                  int intra_threads);

    Result<float> score(const RgbImage& rgb);
};

// The centred square of side min(W, H); the odd pixel stays on the right or at the bottom.
SourceRect centre_square(std::uint32_t width, std::uint32_t height);

// The first 512 values divided by their Euclidean length; fails on too few values and on a
// length that is not finite or not above the float epsilon.
Result<std::vector<float>> normalised_embedding(std::span<const float> values);

// Each value divided by norm.
std::vector<float> scale_embedding(std::span<const float> values, float norm);

// "CLIP: у {part} нет {kind}": part "энкодера" or "головы", kind "входов" or "выходов".
Error clip_io_err(std::string_view part, std::string_view kind);

}  // namespace vt_photo_core::ai
