/*
 * Checks face detection at two levels: placement, decoding and suppression on hand-made numbers
 * without a session, then the whole path on small synthetic models. The hand-made cases sit on the
 * edges of the rules, such as a score or an overlap right at its threshold, NaN values and outputs
 * one element short. The tests that load a model set up the runtime environment first. Expected
 * coordinates are written as the arithmetic that maps input pixels back to the picture.
 */
#include "vt_photo_core/ai/yunet.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vt_photo_core::ai {
namespace {

using test::nan;

TEST(AiYunet, CropsAreScaledToFitTheInput) {
    struct Case {
        std::uint32_t cw, ch, rw, rh;
        float kx, ky;
    };
    // The last crop is the extreme one: its scale is 640 / 4e9 = 1.6e-7, so its height of 1 rounds
    // to 0 and is raised to 1, which makes ky 1 while kx stays tiny. In the 3 × 1000 case rounding
    // alone makes the two factors differ.
    const Case cases[] = {
        {100, 50, 640, 320, 6.4f, 6.4f},       {8, 8, 640, 640, 80.0f, 80.0f},
        {3, 1000, 2, 640, 2.0f / 3.0f, 0.64f}, {640, 640, 640, 640, 1.0f, 1.0f},
        {2000, 100, 640, 32, 0.32f, 0.32f},    {4000000000u, 1, 640, 1, 640.0f / 4e9f, 1.0f},
    };
    for (const Case& c : cases) {
        const YunetPlacement p = yunet_placement(c.cw, c.ch);
        EXPECT_EQ(p.rw, c.rw) << c.cw << "x" << c.ch;
        EXPECT_EQ(p.rh, c.rh) << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(p.kx, c.kx) << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(p.ky, c.ky) << c.cw << "x" << c.ch;
    }
}

// Outputs of stride 32 (20 × 20 anchors), zero except where a test sets them.
struct Stride32 {
    // The four sizes are 400 anchors times 1, 1, 4 and 10 values, the least the decoder accepts.
    std::vector<float> cls = std::vector<float>(400);
    std::vector<float> obj = std::vector<float>(400);
    std::vector<float> bbox = std::vector<float>(1600);
    std::vector<float> kps = std::vector<float>(4000);
    // The view borrows the vectors, so the object must outlive it and must not be resized while it
    // is in use.
    YunetStride view() const { return {32, cls, obj, bbox, kps}; }
};

TEST(AiYunet, AnchorScoresClampTheirFactors) {
    struct Case {
        float cls, obj;
        bool kept;
        float score;
    };
    // Without the clamp, 1.2 and 0.25 would give about 0.548 instead of 0.5. The values 0.09 and
    // 0.0899 lie on either side of the 0.3 threshold: their roots are 0.3 and about 0.2998.
    const Case cases[] = {
        {1.2f, 0.25f, true, 0.5f},                           // cls clamped to 1
        {0.09f, 1.0f, true, 0.3f}, {-0.5f, 1.0f, false, 0},  // score 0
        {nan, 1.0f, false, 0},     {0.0899f, 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        Stride32 out;
        // The other 399 anchors stay at zero and score 0, under the threshold, so the number of
        // faces depends on this anchor alone.
        out.cls[5] = c.cls;
        out.obj[5] = c.obj;
        std::vector<YunetFace> faces;
        // Scores do not depend on the crop or the placement, so an empty crop will do here.
        ASSERT_TRUE(decode_yunet_stride(out.view(), 0.3f, {}, yunet_placement(640, 640), faces).ok());
        ASSERT_EQ(faces.size(), c.kept ? 1u : 0u) << c.cls << " " << c.obj;
        if (c.kept) {
            EXPECT_FLOAT_EQ(faces[0].score, c.score);
        }
    }
}

TEST(AiYunet, BoxesAndLandmarksMapBackThroughTheCrop) {
    // Anchor at row 2, column 3 of stride 32; the crop 100 × 50 at (1000, 2000) is placed as
    // 640 × 320, so input pixels shrink by 6.4.
    Stride32 out;
    // Row times grid width plus column, 43, is the inverse of the decoder's division and
    // remainder.
    const std::size_t a = 2 * 20 + 3;
    out.cls[a] = 1;
    out.obj[a] = 1;
    out.bbox[4 * a] = 0.5f;                // cx = 3.5 · 32 = 112
    out.bbox[4 * a + 1] = 0;               // cy = 2 · 32 = 64
    out.bbox[4 * a + 2] = std::log(2.0f);  // w = 64
    out.bbox[4 * a + 3] = 0;               // h = 32
    for (int k = 0; k < 5; ++k) {
        out.kps[10 * a + 2 * k] = static_cast<float>(k) / 10.0f;  // x = (k/10 + 3) · 32
        out.kps[10 * a + 2 * k + 1] = 1;                          // y = 3 · 32
    }
    const PixelRect crop{1000, 2000, 100, 50};
    std::vector<YunetFace> faces;
    ASSERT_TRUE(decode_yunet_stride(out.view(), 0.9f, crop, yunet_placement(100, 50), faces).ok());
    ASSERT_EQ(faces.size(), 1u);
    const YunetFace& f = faces[0];
    // The left edge is 112 - 64 / 2 = 80 in the input, so x is 12.5 + 1000 = 1012.5. The top edge
    // is 64 - 32 / 2 = 48, so y is 7.5 + 2000 = 2007.5.
    EXPECT_FLOAT_EQ(f.x, 80.0f / 6.4f + 1000);
    EXPECT_FLOAT_EQ(f.y, 48.0f / 6.4f + 2000);
    EXPECT_FLOAT_EQ(f.w, 10.0f);
    EXPECT_FLOAT_EQ(f.h, 5.0f);
    EXPECT_FLOAT_EQ(f.score, 1.0f);
    for (int k = 0; k < 5; ++k) {
        // One stride is 32 / 6.4 = 5 picture pixels, so x runs from 1015 for the first landmark to
        // 1017 for the last, and y is 2015 for all five.
        EXPECT_FLOAT_EQ(f.landmarks[2 * k], (static_cast<float>(k) / 10.0f + 3) * 32 / 6.4f + 1000);
        EXPECT_FLOAT_EQ(f.landmarks[2 * k + 1], 96.0f / 6.4f + 2000);
    }
}

TEST(AiYunet, ShortOutputsAreNotTheModel) {
    Stride32 out;
    // One value fewer than the 10 · 400 needed. The other three outputs have their full length, so
    // only the kps check can refuse this.
    out.kps.resize(3999);
    std::vector<YunetFace> faces;
    auto decoded = decode_yunet_stride(out.view(), 0.3f, {}, yunet_placement(640, 640), faces);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(),
              "YuNet: выходы stride 32 короче ожидаемого (400 якорей): cls 400, obj 400, bbox 1600, kps 3999 - это не "
              "та модель");

    // An empty set of outputs is also what detect looks through when the model has none of the
    // wanted names.
    const YunetOutputs none;
    auto missing = yunet_output(none, "obj_16");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "YuNet: в модели нет выхода `obj_16` - это не та модель");
}

