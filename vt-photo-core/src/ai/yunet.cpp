/*
 * Finds faces inside a rectangle of a picture with an ONNX detector and returns boxes and five
 * landmarks in picture pixels. Detection fits the crop into the top-left corner of a square input,
 * runs the outputs the model has and decodes them stride by stride into one list. The placement
 * computed at the start serves both the resize and the way back, so the two must share it.
 * Overlapping faces are still in the returned list: suppression is a separate step for the caller.
 */
#include "vt_photo_core/ai/yunet.hpp"

#include "input_planes.hpp"
#include "model_clock.hpp"
#include "total_order.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vt_photo_core::ai {
namespace {

// The order must match the array of field pointers in detect, which is indexed by the same
// counter.
constexpr std::array<const char*, 4> output_kinds = {"cls", "obj", "bbox", "kps"};

std::string output_name_of(const char* kind, std::uint32_t stride) { return fmt::format("{}_{}", kind, stride); }

// The fixed output names this model has, in the order stride by stride, cls, obj, bbox, kps.
Result<std::vector<std::string>> present_outputs(const ModelSession& session) {
    auto count = VT_TRY(session.output_count());
    std::vector<std::string> have;
    for (std::size_t i = 0; i < count; ++i) {
        auto name = VT_TRY(session.output_name(i));
        have.push_back(std::move(name));
    }
    std::vector<std::string> wanted;
    // Only names the model has are requested. A missing one is reported later by yunet_output,
    // which can say which output is absent.
    for (const std::uint32_t stride : YUNET_STRIDES) {
        for (const char* kind : output_kinds) {
            std::string name = output_name_of(kind, stride);
            if (std::find(have.begin(), have.end(), name) != have.end()) wanted.push_back(std::move(name));
        }
    }
    return wanted;
}

}  // namespace

YunetPlacement yunet_placement(std::uint32_t crop_width, std::uint32_t crop_height) {
    const float cw = static_cast<float>(crop_width);
    const float ch = static_cast<float>(crop_height);
    const float side = static_cast<float>(YUNET_SIDE);
    // The smaller ratio makes both sides fit: a 100 × 50 crop gives min(6.4, 12.8) = 6.4 and
    // becomes 640 × 320.
    const float s = std::min(side / cw, side / ch);
    const auto fit = [&](float length) {
        // The lower bound of 1 keeps a very thin crop from rounding to an empty side.
        return std::clamp<std::uint32_t>(saturate_u32(std::round(s * length)), 1, YUNET_SIDE);
    };
    YunetPlacement placement;
    placement.rw = fit(cw);
    placement.rh = fit(ch);
    // The factors come from the rounded sizes, not from s. For a 3 × 1000 crop s is 0.64 and the
    // width 1.92 rounds to 2, so kx is 2/3; mapping back with 0.64 would shift x.
    placement.kx = static_cast<float>(placement.rw) / cw;
    placement.ky = static_cast<float>(placement.rh) / ch;
    return placement;
}

Result<YunetModel> YunetModel::load(const std::filesystem::path& path, int intra_threads) {
    auto session = VT_TRY(ModelSession::load(path, intra_threads));
    return YunetModel{std::move(session), ModelTimings{}, 0.9f, 0.3f};
}

Result<std::vector<YunetFace>> YunetModel::detect(const RgbImage& rgb, const PixelRect& crop) {
    ModelClock clock;
    const YunetPlacement placement = yunet_placement(crop.width, crop.height);
    auto resized = VT_TRY(resize(rgb, placement.rw, placement.rh, SourceRect::of(crop)));

    auto input = VT_TRY(Tensor::float32({1, 3, YUNET_SIDE, YUNET_SIDE}));
    // Planes B, G, R of raw 0..255 values; the resized crop fills the top-left rw × rh corner.
    fill_planes(resized, input.floats(), YUNET_SIDE, ChannelOrder::bgr,
                [](std::uint8_t v, std::size_t) { return static_cast<float>(v); });
    clock.input_filled();

    auto names = VT_TRY(present_outputs(session));
    YunetOutputs outputs;
    // With nothing to request the run is skipped, and the first lookup below fails with the name
    // of the missing output.
    if (!names.empty()) {
        auto values = VT_TRY(session.run("input", input, names));
        // The names move only after the run has used them; values[i] belongs to names[i].
        outputs.names = std::move(names);
        outputs.values = std::move(values);
    }
    clock.run_returned();

    std::vector<YunetFace> faces;
    for (const std::uint32_t stride : YUNET_STRIDES) {
        YunetStride part{stride, {}, {}, {}, {}};
        std::span<const float>* fields[] = {&part.cls, &part.obj, &part.bbox, &part.kps};
        for (std::size_t k = 0; k < output_kinds.size(); ++k) {
            // Each span views a tensor held by outputs, which therefore has to live until the last
            // stride is decoded.
            auto values = VT_TRY(yunet_output(outputs, output_name_of(output_kinds[k], stride)));
            *fields[k] = values;
        }
        VT_TRY(decode_yunet_stride(part, score_min, crop, placement, faces));
    }
    clock.add_to(timings);
    return faces;
}

