// YuNet face detector: faces with five landmarks inside a crop of the frame (in practice a grown
// head box), and `nms_faces`, the suppression of overlapping faces.
//
//   Result<YunetModel> yunet = YunetModel::load(paths.yunet, 1);
//   Result<std::vector<YunetFace>> faces = yunet->detect(rgb, head_crop);   // image pixels
//   nms_faces(*faces, yunet->nms_iou);                                       // best first
//
// The crop is scaled to fit 640 × 640 keeping its aspect ratio and placed in the top-left corner
// of the zero input. The model answers, per stride 8, 16 and 32, the outputs cls_S, obj_S,
// bbox_S and kps_S over its (640 / S)² anchors.
#pragma once

#include "vt_photo_core/ai/model_session.hpp"
#include "vt_photo_core/ai/yolox.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::ai {

inline constexpr std::uint32_t YUNET_SIDE = 640;
inline constexpr std::array<std::uint32_t, 3> YUNET_STRIDES = {8, 16, 32};

// One face in image pixels: its box and score, and the landmarks x then y: right eye, left eye,
// nose tip, right mouth corner, left mouth corner.
struct YunetFace : ScoredBox {
    std::array<float, 10> landmarks{};
};

// How a crop of cw × ch lands in the input: resized to rw × rh, and the factors kx = rw / cw,
// ky = rh / ch that map input pixels back.
struct YunetPlacement {
    std::uint32_t rw = 0;
    std::uint32_t rh = 0;
    float kx = 0;
    float ky = 0;
};

YunetPlacement yunet_placement(std::uint32_t crop_width, std::uint32_t crop_height);

// The outputs of one run, by name.
struct YunetOutputs {
    std::vector<std::string> names;
    std::vector<Value> values;
};

struct YunetModel {
    ModelSession session;
    ModelTimings timings;
    float score_min = 0.9f;
    float nms_iou = 0.3f;

    static Result<YunetModel> load(const std::filesystem::path& path, int intra_threads);

    // The faces of the crop (which must lie inside the image), unsuppressed, in the order stride
    // 8, 16, 32 and by anchor within a stride.
    Result<std::vector<YunetFace>> detect(const RgbImage& rgb, const PixelRect& crop);
};

Result<std::span<const float>> yunet_output(const YunetOutputs& outputs, std::string_view name);

// The faces of one stride's outputs, mapped back into the image and appended to `faces`.
struct YunetStride {
    std::uint32_t stride = 0;
    std::span<const float> cls;
    std::span<const float> obj;
    std::span<const float> bbox;
    std::span<const float> kps;
};
Result<void> decode_yunet_stride(const YunetStride& outputs, float score_min, const PixelRect& crop,
                                 const YunetPlacement& placement, std::vector<YunetFace>& faces);

// Intersection over union of two boxes; a NaN edge yields to the other box's, a NaN overlap
// counts as none, and a union of zero or less gives 0.
float face_iou(const YunetFace& a, const YunetFace& b);

// Sorts by score, highest first (stable, in the total order of floats), and keeps each face
// whose IoU with every face kept before it is at most `iou_threshold`.
void nms_faces(std::vector<YunetFace>& faces, float iou_threshold);

}  // namespace vt_photo_core::ai