// The landmarks are left as YunetFace makes them; the duplicate test below expects the first to be
// 0.
YunetFace box(float x, float y, float w, float h, float score) {
    YunetFace face;
    face.x = x;
    face.y = y;
    face.w = w;
    face.h = h;
    face.score = score;
    return face;
}

// The tests give their faces different scores, so the list of scores shows both which faces
// survived and in what order.
std::vector<float> scores_of(const std::vector<YunetFace>& faces) {
    std::vector<float> scores;
    for (const YunetFace& f : faces) scores.push_back(f.score);
    return scores;
}

TEST(AiYunet, NmsKeepsTheBestOfOverlappingFaces) {
    std::vector<YunetFace> faces;
    nms_faces(faces, 0.3f);
    EXPECT_TRUE(faces.empty());

    faces = {box(0, 0, 10, 10, 0.5f)};
    nms_faces(faces, 0.3f);
    EXPECT_EQ(scores_of(faces), std::vector<float>{0.5f});

    // The same box and score twice: only the earlier survives (told apart by its height).
    faces = {box(0, 0, 10, 10, 0.5f), box(0, 0, 10, 10, 0.5f)};
    // The overlap is computed from the box alone, so this landmark marks the second face without
    // changing the outcome.
    faces[1].landmarks[0] = 1;
    nms_faces(faces, 0.3f);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].landmarks[0], 0);

    // IoU exactly the threshold: inter 3, union 10, and 3.0f / 10.0f is 0.3f. Both stay.
    faces = {box(0, 0, 6.5f, 1, 0.9f), box(3.5f, 0, 6.5f, 1, 0.8f)};
    // Compared exactly, because the next check depends on the overlap equalling the threshold: a
    // result one rounding step higher would drop the second face.
    EXPECT_EQ(face_iou(faces[0], faces[1]), 0.3f);
    nms_faces(faces, 0.3f);
    EXPECT_EQ(faces.size(), 2u);
    faces = {box(0, 0, 6.5f, 1, 0.9f), box(3.4f, 0, 6.6f, 1, 0.8f)};
    // Moving the left edge to 3.4 makes the intersection 3.1 with the union still 10, so the
    // overlap is 0.31 and the second face goes.
    nms_faces(faces, 0.3f);
    EXPECT_EQ(faces.size(), 1u);

    // Sorted by score, highest first, with separate faces all kept; a zero-width face stays.
    faces = {box(0, 0, 10, 10, 0.2f), box(100, 0, 10, 10, 0.7f), box(5, 5, 0, 10, 0.5f), box(200, 0, 10, 10, 0.9f)};
    // The zero-width face lies inside the first box, but its intersection is 0, so neither
    // suppresses the other.
    nms_faces(faces, 0.3f);
    EXPECT_EQ(scores_of(faces), (std::vector<float>{0.9f, 0.7f, 0.5f, 0.2f}));
}

