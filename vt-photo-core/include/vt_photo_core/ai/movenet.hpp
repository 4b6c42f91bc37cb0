// MoveNet Lightning pose model: the 17 joints of the largest person, and `cropped_by_joint`,
// whether the frame's bottom edge cuts that person off between the knees and the feet.
//
//   Result<MoveNetModel> movenet = MoveNetModel::load(paths.movenet, 1);
//   Result<PoseResult> pose = movenet->pose(rgb, people.bodies, people.heads);
//   if (pose && pose->cropped_by_joint) ...
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/ai/yolox.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t MOVENET_SIDE = 192;
inline constexpr std::size_t MOVENET_JOINTS = 17;
inline constexpr float JOINT_SEEN_MIN = 0.3f;

// Joints in the model's order.
enum Joint : std::size_t {
    NOSE = 0,
    LEFT_EYE,
    RIGHT_EYE,
    LEFT_EAR,
    RIGHT_EAR,
    LEFT_SHOULDER,
    RIGHT_SHOULDER,
    LEFT_ELBOW,
    RIGHT_ELBOW,
    LEFT_WRIST,
    RIGHT_WRIST,
    LEFT_HIP,
    RIGHT_HIP,
    LEFT_KNEE,
    RIGHT_KNEE,
    LEFT_ANKLE,
    RIGHT_ANKLE,
};

struct Keypoint {
    float x = 0;  // image pixels
    float y = 0;
    float score = 0;
};

struct PoseResult {
    std::vector<Keypoint> keypoints;  // 17, or none when no pose was estimated
    bool cropped_by_joint = false;
};

struct MoveNetModel {
    ModelSession session;
    std::string input_name;
    std::string output_name;

    static Result<MoveNetModel> load(const std::filesystem::path& path, int intra_threads);

    // The largest body, grown by 5 % and stretched to 192 × 192, fed as interleaved R, G, B
    // 32-bit integers. Without a body, or with a grown body under 8 pixels on a side, no pose.
    Result<PoseResult> pose(const RgbImage& rgb, std::span<const PersonBox> bodies, std::span<const PersonBox> heads);
};

// The body of largest area (total order of floats; the later of equal areas), if any.
std::optional<std::size_t> largest_body(std::span<const PersonBox> bodies);
// The tallest head whose centre x lies within the body's width and whose top lies at most at the
// body's middle height; 0 when none does.
float matching_head_height(const PersonBox& body, std::span<const PersonBox> heads);
// The body grown by 5 % of its width and height on each side, within the image, in pixels.
PixelRect movenet_crop(const PersonBox& body, std::uint32_t width, std::uint32_t height);
// Values 3k, 3k + 1, 3k + 2 as joint k's y and x fractions of the crop and its score (at least 51 values).
std::vector<Keypoint> movenet_keypoints(std::span<const float> values, const PixelRect& crop);

bool cropped_by_joint(std::span<const Keypoint> keypoints, float body_top, float body_height, float head_height,
                      std::uint32_t image_height);

}  // namespace vt_photo_core::ai
