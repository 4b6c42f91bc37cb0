// YOLOX people detector: bodies and heads of the whole frame. The model's output is already the
// list of final detections, one row of seven values each: batch, class, score, x1, y1, x2, y2 in
// pixels of its 640 × 480 input.
//
//   Result<YoloxModel> yolox = YoloxModel::load(paths.yolox, 1);
//   Result<People> people = detect_people(*yolox, rgb);      // heads and bodies in image pixels
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t YOLOX_WIDTH = 640;
inline constexpr std::uint32_t YOLOX_HEIGHT = 480;
inline constexpr std::uint32_t YOLOX_CLASS_BODY = 0;
inline constexpr std::uint32_t YOLOX_CLASS_HEAD = 1;

// Running totals of a detector's successful calls, in milliseconds: until the input tensor is
// filled, until the run returned, until the output was decoded.
struct ModelTimings {
    double pre_ms = 0;
    double infer_ms = 0;
    double post_ms = 0;
};

// A box found by a detector: its left and top edge, width and height in pixels of the image,
// and the model's score for it. The detections of every model share it.
struct ScoredBox {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    float score = 0;

    bool operator==(const ScoredBox&) const = default;
};

// One body or head.
using PersonBox = ScoredBox;

// One kept row: the box and its class, 0 body or 1 head.
struct YoloxDetection : ScoredBox {
    std::uint32_t class_id = 0;

    bool operator==(const YoloxDetection&) const = default;
};

// Heads and bodies, each in the order of the model's output.
struct People {
    std::vector<PersonBox> heads;
    std::vector<PersonBox> bodies;
};

struct YoloxModel {
    ModelSession session;
    std::string input_name;
    std::string output_name;
    ModelTimings timings;
    float score_min = 0.45f;

    static Result<YoloxModel> load(const std::filesystem::path& path, int intra_threads);

    // The whole image stretched to 640 × 480 and fed as B, G, R planes of raw 0..255 values.
    Result<std::vector<YoloxDetection>> detect(const RgbImage& rgb);
};

Result<People> detect_people(YoloxModel& model, const RgbImage& rgb);

// The rows of an output of shape [N, 7] or [1, N, 7] scaled back to an image of width × height:
// rows with a value that is not finite, a class other than body or head (the class value
// truncated toward zero), a score under `score_min` or an empty box are dropped.
Result<std::vector<YoloxDetection>> decode_yolox_output(std::span<const std::int64_t> shape,
                                                        std::span<const float> values, std::uint32_t width,
                                                        std::uint32_t height, float score_min);

// Heads (class 1) and bodies (class 0), keeping their order.
People split_people(const std::vector<YoloxDetection>& detections);

}  // namespace vt_photo_core::ai