TEST(AiYunet, NmsSurvivesNanScoresAndBoxes) {
    // A positive NaN score sorts first in the total order and a negative one last; a NaN width
    // makes the union NaN, and a NaN IoU drops the face.
    std::vector<YunetFace> faces = {box(0, 0, 10, 10, 0.5f), box(100, 0, nan, 10, 0.4f), box(0, 0, 10, 10, nan),
                                    box(50, 50, 10, 10, -nan)};
    // The order becomes NaN, 0.5, 0.4, -NaN. The first is kept, 0.5 has the same box and is
    // dropped, 0.4 has a NaN overlap and is dropped, and the last lies apart from the kept face
    // and stays.
    nms_faces(faces, 0.3f);
    ASSERT_EQ(faces.size(), 2u);
    // Both survivors have NaN scores, which never compare equal, so the sign bit tells them apart.
    EXPECT_TRUE(std::isnan(faces[0].score) && !std::signbit(faces[0].score));
    EXPECT_TRUE(std::isnan(faces[1].score) && std::signbit(faces[1].score));

    // A NaN edge yields to the other face's.
    EXPECT_FLOAT_EQ(face_iou(box(0, 0, 10, 10, 0), box(nan, 0, 10, 10, 0)), 1.0f);
    EXPECT_EQ(face_iou(box(0, 0, 0, 0, 0), box(0, 0, 0, 0, 0)), 0.0f);  // empty union
}

