#include "vt_photo_core/ai/yolox.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vt_photo_core::ai {
namespace {

using test::nan;
using test::inf;

TEST(AiYolox, OutputShapesDecideRowsAndColumns) {
    const std::vector<float> five_rows(35, 0.0f);
    struct Case {
        std::vector<std::int64_t> shape;
        std::vector<float> values;
        std::string error;  // empty: decodes, to no detection (the rows are all zero scores)
    };
    const std::vector<Case> cases = {
        {{0, 7}, {}, ""},
        {{1, 0, 7}, {}, ""},
        {{5, 7}, five_rows, ""},
        {{1, 5, 7}, five_rows, ""},
        {{2, 5, 7}, std::vector<float>(70), "YOLOX: неожиданная форма выхода [2, 5, 7], нужна [N,7]"},
        {{1, 5, 7, 2}, std::vector<float>(70), "YOLOX: неожиданная форма выхода [1, 5, 7, 2], нужна [N,7]"},
        {{35}, five_rows, "YOLOX: неожиданная форма выхода [35], нужна [N,7]"},
        {{5, 6}, std::vector<float>(30), "YOLOX: в выходе 6 колонок, нужно 7"},
        {{1, 5, 8}, std::vector<float>(40), "YOLOX: в выходе 8 колонок, нужно 7"},
    };
    for (const Case& c : cases) {
        auto decoded = decode_yolox_output(c.shape, c.values, 640, 480, 0.45f);
        if (c.error.empty()) {
            ASSERT_TRUE(decoded.ok()) << decoded.error().message();
            EXPECT_TRUE(decoded->empty());
        } else {
            ASSERT_FALSE(decoded.ok()) << c.error;
            EXPECT_EQ(decoded.error().message(), c.error);
        }
    }
}

TEST(AiYolox, RowsAreFilteredAndScaledBackToTheImage) {
    // batch, class, score, x1, y1, x2, y2 in pixels of the 640 × 480 input.
    const std::vector<float> rows = {
        0,   1,     0.9f,    64, 48, 128, 96,   // head: the 4000 × 3000 example
        0,   0,     0.45f,   0,  0,  640, 480,  // body with a score of exactly the threshold
        0,   2,     0.99f,   10, 10, 20,  20,   // hand
        0,   1.5f,  0.8f,    10, 10, 20,  20,   // 1.5 truncates to head
        0,   -0.5f, 0.8f,    30, 30, 40,  40,   // -0.5 truncates to body
        0,   1,     0.4499f, 10, 10, 20,  20,   // under the threshold
        0,   1,     0.9f,    50, 10, 50,  20,   // x1 = x2
        0,   1,     0.9f,    10, 30, 20,  29,   // y1 > y2
        nan, 1,     0.9f,    10, 10, 20,  20,   // NaN batch index
        0,   1,     0.9f,    10, 10, inf, 20,   // infinite corner
        0,   4e9f,  0.9f,    10, 10, 20,  20,   // huge class value saturates, not a head
        0,   -4e9f, 0.9f,    10, 10, 20,  20,
    };
    auto decoded = decode_yolox_output(std::vector<std::int64_t>{1, 12, 7}, rows, 4000, 3000, 0.45f);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    const std::vector<YoloxDetection> expected = {
        {{400, 300, 400, 300, 0.9f}, 1},
        {{0, 0, 4000, 3000, 0.45f}, 0},
        {{62.5f, 62.5f, 62.5f, 62.5f, 0.8f}, 1},
        {{187.5f, 187.5f, 62.5f, 62.5f, 0.8f}, 0},
    };
    EXPECT_EQ(*decoded, expected);
}

TEST(AiYolox, DetectPeopleSplitsHeadsAndBodiesKeepingOrder) {
    const std::vector<YoloxDetection> detections = {
        {{1, 1, 1, 1, 0.5f}, 1}, {{2, 2, 2, 2, 0.6f}, 0}, {{3, 3, 3, 3, 0.7f}, 1}};
    const People people = split_people(detections);
    EXPECT_EQ(people.heads, (std::vector<PersonBox>{{1, 1, 1, 1, 0.5f}, {3, 3, 3, 3, 0.7f}}));
    EXPECT_EQ(people.bodies, (std::vector<PersonBox>{{2, 2, 2, 2, 0.6f}}));
}

using test::solid;

TEST(AiYoloxModel, FeedsRawBlueGreenRedPlanesAndScalesBack) {
    test::ensure_environment();
    // The synthetic model's one row scores the mean of input plane 0 over 255.
    auto model = YoloxModel::load(test::model("yolox_blue.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    auto blue = detect_people(*model, solid(1000, 750, 0, 0, 255));
    ASSERT_TRUE(blue.ok()) << blue.error().message();
    ASSERT_EQ(blue->heads.size(), 1u);
    EXPECT_EQ(blue->heads[0], (PersonBox{0, 0, 1000, 750, 1.0f}));
    EXPECT_GT(model->timings.infer_ms, 0.0);

    const ModelTimings before = model->timings;
    auto red = detect_people(*model, solid(1000, 750, 255, 0, 0));
    ASSERT_TRUE(red.ok());
    EXPECT_TRUE(red->heads.empty());
    EXPECT_GT(model->timings.pre_ms, before.pre_ms);

    const ModelTimings after = model->timings;
    auto empty = detect_people(*model, RgbImage{});
    ASSERT_FALSE(empty.ok());  // the resizer's refusal; a failed call adds no time
    EXPECT_EQ(model->timings.pre_ms, after.pre_ms);
    EXPECT_EQ(model->timings.post_ms, after.post_ms);
}

}  // namespace
}  // namespace vt_photo_core::ai
