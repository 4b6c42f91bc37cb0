/*
 * Finds the joints of the largest person in a picture and tells whether the lower edge of the
 * frame cuts that person off between knee and ankle. MoveNetModel::pose picks the body, matches a
 * head to it, cuts out the body with a margin, runs the model on the resized crop and maps the
 * joints back to image pixels. The joint scores and the box heights then decide the cropped flag.
 * No body, or a crop too small to use, gives an empty result and not an error.
 */
#include "vt_photo_core/ai/movenet.hpp"

#include "total_order.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/image/resize.hpp"

namespace vt_photo_core::ai {

Result<MoveNetModel> MoveNetModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = VT_TRY(load_named_model_session(path, intra_threads, "MoveNet"));
    return MoveNetModel{std::move(loaded.session), std::move(loaded.input_name), std::move(loaded.output_name)};
}

Result<PoseResult> MoveNetModel::pose(const RgbImage& rgb, std::span<const PersonBox> bodies,
                                      std::span<const PersonBox> heads) {
    const std::optional<std::size_t> chosen = largest_body(bodies);
    if (!chosen) return PoseResult{};
    const PersonBox& body = bodies[*chosen];
    const float head_height = matching_head_height(body, heads);
    const PixelRect crop = movenet_crop(body, rgb.width, rgb.height);
    // Sides are already cut to whole pixels: a body 6 high grows to 6.6, becomes 6 and stops here.
    if (crop.width <= 7 || crop.height <= 7) return PoseResult{};

    auto resized = VT_TRY(resize(rgb, MOVENET_SIDE, MOVENET_SIDE, SourceRect::of(crop)));
    auto input = VT_TRY(Tensor::int32({1, MOVENET_SIDE, MOVENET_SIDE, 3}));
    std::span<std::int32_t> values = input.ints();
    // The tensor is laid out as rows of pixels with their three channels together, just like the
    // image, so one index serves both. The samples stay raw 0 to 255.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = resized.pixels[i];

    auto output = VT_TRY(session.run(input_name, input, output_name));
    auto joints = VT_TRY(output.floats());
    // Checked here because movenet_keypoints answers a short output with an empty list, which
    // would look like "no person".
    if (joints.size() < 3 * MOVENET_JOINTS) {
        return make_error("MoveNet: в выходе {} значений, нужно >= {}", joints.size(), 3 * MOVENET_JOINTS);
    }
    PoseResult result;
    result.keypoints = movenet_keypoints(joints, crop);
    result.cropped_by_joint = cropped_by_joint(result.keypoints, body.y, body.h, head_height, rgb.height);
    return result;
}

// The >= lets the later of two equal areas win. Comparing keys of a total order gives NaN areas a
// fixed place, so the choice stays defined.
std::optional<std::size_t> largest_body(std::span<const PersonBox> bodies) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (!best || total_order_key(bodies[i].w * bodies[i].h) >= total_order_key(bodies[*best].w * bodies[*best].h)) {
            best = i;
        }
    }
    return best;
}

// A head belongs to the body when its centre lies between the body's sides and its top is no lower
// than the body's middle, edges included. The tallest match counts; without one the height is 0.
float matching_head_height(const PersonBox& body, std::span<const PersonBox> heads) {
    float height = 0.0f;
    for (const PersonBox& head : heads) {
        const float centre = head.x + head.w / 2;
        if (centre >= body.x && centre <= body.x + body.w && head.y <= body.y + body.h / 2) {
            height = nan_max(height, head.h);
        }
    }
    return height;
}

// Grows the box by 5% on each side and cuts it to the image: {100, 100, 200, 400} in a 1000 × 1000
// image becomes {90, 80, 220, 440}.
PixelRect movenet_crop(const PersonBox& body, std::uint32_t width, std::uint32_t height) {
    const float left = nan_max(body.x - 0.05f * body.w, 0.0f);
    const float top = nan_max(body.y - 0.05f * body.h, 0.0f);
    const float right = nan_min(body.x + body.w + 0.05f * body.w, static_cast<float>(width));
    const float bottom = nan_min(body.y + body.h + 0.05f * body.h, static_cast<float>(height));
    // A box outside the image gives a negative difference; raised to 1, it is a crop that pose
    // turns away as too small.
    return PixelRect{saturate_u32(left), saturate_u32(top), saturate_u32(nan_max(right - left, 1.0f)),
                     saturate_u32(nan_max(bottom - top, 1.0f))};
}

// The model gives y, x and score per joint, in that order, with positions as fractions of the
// crop. Each axis is scaled by its own side, so x = 1.0 in a crop at 10 that is 160 wide gives
// 170.
std::vector<Keypoint> movenet_keypoints(std::span<const float> values, const PixelRect& crop) {
    std::vector<Keypoint> keypoints;
    if (values.size() < 3 * MOVENET_JOINTS) return keypoints;
    const float x0 = static_cast<float>(crop.x);
    const float y0 = static_cast<float>(crop.y);
    const float cw = static_cast<float>(crop.width);
    const float ch = static_cast<float>(crop.height);
    for (std::size_t k = 0; k < MOVENET_JOINTS; ++k) {
        keypoints.push_back({values[3 * k + 1] * cw + x0, values[3 * k] * ch + y0, values[3 * k + 2]});
    }
    return keypoints;
}

bool cropped_by_joint(std::span<const Keypoint> keypoints, float body_top, float body_height, float head_height,
                      std::uint32_t image_height) {
    if (keypoints.size() < MOVENET_JOINTS) return false;
    // Written so that a NaN score counts as not seen.
    const auto seen = [&](Joint joint) { return keypoints[joint].score >= JOINT_SEEN_MIN; };
    const float frame_height = static_cast<float>(image_height);
    if (!(seen(NOSE) || seen(LEFT_EYE) || seen(RIGHT_EYE) || (seen(LEFT_SHOULDER) && seen(RIGHT_SHOULDER))))
        return false;
    // These tests are written as a negated comparison so that a NaN ends in false. In an image
    // 1000 high with a body 700 high, the body must reach 960 and the head must measure 60 to 126,
    // which also turns away the 0 of an unmatched head.
    if (!(body_top + body_height >= 0.96f * frame_height)) return false;
    if (!(head_height <= 0.18f * body_height)) return false;
    if (!(head_height >= 0.06f * frame_height)) return false;
    if (!(seen(LEFT_KNEE) || seen(RIGHT_KNEE))) return false;
    return !(seen(LEFT_ANKLE) || seen(RIGHT_ANKLE));
}

}  // namespace vt_photo_core::ai