TEST(AiYunetModel, FacesComeBackInImagePixels) {
    test::ensure_environment();
    auto model = YunetModel::load(test::model("yunet.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    // Pins the defaults that load sets, since the other tests pass their thresholds explicitly or
    // rely on these.
    EXPECT_EQ(model->score_min, 0.9f);
    EXPECT_EQ(model->nms_iou, 0.3f);
    const RgbImage rgb = test::solid(800, 600, 200, 150, 120);
    // A 320 × 160 crop at (100, 200) is placed as 640 × 320: input pixels are halves of image pixels.
    auto faces = model->detect(rgb, PixelRect{100, 200, 320, 160});
    ASSERT_TRUE(faces.ok()) << faces.error().message();
    ASSERT_EQ(faces->size(), 1u);
    const YunetFace& f = (*faces)[0];
    // With a placement factor of 2, the left edge is (320 - 160) / 2 + 100 = 180 and the top edge
    // 80 + 200 = 280. The different origins would reveal swapped axes.
    EXPECT_FLOAT_EQ(f.x, (test::YUNET_FACE_CENTRE - test::YUNET_FACE_SIDE / 2) / 2 + 100);
    EXPECT_FLOAT_EQ(f.y, (test::YUNET_FACE_CENTRE - test::YUNET_FACE_SIDE / 2) / 2 + 200);
    EXPECT_FLOAT_EQ(f.w, test::YUNET_FACE_SIDE / 2);
    EXPECT_FLOAT_EQ(f.h, test::YUNET_FACE_SIDE / 2);
    EXPECT_FLOAT_EQ(f.score, 1.0f);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(f.landmarks[2 * k], test::YUNET_FACE_LANDMARKS[2 * k] / 2 + 100, 1e-3);
        EXPECT_NEAR(f.landmarks[2 * k + 1], test::YUNET_FACE_LANDMARKS[2 * k + 1] / 2 + 200, 1e-3);
    }
    EXPECT_GT(model->timings.infer_ms, 0.0);

    // 700 + 101 = 801 reaches one pixel past the 800 pixel width.
    auto outside = model->detect(rgb, PixelRect{700, 0, 101, 10});
    EXPECT_FALSE(outside.ok());  // the resizer refuses a crop reaching outside the image
}

TEST(AiYunetModel, TheCropIsFedAsRawBlueGreenRedPlanesInTheTopLeftCorner) {
    test::ensure_environment();
    // The probe model scores its face sqrt(top-left quarter of plane 0 / 255 × (1 − bottom half of
    // plane 0 / 255)).
    auto model = YunetModel::load(test::model("yunet_blue.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    // The tall crop below scores about 0.707, which the default of 0.9 would filter out.
    model->score_min = 0.3f;
    const RgbImage blue = test::solid(800, 600, 0, 0, 255);
    struct Case {
        const char* what;
        // A reference, so both pictures must be declared before the cases and outlive them.
        const RgbImage& rgb;
        PixelRect crop;
        float score;  // 0: no face
    };
    const RgbImage red = test::solid(800, 600, 255, 0, 0);
    // The wide crop becomes 640 × 320: the top-left quarter is full and the bottom half empty, so
    // the score is sqrt(1 · 1). The tall one becomes 320 × 640 and fills half of the bottom half,
    // giving sqrt(1 · 0.5). Red leaves plane 0 at zero, so its score is 0.
    const Case cases[] = {
        {"wide crop: the top half filled, zeros below", blue, {100, 200, 320, 160}, 1.0f},
        {"tall crop: the left half filled", blue, {100, 100, 160, 320}, std::sqrt(0.5f)},
        {"red is plane 2", red, {100, 200, 320, 160}, 0.0f},
    };
    for (const Case& c : cases) {
        auto faces = model->detect(c.rgb, c.crop);
        ASSERT_TRUE(faces.ok()) << faces.error().message();
        if (c.score == 0) {
            EXPECT_TRUE(faces->empty()) << c.what;
        } else {
            ASSERT_EQ(faces->size(), 1u) << c.what;
            EXPECT_NEAR((*faces)[0].score, c.score, 1e-3) << c.what;
        }
    }
}

TEST(AiYunetModel, AMissingOutputFailsAfterEarlierStridesDecoded) {
    test::ensure_environment();
    auto model = YunetModel::load(test::model("yunet_no_obj_16.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    const ModelTimings before = model->timings;
    // The session is asked only for outputs it has, so the run itself succeeds. Stride 8 decodes,
    // then the lookup for stride 16 fails and the faces found so far are discarded.
    auto faces = model->detect(test::solid(64, 64, 0, 0, 0), PixelRect{0, 0, 64, 64});
    ASSERT_FALSE(faces.ok());
    EXPECT_EQ(faces.error().message(), "YuNet: в модели нет выхода `obj_16` - это не та модель");
    // Timings are added only at the very end of detect, so even the completed run leaves no trace.
    EXPECT_EQ(model->timings.infer_ms, before.infer_ms);

    // Loading does not check the output names, so a different model loads and is only recognised
    // at the first lookup, cls_8.
    auto wrong = YunetModel::load(test::model("ocec.onnx"), 1);
    ASSERT_TRUE(wrong.ok());
    auto none = wrong->detect(test::solid(64, 64, 0, 0, 0), PixelRect{0, 0, 64, 64});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "YuNet: в модели нет выхода `cls_8` - это не та модель");
}

}  // namespace
}  // namespace vt_photo_core::ai
