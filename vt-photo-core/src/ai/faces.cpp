/*
 * Finds the faces in a picture and describes each one: its eyes, focus, expression and box. People
 * are detected first, each large enough head is searched for a face in a crop grown around it, and
 * duplicates are merged before the slower per-face work. A detection error ends the analysis,
 * while a failure in the eye, expression or pose model costs only its own part and a warning. The
 * functions on the finished analysis then pick out the largest face, smiles, closed eyes and the
 * face to judge focus on. Float comparisons are written so that a NaN coordinate fails them.
 */
#include "vt_photo_core/ai/faces.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/platform/files.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vt_photo_core {
namespace {

constexpr std::string_view log_target = "vt_photo_core::faces";

using platform::file_exists;

// An edge clamped to 0..high; NaN gives 0.
float clamp_edge(float value, float high) {
    // Needed before the clamp: comparisons with NaN are false, so std::max(value, 0.0f) would hand
    // the NaN on.
    if (std::isnan(value)) return 0.0f;
    return std::min(std::max(value, 0.0f), high);
}

// A rectangle from float edges: origin and size truncated to pixel counts, each side at least 1.
PixelRect pixel_rect(float left, float top, float right, float bottom) {
    // The size is taken from the float edges and truncated by itself. Edges 10.7 and 20.2 give
    // origin 10 and width 9, from 9.5. Reversed or equal edges give a side of 1.
    return PixelRect{saturate_u32(left), saturate_u32(top), saturate_u32(nan_max(right - left, 1.0f)),
                     saturate_u32(nan_max(bottom - top, 1.0f))};
}

float distance(FacePoint a, FacePoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The landmarks lie flat as x, y pairs, so point k is at 2k and 2k + 1. The code below reads
// points 0 and 1 as the eyes, 2 as the nose, 3 and 4 as the mouth.
FacePoint landmark(const ai::YunetFace& face, std::size_t k) {
    return FacePoint{face.landmarks[2 * k], face.landmarks[2 * k + 1]};
}

// Widened before the multiplication, so the product of two 32-bit sides cannot overflow.
std::uint64_t area(const PixelRect& rect) { return std::uint64_t{rect.width} * rect.height; }

// The grown crop around a head that YuNet searches.
PixelRect head_crop(const ai::PersonBox& head, float width, float height) {
    // The growth is a share of the head's own size and is added on both sides, then cut at the
    // image border.
    const float gx = HEAD_CROP_GROWTH * head.w;
    const float gy = HEAD_CROP_GROWTH * head.h;
    const float left = nan_max(head.x - gx, 0.0f);
    const float top = nan_max(head.y - gy, 0.0f);
    const float right = nan_min(head.x + head.w + gx, width);
    const float bottom = nan_min(head.y + head.h + gy, height);
    return pixel_rect(left, top, right, bottom);
}

// OCEC on each eye whose square of side I' lies wholly inside the image.
void judge_eyes(ai::OcecModel& ocec, const RgbImage& rgb, float eye_distance, FaceInfo& face) {
    const float width = static_cast<float>(rgb.width);
    const float height = static_cast<float>(rgb.height);
    const float half = eye_distance / 2;
    bool measured = false;
    bool failed = false;
    float closed = 0.0f;
    for (const FacePoint& eye : face.eyes) {
        const float left = eye.x - half;
        const float top = eye.y - half;
        const float right = eye.x + half;
        const float bottom = eye.y + half;
        // The condition is a negated conjunction so that a NaN edge, which makes its comparison
        // false, skips the eye.
        if (!(left >= 0 && top >= 0 && right <= width && bottom <= height)) continue;
        auto state = ocec.eye_state(rgb, pixel_rect(left, top, right, bottom));
        if (!state) {
            log::warn(log_target, "OCEC не ответил, глаза не оцениваем: {}", state.error().message());
            failed = true;
            continue;
        }
        measured = true;
        // The higher value of the two eyes is kept, so one closed eye is enough to mark the face.
        closed = nan_max(closed, state->closed);
    }
    // An eye skipped at the border leaves the other eye's answer standing, but one failed call
    // discards the result for both. Without a measured eye closed_score is 0, so it means
    // something only when this flag is set, as face_summary checks.
    face.eyes_evaluated = measured && !failed;
    face.closed_score = closed;
}

}  // namespace

// Pixel limits grow with the longer side of the picture. A side twice SIZE_REF_SIDE doubles them,
// and a picture below that size keeps them unchanged, as the factor stops at 1.
float size_scale(std::uint32_t width, std::uint32_t height) {
    return std::max(1.0f, static_cast<float>(std::max(width, height)) / SIZE_REF_SIDE);
}

std::optional<bool> smile_cue(const FaceInfo& face) {
    // A confident expression decides both ways: any class but happiness gives false, even when the
    // mouth looks wide. A weak or absent one leaves the decision to the geometry, which may have
    // none.
    if (face.fer && face.fer->confidence >= FER_CONFIDENCE_MIN) return face.fer->class_id == ai::FER_HAPPINESS;
    return face.geometric_smile;
}

std::optional<FaceSummary> face_summary(const FaceAnalysis& analysis) {
    if (analysis.faces.empty()) return std::nullopt;
    const FaceInfo* largest = &analysis.faces.front();
    for (const FaceInfo& face : analysis.faces) {
        // With >= the later of two equally large faces wins; eye_focus_subject breaks ties the
        // same way.
        if (area(face.face_box) >= area(largest->face_box)) largest = &face;
    }
    const std::uint64_t image_area = std::uint64_t{analysis.image_w} * analysis.image_h;

    FaceSummary summary;
    summary.largest_area_share =
        image_area == 0 ? 0.0 : static_cast<double>(area(largest->face_box)) / static_cast<double>(image_area);
    summary.largest_score = largest->score;
    for (const FaceInfo& face : analysis.faces) {
        const std::optional<bool> cue = smile_cue(face);
        // Three states: empty while no face has a cue, false once one says no, and true from the
        // first yes onwards, whatever later faces say.
        if (cue) summary.smiling = summary.smiling.value_or(false) || *cue;
        if (face.eyes_evaluated && face.closed_score >= EYES_CLOSED_MIN) summary.eyes_closed = true;
    }
    const PixelRect& box = largest->face_box;
    // The guard keeps 0 − 1 from wrapping, and the 64-bit sums below cannot overflow. In a picture
    // 1000 wide the last column is 999, so a box at x = 900 with width 99 already counts as
    // touching although it ends one pixel short.
    const std::uint64_t last_column = analysis.image_w == 0 ? 0 : analysis.image_w - 1;
    const std::uint64_t last_row = analysis.image_h == 0 ? 0 : analysis.image_h - 1;
    summary.touches_edge = box.x == 0 || box.y == 0 || std::uint64_t{box.x} + box.width >= last_column ||
                           std::uint64_t{box.y} + box.height >= last_row;
    return summary;
}

std::optional<EyeFocus> eye_focus_subject(const FaceAnalysis& analysis) {
    const float threshold = FACE_MIN_SIDE * size_scale(analysis.image_w, analysis.image_h);
    const FaceInfo* chosen = nullptr;
    for (const FaceInfo& face : analysis.faces) {
        const float longer = static_cast<float>(std::max(face.face_box.width, face.face_box.height));
        // A face without a measured eye region is passed over, so the subject may be a smaller
        // face than the one face_summary calls largest.
        if (!(longer >= threshold) || !face.eye_region || !face.eye_focus) continue;
        if (chosen == nullptr || area(face.face_box) >= area(chosen->face_box)) chosen = &face;
    }
    if (chosen == nullptr) return std::nullopt;
    return EyeFocus{*chosen->eye_region, *chosen->eye_focus};
}

bool any_smiling(const FaceAnalysis& analysis) {
    // Comparing the optional with true counts a face without a cue as not smiling.
    return std::any_of(analysis.faces.begin(), analysis.faces.end(),
                       [](const FaceInfo& face) { return smile_cue(face) == true; });
}

bool face_plausible(const ai::YunetFace& face, const ai::PersonBox& head) {
    const float w = face.w;
    const float h = face.h;
    if (!(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0)) return false;
    // The face may cover at most 0.8 of the head box: a head of 100 × 100 admits faces up to 8000
    // square pixels. The floor of 1 stands in for a head whose area is tiny or NaN.
    if (!(w * h <= 0.8f * nan_max(head.w * head.h, 1.0f))) return false;
    for (std::size_t k = 0; k < 5; ++k) {
        const FacePoint p = landmark(face, k);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        // Landmarks may stray outside the box by 15 percent of its side: with x = 100 and w = 200
        // the allowed range is 70 to 330.
        if (!(face.x - 0.15f * w <= p.x && p.x <= face.x + 1.15f * w)) return false;
        if (!(face.y - 0.15f * h <= p.y && p.y <= face.y + 1.15f * h)) return false;
    }
    const FacePoint right_eye = landmark(face, 0);
    const FacePoint left_eye = landmark(face, 1);
    const FacePoint nose = landmark(face, 2);
    const float eyes_y = (right_eye.y + left_eye.y) / 2;
    const float mouth_y = (landmark(face, 3).y + landmark(face, 4).y) / 2;
    // Rows count downwards, so this asks for eyes above the nose and the nose above the mouth; a
    // face lying on its side or upside down tends to fail here.
    if (!(eyes_y < nose.y && nose.y < mouth_y)) return false;
    // The width was checked to be positive above. At w = 100 the eyes must be 20 to 75 pixels
    // apart.
    const float ratio = distance(right_eye, left_eye) / w;
    return ratio >= 0.2f && ratio <= 0.75f;
}

FaceEngine::FaceEngine(ai::YoloxModel yolox_model, ai::YunetModel yunet_model, ai::OcecModel ocec_model,
                       std::optional<ai::FerPlusModel> ferplus_model, std::optional<ai::MoveNetModel> movenet_model)
    : yolox(std::move(yolox_model)),
      yunet(std::move(yunet_model)),
      ocec(std::move(ocec_model)),
      ferplus(std::move(ferplus_model)),
      movenet(std::move(movenet_model)) {}

std::optional<FaceEngine> FaceEngine::create(const Result<ai::Runtime>& runtime) {
    if (!runtime) return std::nullopt;
    auto engine = load(runtime->models);
    if (!engine) {
        log::warn(log_target, "движок лиц не поднялся, работаем на классике: {}", engine.error().message());
        return std::nullopt;
    }
    return std::move(*engine);
}

// YuNet, YOLOX and OCEC are required, and an error in any of them is returned. FERPlus and MoveNet
// are optional: an absent file is passed over silently, one that does not load costs a warning,
// and the engine works without it.
Result<FaceEngine> FaceEngine::load(const ai::ModelPaths& paths) {
    auto yunet = VT_TRY(ai::YunetModel::load(paths.yunet, 1));
    // These limits live in the model object and travel with it into the engine; the merging step
    // in analyze_faces reads nms_iou back from there.
    yunet.score_min = FACE_SCORE_MIN;
    yunet.nms_iou = FACE_NMS_IOU;

    std::optional<ai::FerPlusModel> ferplus;
    if (file_exists(paths.ferplus)) {
        auto loaded = ai::FerPlusModel::load(paths.ferplus, 1);
        if (loaded) {
            ferplus.emplace(std::move(*loaded));
        } else {
            log::warn(log_target, "FERPlus не поднялся, выражение не оцениваем: {}", loaded.error().message());
        }
    }
    std::optional<ai::MoveNetModel> movenet;
    if (file_exists(paths.movenet)) {
        auto loaded = ai::MoveNetModel::load(paths.movenet, 1);
        if (loaded) {
            movenet.emplace(std::move(*loaded));
        } else {
            log::warn(log_target, "MoveNet не поднялся, позы не оцениваем: {}", loaded.error().message());
        }
    }

    auto yolox = VT_TRY(ai::YoloxModel::load(paths.yolox, 1));
    auto ocec = VT_TRY(ai::OcecModel::load(paths.ocec, 1));
    return FaceEngine(std::move(yolox), std::move(yunet), std::move(ocec), std::move(ferplus), std::move(movenet));
}

Result<FaceAnalysis> FaceEngine::analyze_faces(const RgbImage& rgb, const LumaImage& luma) {
    const float width = static_cast<float>(rgb.width);
    const float height = static_cast<float>(rgb.height);
    const float k = size_scale(rgb.width, rgb.height);
    FaceAnalysis analysis;
    analysis.image_w = rgb.width;
    analysis.image_h = rgb.height;

    // 1. People.
    auto people = VT_TRY(ai::detect_people(yolox, rgb));

    // 2. A face in the grown crop of each head large enough to search.
    std::vector<ai::YunetFace> found;
    for (const ai::PersonBox& head : people.heads) {
        // The limit is scaled to the picture size. A small head is counted here alone and does not
        // also count as a head without a face.
        if (nan_max(head.w, head.h) < HEAD_MIN_SIDE * k) {
            ++analysis.small_heads;
            continue;
        }
        const PixelRect crop = head_crop(head, width, height);
        std::size_t plausible = 0;
        if (crop.width >= CROP_MIN_SIDE && crop.height >= CROP_MIN_SIDE) {
            auto faces = VT_TRY(yunet.detect(rgb, crop));
            for (const ai::YunetFace& face : faces) {
                if (face_plausible(face, head)) {
                    found.push_back(face);
                    ++plausible;
                } else {
                    ++analysis.implausible_faces;
                }
            }
        }
        // This also counts a head whose crop was too small to search, or whose candidates were all
        // refused as implausible.
        if (plausible == 0) ++analysis.heads_without_face;
    }

    // 3. One face where neighbouring heads found the same one.
    ai::nms_faces(found, yunet.nms_iou);

    // 4. Each face, best score first.
    for (const ai::YunetFace& detected : found) {
        FaceInfo face;
        face.eyes = {landmark(detected, 0), landmark(detected, 1)};
        face.nose = landmark(detected, 2);
        face.mouth = {landmark(detected, 3), landmark(detected, 4)};
        face.score = detected.score;

        const float eye_distance = distance(face.eyes[0], face.eyes[1]);
        const float spacing = nan_max(eye_distance, 1.0f);  // NaN gives 1
        const float size = nan_max(detected.w, detected.h);

        // An infinite distance would pass the minimum, so finiteness is asked for separately.
        if (size >= FACE_MIN_SIDE && spacing >= EYE_SQUARE_MIN && std::isfinite(spacing)) {
            judge_eyes(ocec, rgb, spacing, face);
        }

        // The region spans both eyes plus a margin proportional to their spacing. Each edge is
        // clamped to the picture before the size is taken. Region and focus are set together, or
        // neither is when the result is too small to measure.
        const float grow = EYE_REGION_GROWTH * spacing;
        const PixelRect region = pixel_rect(clamp_edge(nan_min(face.eyes[0].x, face.eyes[1].x) - grow, width),
                                            clamp_edge(nan_min(face.eyes[0].y, face.eyes[1].y) - grow, height),
                                            clamp_edge(nan_max(face.eyes[0].x, face.eyes[1].x) + grow, width),
                                            clamp_edge(nan_max(face.eyes[0].y, face.eyes[1].y) + grow, height));
        if (region.width >= CROP_MIN_SIDE && region.height >= CROP_MIN_SIDE) {
            face.eye_region = region;
            face.eye_focus = measure_sharpness(luma, region);
        }

        // Both edges are clamped before the size is taken, so a box hanging over the border loses
        // only its outer part: x = −20 with w = 100 becomes origin 0 and width 80.
        face.face_box =
            pixel_rect(clamp_edge(detected.x, width), clamp_edge(detected.y, height),
                       clamp_edge(detected.x + detected.w, width), clamp_edge(detected.y + detected.h, height));
        if (ferplus) {
            auto fer = ferplus->expression(rgb, face.face_box);
            if (fer) {
                face.fer = *fer;
            } else {
                log::warn(log_target, "FERPlus не ответил: {}", fer.error().message());
            }
        }

        // The minimum eye distance keeps the ratio from dividing by nearly nothing, and a NaN
        // distance fails it too. Only true is stored here: a narrow mouth does not count as
        // evidence against a smile.
        if (size >= FACE_MIN_SIDE && eye_distance >= 1.0f &&
            distance(face.mouth[0], face.mouth[1]) / eye_distance >= SMILE_MOUTH_RATIO) {
            face.geometric_smile = true;
        }
        analysis.faces.push_back(std::move(face));
    }

    // 5. Whether the bottom edge cuts the largest person off at a joint.
    if (movenet) {
        // Runs once for the whole picture, even when no face was found, because it needs only the
        // bodies and heads from step 1.
        auto pose = movenet->pose(rgb, people.bodies, people.heads);
        if (pose) {
            analysis.cropped_by_joint = pose->cropped_by_joint;
        } else {
            log::warn(log_target, "MoveNet не отработал: {}", pose.error().message());
        }
    }
    return analysis;
}

Result<FaceAnalysis> analyze_faces(FaceEngine& engine, const RgbImage& rgb, const LumaImage& luma) {
    return engine.analyze_faces(rgb, luma);
}

}  // namespace vt_photo_core
