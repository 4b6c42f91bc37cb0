// The faces of one photograph: people's heads found by YOLOX, a face searched by YuNet in a grown
// crop around each head, implausible faces and duplicates dropped, then per face the eye state
// (OCEC), the sharpness of the eye region, the expression (FER+) and a geometric smile cue, and
// for the photo whether the frame's bottom edge cuts the largest person off at a joint (MoveNet).
//
//   std::optional<FaceEngine> engine = FaceEngine::create(ai::init(base));   // once per worker
//   Result<FaceAnalysis> faces = engine->analyze_faces(rgb, luma);
//   std::optional<FaceSummary> summary = face_summary(*faces);                 // for fusion
//   std::optional<EyeFocus> subject = eye_focus_subject(*faces);               // the subject face
//
// Pixel thresholds scale with k = max(1, long side / 1600), so a large photo is judged like a
// 1600-pixel one. Only a failure of the detectors fails the analysis; the eye, expression and
// pose models switch off their own signal with a warning (log target `vt_photo_core::faces`).
// Code that analyses photos takes a `FaceAnalyzer`, so that a test can stand in for the engine.
#pragma once

#include "vt_photo_core/ai/ferplus.hpp"
#include "vt_photo_core/ai/movenet.hpp"
#include "vt_photo_core/ai/ocec.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/ai/yolox.hpp"
#include "vt_photo_core/ai/yunet.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/image/image.hpp"
#include "vt_photo_core/measures/sharpness.hpp"
#include "vt_photo_core/scoring/signals.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt_photo_core {

inline constexpr float SIZE_REF_SIDE = 1600;
inline constexpr float HEAD_MIN_SIDE = 48;  // × k
inline constexpr float HEAD_CROP_GROWTH = 0.15f;
inline constexpr std::uint32_t CROP_MIN_SIDE = 8;  // YuNet crop and eye region: more than 7
inline constexpr float FACE_MIN_SIDE = 40;         // × k in `eye_focus_subject`
inline constexpr float EYE_SQUARE_MIN = 16;
inline constexpr float EYE_REGION_GROWTH = 0.4f;
inline constexpr float EYES_CLOSED_MIN = 0.9f;
inline constexpr float FER_CONFIDENCE_MIN = 0.5f;
inline constexpr float SMILE_MOUTH_RATIO = 1.25f;
inline constexpr float FACE_SCORE_MIN = 0.3f;
inline constexpr float FACE_NMS_IOU = 0.3f;

struct FacePoint {
    float x = 0;
    float y = 0;
};

// One face, in pixels of the oriented image.
struct FaceInfo {
    std::optional<ai::FerResult> fer;    // absent without FER+ or when it failed for this face
    std::optional<Sharpness> eye_focus;  // the sharpness of `eye_region`, present with it
    bool eyes_evaluated = false;         // an eye was measured and no OCEC call failed
    float closed_score = 0;              // the largest closed value; meaningful when evaluated
    PixelRect face_box;                  // the YuNet box clamped to the image
    std::array<FacePoint, 2> eyes{};     // right, left, as YuNet gave them
    FacePoint nose;
    std::array<FacePoint, 2> mouth{};     // right corner, left corner
    std::optional<PixelRect> eye_region;  // both eyes, grown; absent when a side is 7 or less
    float score = 0;                      // YuNet's
    std::optional<bool> geometric_smile;  // true or absent, never false
};

// The faces of one photo, best YuNet score first. The default value is the empty analysis: no
// faces, size 0 × 0, counters 0, not cropped.
struct FaceAnalysis {
    std::vector<FaceInfo> faces;
    std::uint32_t image_w = 0;
    std::uint32_t image_h = 0;
    std::uint64_t heads_without_face = 0;  // heads searched that gave no plausible face
    std::uint64_t small_heads = 0;         // heads too small to search
    std::uint64_t implausible_faces = 0;   // faces dropped by `face_plausible`
    bool cropped_by_joint = false;         // MoveNet's verdict; false without it

    static FaceAnalysis empty() { return FaceAnalysis{}; }
};

// The face chosen as the photo's subject: its eye region and that region's sharpness.
struct EyeFocus {
    PixelRect eye_region;
    Sharpness sharpness;
};

// k = max(1, long side / 1600).
float size_scale(std::uint32_t width, std::uint32_t height);

// Yes when a confident FER+ result (confidence ≥ 0.5) is happiness, no for any other confident
// class; otherwise the geometric smile (true, or undecided).
std::optional<bool> smile_cue(const FaceInfo& face);

// None without faces; else the largest face's area share, score and edge contact, whether any
// face smiles (undecided when no face gives a cue) and whether any face's eyes look closed.
std::optional<FaceSummary> face_summary(const FaceAnalysis& analysis);

// The largest face (the later of equal areas) whose box has a longer side of at least 40 × k and
// which has an eye region with its sharpness.
std::optional<EyeFocus> eye_focus_subject(const FaceAnalysis& analysis);

bool any_smiling(const FaceAnalysis& analysis);

// Whether a face YuNet found in a head's crop can be that head's face: a finite, non-empty box
// of at most 0.8 of the head's area, landmarks within the box grown by 15 %, the nose between
// the eyes and the mouth, and an eye distance of 0.2 to 0.75 of the face's width.
bool face_plausible(const ai::YunetFace& face, const ai::PersonBox& head);

// What the per-photo analysis needs of a face engine.
class FaceAnalyzer {
public:
    virtual ~FaceAnalyzer() = default;
    virtual Result<FaceAnalysis> analyze_faces(const RgbImage& rgb, const LumaImage& luma) = 0;

protected:
    FaceAnalyzer() = default;
    FaceAnalyzer(const FaceAnalyzer&) = default;
    FaceAnalyzer(FaceAnalyzer&&) = default;
    FaceAnalyzer& operator=(const FaceAnalyzer&) = default;
    FaceAnalyzer& operator=(FaceAnalyzer&&) = default;
};

// One analysis worker's face models, each session with one intra-op thread. Never shared
// between threads.
class FaceEngine final : public FaceAnalyzer {
public:
    // None, silently, from an error result; otherwise `load` of the runtime's model paths, and
    // when that fails the warning "движок лиц не поднялся, работаем на классике: {}" and none.
    static std::optional<FaceEngine> create(const Result<ai::Runtime>& runtime);
    // YuNet, FER+ and MoveNet when their files exist, YOLOX, OCEC. A required model that does
    // not load fails the engine with its own error; an optional one is a warning and left out.
    static Result<FaceEngine> load(const ai::ModelPaths& paths);

    // rgb and luma are the same photo; luma has the same size.
    Result<FaceAnalysis> analyze_faces(const RgbImage& rgb, const LumaImage& luma) override;

    ai::YoloxModel yolox;
    ai::YunetModel yunet;
    ai::OcecModel ocec;
    std::optional<ai::FerPlusModel> ferplus;
    std::optional<ai::MoveNetModel> movenet;

private:
    FaceEngine(ai::YoloxModel yolox, ai::YunetModel yunet, ai::OcecModel ocec, std::optional<ai::FerPlusModel> ferplus,
               std::optional<ai::MoveNetModel> movenet);
};

Result<FaceAnalysis> analyze_faces(FaceEngine& engine, const RgbImage& rgb, const LumaImage& luma);

}  // namespace vt_photo_core
