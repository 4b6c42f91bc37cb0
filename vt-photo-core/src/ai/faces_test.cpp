/*
 * Checks how face detections turn into per-face readings, a summary of the picture and the choice
 * of a subject for eye focus. The first tests build the values by hand and probe thresholds and
 * tie-breaks without any model. The scene tests run FaceEngine: ModelSet links a chosen set of
 * model files, scene() paints faces where scene_face() predicts them, and analyze_faces() gets the
 * colour picture with the luma made from it. Swapping or leaving out single model files shows
 * which failures stop the engine or the analysis and which cost only one signal.
 */
#include "vt_photo_core/ai/faces.hpp"

#include "temp_dir.hpp"
#include "test_support.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace vt_photo_core {
namespace {

namespace fs = std::filesystem;
// Every ordered comparison with NaN is false, so this value shows which way a threshold check
// falls when its input is unusable.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// ---- Pure readers ----

ai::YunetFace yunet_face(float x, float y, float w, float h, std::array<float, 10> landmarks) {
    // The landmarks are x, y pairs in a fixed order: two eyes, nose, two mouth corners. The eye
    // with the smaller x comes first in the layouts used here.
    ai::YunetFace face;
    face.x = x;
    face.y = y;
    face.w = w;
    face.h = h;
    face.landmarks = landmarks;
    face.score = 0.9f;
    return face;
}

// Each rejected case breaks one rule of an otherwise good face, so a failure names the rule.
// Limits that include their end point are tried exactly on it as well.
TEST(Faces, PlausibleFacesFitTheirHead) {
    // A 100 × 100 face at (0, 0): eyes 40 apart at y 30, nose at 50, mouth at 70.
    const std::array<float, 10> good = {30, 30, 70, 30, 50, 50, 35, 70, 65, 70};
    const ai::PersonBox head{0, 0, 120, 120, 0.9f};  // 0.8 of its area is 11520
    struct Case {
        const char* what;
        ai::YunetFace face;
        ai::PersonBox head;
        bool plausible;
    };
    // Changes one coordinate of the good face. Even indices are x and odd ones y: 5 is the nose's
    // y, 6 the x of the first mouth corner, 9 the y of the second.
    auto with = [&](std::size_t index, float value) {
        std::array<float, 10> l = good;
        l[index] = value;
        return yunet_face(0, 0, 100, 100, l);
    };
    // The area limit is inclusive: 125 × 100 × 0.8 equals the face's 10000 and passes, while 110 ×
    // 110 × 0.8 is 9680 and fails. Landmarks may lie up to 15 pixels outside this 100-pixel face,
    // so -15 and 115 pass and -15.01 does not. The nose must be strictly between the eyes at 30
    // and the mouth at 70.
    const Case cases[] = {
        {"good", yunet_face(0, 0, 100, 100, good), head, true},
        {"zero width", yunet_face(0, 0, 0, 100, good), head, false},
        {"NaN height", yunet_face(0, 0, 100, nan, good), head, false},
        {"infinite width", yunet_face(0, 0, std::numeric_limits<float>::infinity(), 100, good), head, false},
        {"area over 0.8 of the head", yunet_face(0, 0, 100, 100, good), {0, 0, 110, 110, 1}, false},
        {"area exactly 0.8 of the head", yunet_face(0, 0, 100, 100, good), {0, 0, 125, 100, 1}, true},
        {"NaN head area counts as 1", yunet_face(0, 0, 100, 100, good), {0, 0, nan, 100, 1}, false},
        {"landmark on the grown edge", with(6, -15), head, true},
        {"landmark beyond the grown edge", with(6, -15.01f), head, false},
        {"landmark on the far grown edge", with(9, 115), head, true},
        {"NaN landmark", with(5, nan), head, false},
        {"nose at the eyes' height", with(5, 30), head, false},
        {"nose at the mouth's height", with(5, 70), head, false},
        {"eyes too close",
         [&] {
             // The eyes are 64 − 45 = 19 apart, 0.19 of the width and just under the lower limit.
             auto l = good;
             l[0] = 45;
             l[2] = 64;
             return yunet_face(0, 0, 100, 100, l);
         }(),
         head, false},
        {"eyes 0.2 of the width apart",
         [&] {
             // 60 − 40 = 20 is 0.2 of the width, and the lower limit itself is accepted.
             auto l = good;
             l[0] = 40;
             l[2] = 60;
             return yunet_face(0, 0, 100, 100, l);
         }(),
         head, true},
        {"eyes too far apart",
         [&] {
             // 86 − 10 = 76 is 0.76 of the width. Both eyes still lie inside the face box, so only
             // the upper limit on their distance can reject it.
             auto l = good;
             l[0] = 10;
             l[2] = 86;
             return yunet_face(0, 0, 100, 100, l);
         }(),
         head, false},
    };
    for (const Case& c : cases) EXPECT_EQ(face_plausible(c.face, c.head), c.plausible) << c.what;
}

// Leaves expression, geometry and eye fields at their defaults, so each test sets only the signals
// it is about.
FaceInfo face_at(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, float score = 0.9f) {
    FaceInfo face;
    face.face_box = {x, y, w, h};
    face.score = score;
    return face;
}

// The middle field, happiness, stays 0 even for class 1, so a smile cue that comes out true rests
// on the class and the confidence alone.
ai::FerResult fer(std::uint32_t class_id, float confidence) { return ai::FerResult{class_id, 0, confidence}; }

TEST(Faces, SmileCueTrustsOnlyAConfidentExpression) {
    struct Case {
        std::optional<ai::FerResult> fer;
        std::optional<bool> geometric;
        std::optional<bool> cue;
    };
    // A confidence of 0.5 is enough for the expression to decide alone, yes for class 1 and no for
    // another class. Below that, or with NaN, the geometric answer is passed on, and without one
    // the cue has no value.
    const Case cases[] = {
        {fer(1, 0.5f), std::nullopt, true},
        {fer(3, 0.5f), true, false},  // confident, not happiness: no, whatever the geometry
        {fer(1, 0.49f), std::nullopt, std::nullopt},
        {fer(1, 0.49f), true, true},
        {fer(0, nan), true, true},                // NaN probabilities: the geometry takes over
        {fer(0, 0), std::nullopt, std::nullopt},  // the all-zero result of a small face
        {std::nullopt, true, true},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FaceInfo face;
        face.fer = c.fer;
        face.geometric_smile = c.geometric;
        EXPECT_EQ(smile_cue(face), c.cue);
    }
}

TEST(Faces, SummaryReadsTheLargestFaceAndAnyCue) {
    EXPECT_FALSE(face_summary(FaceAnalysis::empty()).has_value());

    FaceAnalysis analysis;
    analysis.image_w = 1000;
    analysis.image_h = 500;
    // The scores fall while each area stays at 10000, so largest_score tells which face was
    // picked: taking the first face, or the best score, would give 0.9.
    analysis.faces = {face_at(10, 10, 100, 100, 0.9f), face_at(300, 300, 50, 200, 0.8f),
                      face_at(500, 100, 200, 50, 0.7f)};
    analysis.faces[0].fer = fer(3, 0.9f);  // a confident no
    auto summary = face_summary(analysis);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->largest_score, 0.7f);  // equal areas: the later face wins
    EXPECT_DOUBLE_EQ(summary->largest_area_share, 10000.0 / 500000.0);
    // Only the first face has a cue, and it is a no, so the summary holds false. The two faces
    // without a cue do not turn it into "unknown".
    EXPECT_EQ(summary->smiling, false);
    EXPECT_FALSE(summary->eyes_closed);
    EXPECT_FALSE(summary->touches_edge);
    EXPECT_FALSE(any_smiling(analysis));