Result<std::span<const float>> yunet_output(const YunetOutputs& outputs, std::string_view name) {
    for (std::size_t i = 0; i < outputs.names.size() && i < outputs.values.size(); ++i) {
        if (outputs.names[i] == name) return outputs.values[i].floats();
    }
    return make_error("YuNet: в модели нет выхода `{}` - это не та модель", name);
}

Result<void> decode_yunet_stride(const YunetStride& outputs, float score_min, const PixelRect& crop,
                                 const YunetPlacement& placement, std::vector<YunetFace>& faces) {
    const std::uint32_t stride = outputs.stride;
    // Stride 32 gives a 20 × 20 grid, so 400 anchors with 1 cls, 1 obj, 4 bbox and 10 kps values
    // each.
    const std::size_t n = YUNET_SIDE / stride;
    const std::size_t anchors = n * n;
    // Checked before any indexing, since the loop reads without bounds checks. Longer outputs pass
    // and their tail is ignored.
    if (outputs.cls.size() < anchors || outputs.obj.size() < anchors || outputs.bbox.size() < 4 * anchors ||
        outputs.kps.size() < 10 * anchors) {
        return make_error(
            "YuNet: выходы stride {} короче ожидаемого ({} якорей): cls {}, obj {}, bbox {}, kps {} - это не та модель",
            stride, anchors, outputs.cls.size(), outputs.obj.size(), outputs.bbox.size(), outputs.kps.size());
    }
    const float s = static_cast<float>(stride);
    const float x0 = static_cast<float>(crop.x);
    const float y0 = static_cast<float>(crop.y);
    const float kx = placement.kx;
    const float ky = placement.ky;
    for (std::size_t a = 0; a < anchors; ++a) {
        // Anchors run row by row: on a grid 20 wide, anchor 43 is row 2, column 3.
        const float r = static_cast<float>(a / n);
        const float c = static_cast<float>(a % n);
        // std::clamp passes a NaN through, and the square root of NaN is not finite.
        const float score = std::sqrt(std::clamp(outputs.cls[a], 0.0f, 1.0f) * std::clamp(outputs.obj[a], 0.0f, 1.0f));
        // The finite test is needed because a NaN score is not less than score_min and would pass.
        if (!std::isfinite(score) || score < score_min) continue;

        const float* b = &outputs.bbox[4 * a];
        const float cx = (b[0] + c) * s;
        const float cy = (b[1] + r) * s;
        // Sizes are stored as logarithms in units of the stride: 0 means one stride, log 2 means
        // two.
        const float w = std::exp(b[2]) * s;
        const float h = std::exp(b[3]) * s;
        YunetFace face;
        const float* k = &outputs.kps[10 * a];
        for (std::size_t i = 0; i < 5; ++i) {
            // The crop's origin is in picture pixels, so it is added only after dividing by the
            // placement factor.
            face.landmarks[2 * i] = (k[2 * i] + c) * s / kx + x0;
            face.landmarks[2 * i + 1] = (k[2 * i + 1] + r) * s / ky + y0;
        }
        face.x = (cx - w / 2) / kx + x0;
        face.y = (cy - h / 2) / ky + y0;
        face.w = w / kx;
        face.h = h / ky;
        face.score = score;
        faces.push_back(face);
    }
    return {};
}

float face_iou(const YunetFace& k, const YunetFace& f) {
    // A NaN edge gives way to the other face's edge. A NaN width still reaches the union below and
    // makes the result NaN.
    const float left = nan_max(k.x, f.x);
    const float top = nan_max(k.y, f.y);
    const float right = nan_min(k.x + k.w, f.x + f.w);
    const float bottom = nan_min(k.y + k.h, f.y + f.h);
    const float dx = right - left;
    const float dy = bottom - top;
    // Written so that a NaN difference counts as no overlap.
    const float inter = (dx > 0 ? dx : 0.0f) * (dy > 0 ? dy : 0.0f);
    const float united = k.w * k.h + f.w * f.h - inter;
    // Two boxes without area would otherwise divide 0 by 0.
    if (united <= 0) return 0.0f;
    return inter / united;
}

void nms_faces(std::vector<YunetFace>& faces, float iou_threshold) {
    if (faces.size() >= 2) {
        // Plain comparison of floats is no valid sort order once a NaN is present; the total order
        // key is. The stable sort leaves equal scores in their incoming order, so the earlier face
        // wins.
        std::stable_sort(faces.begin(), faces.end(), [](const YunetFace& a, const YunetFace& b) {
            return total_order_key(a.score) > total_order_key(b.score);
        });
    }
    std::vector<YunetFace> kept;
    // A face is compared only with faces already kept, all of them ranked no lower. A dropped face
    // therefore suppresses nothing itself.
    for (const YunetFace& face : faces) {
        const bool separate = std::all_of(kept.begin(), kept.end(), [&](const YunetFace& other) {
            return face_iou(other, face) <= iou_threshold;  // false for a NaN IoU
        });
        if (separate) kept.push_back(face);
    }
    faces = std::move(kept);
}

}  // namespace vt_photo_core::ai