    // One yes is enough: it outweighs the confident no that the first face still carries. Closed
    // eyes likewise count from any evaluated face.
    analysis.faces[1].geometric_smile = true;
    analysis.faces[2].eyes_evaluated = true;
    analysis.faces[2].closed_score = 0.9f;
    analysis.faces[0].closed_score = 1.0f;  // not evaluated: does not count
    summary = face_summary(analysis);
    EXPECT_EQ(summary->smiling, true);
    EXPECT_TRUE(summary->eyes_closed);
    EXPECT_TRUE(any_smiling(analysis));

    // With no cue left the summary has no value, which callers can tell from false; any_smiling()
    // reports false in both situations.
    for (FaceInfo& face : analysis.faces) face.fer.reset(), face.geometric_smile.reset();
    EXPECT_EQ(face_summary(analysis)->smiling, std::nullopt);
    EXPECT_FALSE(any_smiling(analysis));
}

TEST(Faces, SummaryTouchesTheEdgeFromOnePixelShort) {
    struct Case {
        PixelRect box;
        std::uint32_t w, h;
        bool touches;
    };
    // A box touches when x or y is 0, or when its far side reaches the last pixel. For W = 1000, 1
    // + 997 = 998 stays short of 999 and 1 + 998 reaches it; for H = 500, 1 + 498 = 499 does too.
    const Case cases[] = {
        {{1, 1, 997, 10}, 1000, 500, false},
        {{1, 1, 998, 10}, 1000, 500, true},  // x + width = W − 1
        {{0, 1, 10, 10}, 1000, 500, true},
        {{1, 0, 10, 10}, 1000, 500, true},
        {{1, 1, 10, 498}, 1000, 500, true},
        {{4294967295u, 1, 4294967295u, 10}, 4294967295u, 500, true},  // sums in 64 bits
        {{1, 1, 10, 10}, 0, 0, true},                                 // W − 1 is 0 for an empty image; share 0
    };
    for (const Case& c : cases) {
        FaceAnalysis analysis;
        analysis.image_w = c.w;
        analysis.image_h = c.h;
        analysis.faces = {face_at(c.box.x, c.box.y, c.box.width, c.box.height)};
        auto summary = face_summary(analysis);
        EXPECT_EQ(summary->touches_edge, c.touches) << c.box.x << "," << c.box.width;
        // An empty picture has no area to divide by, so the share must come out as a plain 0, not
        // an infinity or NaN.
        if (c.w == 0) {
            EXPECT_EQ(summary->largest_area_share, 0.0);
        }
    }
}

TEST(Faces, EyeFocusSubjectIsTheLargestFaceBigEnoughWithAnEyeRegion) {
    FaceAnalysis analysis;
    analysis.image_w = 4000;  // k = 2.5: faces from 100 pixels
    analysis.image_h = 3000;
    auto with_eyes = [](FaceInfo face, double score) {
        // The region starts at the face's own corner and the score is set per face, so both fields
        // of the subject show which face was chosen.
        face.eye_region = PixelRect{face.face_box.x, face.face_box.y, 20, 10};
        face.eye_focus = Sharpness{};
        face.eye_focus->score = score;
        return face;
    };
    EXPECT_FALSE(eye_focus_subject(analysis).has_value());
    // The minimum side is 40 · k, here 40 · 4000 / 1600 = 100. The 300-pixel face would win on
    // area, so faces without an eye region must be dropped before sizes are compared. The last two
    // both have an area of 5000, and the tie goes to the later one.
    analysis.faces = {
        with_eyes(face_at(0, 0, 99, 99), 1),   // too small
        face_at(0, 0, 300, 300),               // largest, but no eye region
        with_eyes(face_at(1, 0, 100, 50), 2),  // exactly 100 on its longer side
        with_eyes(face_at(2, 0, 50, 100), 3),  // same area, later: wins
    };
    auto subject = eye_focus_subject(analysis);
    ASSERT_TRUE(subject.has_value());
    EXPECT_EQ(subject->sharpness.score, 3);
    EXPECT_EQ(subject->eye_region, (PixelRect{2, 0, 20, 10}));

    analysis.image_w = analysis.image_h = 1600;  // k = 1: faces from 40 pixels
    // Keeps only the 99-pixel face that was refused above; with the smaller picture it passes, so
    // the limit depends on the picture and not just on the face.
    analysis.faces.resize(1);
    EXPECT_EQ(eye_focus_subject(analysis)->sharpness.score, 1);
}

// The scale is the longer side over 1600 but never below 1: 4000 / 1600 = 2.5 in either
// orientation, while 800 would give 0.5 and is held at 1. An empty picture also gets 1.
TEST(Faces, SizesScaleWithTheLongSide) {
    EXPECT_EQ(size_scale(1600, 1200), 1.0f);
    EXPECT_EQ(size_scale(800, 20), 1.0f);
    EXPECT_EQ(size_scale(3000, 4000), 2.5f);
    EXPECT_EQ(size_scale(0, 0), 1.0f);
}

// ---- Scenes through ONNX Runtime, with the synthetic models of testdata/models ----

// The face engine's models in a temporary base; an empty name leaves the file out.
struct ModelSet {
    // Must be declared before paths, because members are initialised in this order and paths is
    // built from the directory's path.
    testing::TempDir base;
    ai::ModelPaths paths = ai::ModelPaths::in(base.path());

    // The defaults form a complete working set; a test overrides just the names it wants broken or
    // absent.
    struct Names {
        std::string yolox = "yolox_scene_main.onnx";
        std::string yunet = "yunet.onnx";
        std::string ocec = "ocec.onnx";
        std::string ferplus = "ferplus.onnx";
        std::string movenet = "movenet.onnx";
    };
    explicit ModelSet(const Names& names) {
        // The directory has to exist before the links are made, since creating a symlink does not
        // create its parent.
        fs::create_directories(base / "models");
        link(paths.yolox, names.yolox);
        link(paths.yunet, names.yunet);
        link(paths.ocec, names.ocec);
        link(paths.ferplus, names.ferplus);
        link(paths.movenet, names.movenet);
    }
    static void link(const fs::path& field, const std::string& file) {
        if (!file.empty()) fs::create_symlink(ai::test::model(file), field);
    }
    // Gives FaceEngine::create() the Result it takes, here a successful one that points at the
    // linked files.
    Result<ai::Runtime> runtime() const { return ai::Runtime{"test", paths}; }
};

using Colour = std::array<std::uint8_t, 3>;
constexpr Colour grey_background = {128, 128, 128};
constexpr Colour skin = {220, 170, 140};
constexpr Colour blue = {0, 0, 255};

struct Picture {
    RgbImage rgb;
    LumaImage luma;
};

// Left and top are included, right and bottom are not. Coordinates are capped at the image size,
// so a rectangle that runs past the right or bottom edge is cut there instead of writing beyond
// the pixels.
void fill(RgbImage& image, float left, float top, float right, float bottom, Colour colour) {
    const auto clampi = [](float v, std::uint32_t high) { return std::min<std::uint32_t>(saturate_u32(v), high); };
    for (std::uint32_t y = clampi(top, image.height); y < clampi(bottom, image.height); ++y) {
        for (std::uint32_t x = clampi(left, image.width); x < clampi(right, image.width); ++x) {
            std::copy(colour.begin(), colour.end(), &image.pixels[(std::size_t{y} * image.width + x) * 3]);
        }
    }
}

// Where the synthetic YuNet puts its face for a square head: the head grown by 15 % is placed in
// the 640 × 640 input, and the face of the input maps back through that crop.
struct SceneFace {
    float x, y, side;
    FacePoint right_eye, left_eye;
};
SceneFace scene_face(float hx, float hy, float side) {
    // For the head (300, 300) with side 200 the margin is 30, so the origin is 270, the crop 260
    // and the scale 260 / 640 = 0.40625. The truncation matters for other sizes: side 48 at x 100
    // gives 92.8 and 62.4, used as 92 and 62.
    const float origin_x = std::trunc(hx - 0.15f * side);
    const float origin_y = std::trunc(hy - 0.15f * side);
    const float crop = std::trunc(side + 2 * 0.15f * side);
    const float scale = crop / 640;
    const auto& l = ai::test::YUNET_FACE_LANDMARKS;
    const float corner = ai::test::YUNET_FACE_CENTRE - ai::test::YUNET_FACE_SIDE / 2;
    return SceneFace{corner * scale + origin_x,
                     corner * scale + origin_y,
                     ai::test::YUNET_FACE_SIDE * scale,
                     {l[0] * scale + origin_x, l[1] * scale + origin_y},
                     {l[2] * scale + origin_x, l[3] * scale + origin_y}};
}

// A grey picture with a skin-coloured face in each given head, its eyes painted in `eyes`.
Picture scene(std::uint32_t width, std::uint32_t height, const std::vector<std::array<float, 3>>& heads, Colour eyes) {
    Picture picture;
    picture.rgb = ai::test::solid(width, height, grey_background[0], grey_background[1], grey_background[2]);
    for (const auto& [hx, hy, side] : heads) {
        const SceneFace face = scene_face(hx, hy, side);
        fill(picture.rgb, face.x, face.y, face.x + face.side, face.y + face.side, skin);
        // Half the distance between the eyes makes the two squares meet in the middle without
        // covering each other. They are painted after the skin, which would otherwise hide them.
        const float half = (face.left_eye.x - face.right_eye.x) / 2;
        for (const FacePoint& eye : {face.right_eye, face.left_eye}) {
            fill(picture.rgb, eye.x - half, eye.y - half, eye.x + half, eye.y + half, eyes);
        }
    }
    // The luma is taken only when the painting is finished, so sharpness is measured on the same
    // picture that the models see.
    picture.luma = to_luma8(to_image(picture.rgb));
    return picture;
}

// The main scene: one head of 200 pixels at (300, 300) in 1600 × 1200, its body reaching the
// bottom edge, eyes painted blue.
Picture main_scene(Colour eyes = blue) { return scene(1600, 1200, {{300, 300, 200}}, eyes); }

class FacesScene : public ::testing::Test {
protected:
    // Runs before each test body, so the environment is there before the first session is created.
    void SetUp() override { ai::test::ensure_environment(); }

    static FaceEngine engine(const ModelSet& set) {
        auto loaded = FaceEngine::load(set.paths);
        EXPECT_TRUE(loaded.ok()) << loaded.error().message();
        return std::move(*loaded);
    }
};

TEST_F(FacesScene, ClosedEyesSmileAndACroppedBodyAreFound) {
    ModelSet set({});
    FaceEngine faces = engine(set);
    // Loading the engine also sets the detector's score threshold, which this checks before any
    // analysis.
    EXPECT_EQ(faces.yunet.score_min, FACE_SCORE_MIN);
    const Picture picture = main_scene();
    auto analysis = faces.analyze_faces(picture.rgb, picture.luma);
    ASSERT_TRUE(analysis.ok()) << analysis.error().message();
    EXPECT_EQ(analysis->image_w, 1600u);
    EXPECT_EQ(analysis->image_h, 1200u);
    // The counters are added up because a sum of 0 shows at once that no head was dropped for any
    // of the three reasons.
    EXPECT_EQ(analysis->small_heads + analysis->heads_without_face + analysis->implausible_faces, 0u);
    EXPECT_TRUE(analysis->cropped_by_joint);
    ASSERT_EQ(analysis->faces.size(), 1u);

    const FaceInfo& face = analysis->faces[0];
    const SceneFace expected = scene_face(300, 300, 200);
    // The box is stored in whole pixels, hence the tolerance of 1; the eye points stay fractional
    // and are held to 1e-3.
    EXPECT_NEAR(face.face_box.x, expected.x, 1.0);
    EXPECT_NEAR(face.face_box.y, expected.y, 1.0);
    EXPECT_NEAR(face.face_box.width, expected.side, 1.0);
    EXPECT_NEAR(face.eyes[0].x, expected.right_eye.x, 1e-3);
    EXPECT_NEAR(face.eyes[1].y, expected.left_eye.y, 1e-3);
    EXPECT_EQ(face.score, 1.0f);
    EXPECT_TRUE(face.eyes_evaluated);
    EXPECT_GE(face.closed_score, EYES_CLOSED_MIN);
    ASSERT_TRUE(face.fer.has_value());
    EXPECT_EQ(face.fer->class_id, ai::FER_HAPPINESS);
    EXPECT_GE(face.fer->confidence, FER_CONFIDENCE_MIN);
    EXPECT_EQ(face.geometric_smile, true);  // mouth 176 / eyes 128 in the model's input
    ASSERT_TRUE(face.eye_region.has_value());
    ASSERT_TRUE(face.eye_focus.has_value());
    // Exact equality is right here: measuring the same luma over the reported region must repeat
    // the engine's own figure.
    EXPECT_EQ(*face.eye_focus, measure_sharpness(picture.luma, *face.eye_region));
    // The eye region spans both eyes grown by 0.4 of their distance on every side.
    const float distance = expected.left_eye.x - expected.right_eye.x;
    // The eyes are 128 · 0.40625 = 52 pixels apart, so the region starts 20.8 to the left of the
    // first eye and is 1.8 · 52 = 93.6 wide.
    EXPECT_NEAR(face.eye_region->x, expected.right_eye.x - 0.4f * distance, 1.0);
    EXPECT_NEAR(face.eye_region->width, 1.8f * distance, 1.0);

    auto summary = face_summary(*analysis);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->eyes_closed);
    EXPECT_EQ(summary->smiling, true);
    EXPECT_FALSE(summary->touches_edge);
    EXPECT_TRUE(any_smiling(*analysis));
    EXPECT_EQ(eye_focus_subject(*analysis)->eye_region, *face.eye_region);

    // Skin-coloured eyes read open.
    const Picture open = main_scene(skin);
    // The same engine takes a second picture that differs only in the eye colour, so the change in
    // closed_score comes from the eyes and not from another face position.
    auto open_analysis = faces.analyze_faces(open.rgb, open.luma);
    ASSERT_TRUE(open_analysis.ok());
    EXPECT_TRUE(open_analysis->faces.at(0).eyes_evaluated);
    EXPECT_LT(open_analysis->faces[0].closed_score, 0.1f);
}

TEST_F(FacesScene, SmallHeadsImplausibleFacesAndDuplicatesAreCounted) {
    ModelSet::Names names;
    names.yolox = "yolox_scene_counts.onnx";
    ModelSet set(names);
    FaceEngine faces = engine(set);
    // Two heads are painted, but the model file reports further ones: a slightly smaller head, a
    // wide one, one outside the picture and one overlapping another. These drive the counters
    // below.
    const Picture picture = scene(1280, 960, {{100, 300, 48}, {800, 300, 200}}, skin);
    auto analysis = faces.analyze_faces(picture.rgb, picture.luma);
    ASSERT_TRUE(analysis.ok()) << analysis.error().message();
    EXPECT_EQ(analysis->small_heads, 1u);         // 47.9 pixels
    EXPECT_EQ(analysis->implausible_faces, 1u);   // the wide head's face
    // A face refused as implausible leaves its head without a face, so the wide head is counted in
    // both this and implausible_faces.
    EXPECT_EQ(analysis->heads_without_face, 2u);  // the wide head and the one outside the picture
    EXPECT_FALSE(analysis->cropped_by_joint);     // no body
    ASSERT_EQ(analysis->faces.size(), 2u);

    // Every face scores 1: the order of the heads stands, and of the overlapping heads' faces the
    // earlier head's survives.
    const SceneFace big = scene_face(800, 300, 200);
    EXPECT_NEAR(analysis->faces[1].face_box.x, big.x, 1.0);
    EXPECT_TRUE(analysis->faces[1].eyes_evaluated);

    // The 48-pixel head's face is 31 pixels: no eye state, no geometric smile, the all-zero
    // expression, but an eye region with its sharpness.
    const FaceInfo& small = analysis->faces[0];
    // Below the minimum size FERPlus returns a default result instead of an error, so fer has a
    // value whose confidence of 0 can never decide the smile cue.
    EXPECT_LT(small.face_box.width, 40u);
    EXPECT_FALSE(small.eyes_evaluated);
    EXPECT_FALSE(small.geometric_smile.has_value());
    ASSERT_TRUE(small.fer.has_value());
    EXPECT_EQ(small.fer->confidence, 0.0f);
    EXPECT_TRUE(small.eye_region.has_value());
    EXPECT_TRUE(small.eye_focus.has_value());
}

TEST_F(FacesScene, AnEyeModelErrorLeavesTheFaceUnevaluated) {
    ModelSet::Names names;
    names.ocec = "ocec_short.onnx";
    ModelSet set(names);
    FaceEngine faces = engine(set);
    const Picture picture = main_scene();
    // The capture has to be in place before the analysis, as the warning is logged during it.
    log::Capture capture;
    auto analysis = faces.analyze_faces(picture.rgb, picture.luma);
    ASSERT_TRUE(analysis.ok()) << analysis.error().message();
    ASSERT_EQ(analysis->faces.size(), 1u);
    // The failed eye model costs only the eye state: the face is kept, and an unevaluated face
    // does not make the summary report closed eyes.
    EXPECT_FALSE(analysis->faces[0].eyes_evaluated);
    EXPECT_FALSE(face_summary(*analysis)->eyes_closed);
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::faces",
                                 "OCEC не ответил, глаза не оцениваем: OCEC: в выходе 1 значений, нужно 2"));
}

TEST_F(FacesScene, ADetectorErrorFailsTheAnalysis) {
    ModelSet::Names names;
    names.yunet = "yunet_no_obj_16.onnx";
    ModelSet set(names);
    FaceEngine faces = engine(set);
    const Picture picture = main_scene();
    auto analysis = faces.analyze_faces(picture.rgb, picture.luma);
    // Without the detector's output there are no faces to report, so the error is returned to the
    // caller, unlike the eye model's, which is only logged.
    ASSERT_FALSE(analysis.ok());
    EXPECT_EQ(analysis.error().message(), "YuNet: в модели нет выхода `obj_16` - это не та модель");
}

TEST_F(FacesScene, OptionalModelsSwitchOffOnlyTheirSignal) {
    ModelSet::Names names;
    // A file that cannot be loaded and a file that is absent are tried together: both leave their
    // model empty, but only the first is worth a warning.
    names.ferplus = "garbage.onnx";
    names.movenet = "";
    ModelSet set(names);
    log::Capture capture;
    auto faces = FaceEngine::create(set.runtime());
    ASSERT_TRUE(faces.has_value());
    EXPECT_FALSE(faces->ferplus.has_value());
    EXPECT_FALSE(faces->movenet.has_value());
    // The expected text stops after "ort: " because the rest is ONNX Runtime's own wording.
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::faces",
                                 "FERPlus не поднялся, выражение не оцениваем: ort: "));
    EXPECT_FALSE(capture.contains(log::Level::warn, "MoveNet"));

    const Picture picture = main_scene();
    auto analysis = faces->analyze_faces(picture.rgb, picture.luma);
    ASSERT_TRUE(analysis.ok());
    ASSERT_EQ(analysis->faces.size(), 1u);
    EXPECT_FALSE(analysis->faces[0].fer.has_value());
    EXPECT_TRUE(any_smiling(*analysis));  // the geometry alone
    // The same scene gives true with the full model set, so without MoveNet the joint signal
    // simply stays off.
    EXPECT_FALSE(analysis->cropped_by_joint);
}

TEST_F(FacesScene, ARequiredModelThatFailsLeavesNoEngine) {
    for (const char* broken : {"yolox", "yunet", "ocec"}) {
        // The conditional expression below yields a reference to one of the three names, so the
        // assignment replaces that name and leaves the other two working.
        ModelSet::Names names;
        (std::string_view(broken) == "yolox"   ? names.yolox
         : std::string_view(broken) == "yunet" ? names.yunet
                                               : names.ocec) = "garbage.onnx";
        ModelSet set(names);
        // A new capture for each round, so the warning of an earlier broken model cannot satisfy
        // the check for this one.
        log::Capture capture;
        EXPECT_FALSE(FaceEngine::create(set.runtime()).has_value()) << broken;
        EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::faces",
                                     "движок лиц не поднялся, работаем на классике: ort: "))
            << broken;
    }
    ModelSet::Names missing;
    missing.ocec = "";
    ModelSet set(missing);
    EXPECT_FALSE(FaceEngine::load(set.paths).ok());

    log::Capture capture;
    // When the runtime itself is an error there is no engine and nothing is logged here, in
    // contrast to a model that fails to load.
    EXPECT_FALSE(FaceEngine::create(Result<ai::Runtime>(Error("нет библиотеки"))).has_value());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(FacesScene, TwoEnginesOnTwoThreadsAgree) {
    ModelSet set({});
    const Picture picture = main_scene();
    // Each thread writes only the slot with its own index, so no lock is needed. Errors are kept
    // as text and reported by the main thread after the join.
    std::array<std::optional<FaceAnalysis>, 2> results;
    std::array<std::string, 2> errors;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
        threads.emplace_back([&set, &picture, &results, &errors, t] {
            // Each thread loads its own engine; only the model files and the picture are shared,
            // and both are just read.
            auto faces = FaceEngine::load(set.paths);
            if (!faces) {
                errors[t] = faces.error().message();
                return;
            }
            for (int round = 0; round < 3; ++round) {
                auto analysis = faces->analyze_faces(picture.rgb, picture.luma);
                if (!analysis) {
                    errors[t] = analysis.error().message();
                    return;
                }
                results[t] = std::move(*analysis);
            }
        });
    }
    // All threads must be joined before the results are read, and before the locals they hold by
    // reference go away.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < 2; ++t) ASSERT_TRUE(results[t].has_value()) << errors[t];
    const FaceAnalysis& a = *results[0];
    const FaceAnalysis& b = *results[1];
    // Requiring one face keeps the loop below from passing on two empty results. The equal sizes
    // checked next make it valid to index both lists with i.
    ASSERT_EQ(a.faces.size(), 1u);
    ASSERT_EQ(a.faces.size(), b.faces.size());
    EXPECT_EQ(a.cropped_by_joint, b.cropped_by_joint);
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
        // Floats are compared exactly: the same models on the same pixels must give the same
        // result on either thread.
        EXPECT_EQ(a.faces[i].face_box, b.faces[i].face_box);
        EXPECT_EQ(a.faces[i].closed_score, b.faces[i].closed_score);
        EXPECT_EQ(a.faces[i].fer->confidence, b.faces[i].fer->confidence);
        EXPECT_EQ(a.faces[i].eye_region, b.faces[i].eye_region);
        EXPECT_EQ(a.faces[i].eye_focus, b.faces[i].eye_focus);
    }
}

}  // namespace
}  // namespace vt_photo_core
