/*
 * Tests the steps of the pose estimate one by one on hand-made boxes and scores, then the whole
 * MoveNetModel on synthetic models whose answers are known. The numbers sit on or just beside each
 * limit, and NaN appears wherever a box or a score could carry one.
 */
#include "vt_photo_core/ai/movenet.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core::ai {
namespace {

using test::nan;

TEST(AiMoveNet, TheLargestBodyIsChosenTheLaterOfEqualAreas) {
    EXPECT_EQ(largest_body({}), std::nullopt);
    // The areas are 200, 200 and 25, so indexes 0 and 1 tie and 1 wins.
    const std::vector<PersonBox> bodies = {{0, 0, 10, 20, 1}, {5, 5, 20, 10, 1}, {0, 0, 5, 5, 1}};
    EXPECT_EQ(largest_body(bodies), 1u);
    const std::vector<PersonBox> with_nan = {{0, 0, 10, 20, 1}, {0, 0, nan, 10, 1}, {0, 0, 1, 1, 1}};
    EXPECT_EQ(largest_body(with_nan), 1u);  // a positive NaN area is the largest in the total order
}

TEST(AiMoveNet, HeadsMatchTheBodyOnItsEdgesInclusive) {
    const PersonBox body{100, 200, 100, 400, 1};  // middle height 400
    struct Case {
        PersonBox head;
        float height;
    };
    // The body spans x from 100 to 200. In the last row the first head starts one pixel below the
    // middle, and the second has its centre at 99, just left of the body.
    const Case cases[] = {
        {{90, 150, 20, 30, 1}, 30},   // centre x exactly on the left edge
        {{190, 150, 20, 40, 1}, 40},  // centre x exactly on the right edge
        {{140, 400, 20, 50, 1}, 50},  // top exactly at the middle height
        {{140, 401, 20, 50, 1}, 0},  {{89, 150, 20, 30, 1}, 0}, {{140, 150, 20, nan, 1}, 0},  // NaN height passed over
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matching_head_height(body, std::vector<PersonBox>{c.head}), c.height) << c.head.x << "," << c.head.y;
    }
    // Heights 30, 50 and NaN all match by position; the tallest wins and the NaN does not spoil
    // it.
    EXPECT_EQ(matching_head_height(body, std::vector<PersonBox>{cases[0].head, cases[2].head, cases[5].head}), 50);
}

TEST(AiMoveNet, CropsGrowByFivePercentWithinTheImage) {
    EXPECT_EQ(movenet_crop({100, 100, 200, 400, 1}, 1000, 1000), (PixelRect{90, 80, 220, 440}));
    // The grown box would run from -5 to 105 across and from -40 to 1060 down, so all four sides
    // are cut to the image.
    EXPECT_EQ(movenet_crop({0, 10, 100, 1000, 1}, 80, 1000), (PixelRect{0, 0, 80, 1000}));
    EXPECT_EQ(movenet_crop({10, 10, 10, 6, 1}, 100, 100).height, 6u);  // 6.6 truncates: no pose
    // Each NaN side falls back to the image's own edge, so the crop is the whole image.
    EXPECT_EQ(movenet_crop({nan, nan, nan, nan, 1}, 100, 50), (PixelRect{0, 0, 100, 50}));
    // The left side is 499.5 and the right is cut to 100; the negative width is raised to 1.
    EXPECT_EQ(movenet_crop({500, 10, 10, 10, 1}, 100, 100).width, 1u);  // outside: no pose
}

TEST(AiMoveNet, KeypointsAreFractionsOfTheCrop) {
    // 17 joints of three values each.
    std::vector<float> values(51);
    for (std::size_t k = 0; k < 17; ++k) {
        values[3 * k] = 0.5f;                                   // y
        values[3 * k + 1] = static_cast<float>(k) / 16.0f;      // x
        values[3 * k + 2] = 0.1f * static_cast<float>(k % 10);  // score
    }
    const std::vector<Keypoint> points = movenet_keypoints(values, {10, 20, 160, 100});
    ASSERT_EQ(points.size(), 17u);
    // Joint 0 has x fraction 0, the crop's left side at 10; y is 0.5 of 100 plus 20. Joint 16 has
    // fraction 1, so 160 + 10.
    EXPECT_FLOAT_EQ(points[0].x, 10);
    EXPECT_FLOAT_EQ(points[0].y, 70);
    EXPECT_FLOAT_EQ(points[16].x, 170);
    EXPECT_FLOAT_EQ(points[13].score, 0.3f);
    // One value short of 51 gives no joints at all, not 16.
    EXPECT_TRUE(movenet_keypoints(std::vector<float>(50), {}).empty());
}

// Sets just the scores the cases vary, with the left knee enough for both. The positions do not
// matter, since cropped_by_joint reads scores only.
std::vector<Keypoint> pose(float nose, float knee, float left_ankle, float right_ankle) {
    std::vector<Keypoint> points(17);
    points[NOSE].score = nose;
    points[LEFT_KNEE].score = knee;
    points[LEFT_ANKLE].score = left_ankle;
    points[RIGHT_ANKLE].score = right_ankle;
    return points;
}

// The first case passes every test, and each case expected to be false spoils one thing. With an
// image 1000 high and a body 700 high the limits are a bottom of 960 and a head from 60 to 126.
TEST(AiMoveNet, CroppedByJointTestsInOrder) {
    struct Case {
        std::vector<Keypoint> points;
        float top, height, head;
        bool cropped;
    };
    std::vector<Keypoint> shoulders = pose(0, 0.5f, 0.1f, 0.2f);
    // The nose is at 0 here, so only the shoulders can show the upper body. Exactly 0.3 still
    // counts as seen, while 0.29 on one side is enough to lose the pair.
    shoulders[LEFT_SHOULDER].score = shoulders[RIGHT_SHOULDER].score = 0.3f;
    std::vector<Keypoint> one_shoulder = shoulders;
    one_shoulder[RIGHT_SHOULDER].score = 0.29f;
    std::vector<Keypoint> sixteen = pose(0.8f, 0.5f, 0.1f, 0.2f);
    sixteen.pop_back();
    const std::vector<Case> cases = {
        {pose(0.8f, 0.5f, 0.1f, 0.2f), 300, 700, 100, true},
        {pose(0.8f, 0.5f, 0.3f, 0.2f), 300, 700, 100, false},   // an ankle seen
        {pose(0.8f, 0.5f, nan, 0.2f), 300, 700, 100, true},     // NaN ankle not seen
        {pose(0.8f, 0.5f, 0.1f, 0.2f), 250, 700, 100, false},   // bottom 950 < 960
        {pose(0.8f, 0.5f, 0.1f, 0.2f), 300, 700, 0, false},     // no matching head
        {pose(0.8f, 0.5f, 0.1f, 0.2f), 300, 700, 127, false},   // head over 0.18 of the body
        {pose(0.8f, 0.5f, 0.1f, 0.2f), 300, 700, 59, false},    // head under 0.06 of the frame
        {pose(0.8f, 0.29f, 0.1f, 0.2f), 300, 700, 100, false},  // no knee
        {pose(0.2f, 0.5f, 0.1f, 0.2f), 300, 700, 100, false},   // head not seen
        {shoulders, 300, 700, 100, true},                       // both shoulders stand for the head
        {one_shoulder, 300, 700, 100, false},
        {sixteen, 300, 700, 100, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(cropped_by_joint(c.points, c.top, c.height, c.head, 1000), c.cropped) << "case " << i;
    }
}

// Goes through the whole path with a model of fixed joints, so that the expected pixels follow
// from the crop alone.
TEST(AiMoveNetModel, EstimatesTheLargestBodysJointsInImagePixels) {
    test::ensure_environment();
    auto model = MoveNetModel::load(test::model("movenet.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    const RgbImage rgb = test::solid(1000, 1000, 90, 90, 90);

    auto none = model->pose(rgb, {}, {});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->keypoints.empty());
    EXPECT_FALSE(none->cropped_by_joint);

    // Two bodies of equal area: the later one, grown to (90, 265, 220, 735) within the image.
    const std::vector<PersonBox> bodies = {{500, 0, 200, 700, 1}, {100, 300, 200, 700, 1}};
    // The head's centre is at x = 200, inside the second body, and its top is above the middle at
    // 650. Its height of 100 lies within the limits of 60 and 126.
    const std::vector<PersonBox> heads = {{160, 300, 80, 100, 1}};
    auto pose = model->pose(rgb, bodies, heads);
    ASSERT_TRUE(pose.ok()) << pose.error().message();
    ASSERT_EQ(pose->keypoints.size(), 17u);
    // The synthetic joints: (y, x) = (k / 17, 0.5) of the crop; nose 0.8, knees 0.5, others 0.1.
    EXPECT_FLOAT_EQ(pose->keypoints[0].x, 0.5f * 220 + 90);
    // About 956.8: the crop's height of 735 is what is left after the image cuts the grown box at
    // 1000.
    EXPECT_FLOAT_EQ(pose->keypoints[16].y, 16.0f / 17.0f * 735 + 265);
    EXPECT_FLOAT_EQ(pose->keypoints[13].score, 0.5f);
    // The body ends at the image's lower edge, the knees at 0.5 are seen and the ankles at 0.1 are
    // not.
    EXPECT_TRUE(pose->cropped_by_joint);

    // 6 grows to 6.6 and is cut to 6, too low a crop, so the model is not run.
    const std::vector<PersonBox> flat = {{100, 100, 300, 6, 1}};
    auto thin = model->pose(rgb, flat, heads);
    ASSERT_TRUE(thin.ok());
    EXPECT_TRUE(thin->keypoints.empty());
}

// Tells the channel order and the sample range apart by colour: red must reach the model as
// element 0 with the full value 255.
TEST(AiMoveNetModel, FeedsInterleavedRawRedGreenBlueIntegers) {
    test::ensure_environment();
    // The probe model scales every joint's score by the mean of the input's last-axis element 0 / 255.
    auto model = MoveNetModel::load(test::model("movenet_red.onnx"), 1);
    ASSERT_TRUE(model.ok()) << model.error().message();
    const std::vector<PersonBox> bodies = {{100, 300, 200, 700, 1}};
    const std::vector<PersonBox> heads = {{160, 300, 80, 100, 1}};

    // A mean of 255 / 255 leaves the scores at 0.8 and 0.5. Samples scaled to 0 to 1 beforehand
    // would leave almost nothing of them.
    auto red = model->pose(test::solid(1000, 1000, 255, 0, 0), bodies, heads);
    ASSERT_TRUE(red.ok()) << red.error().message();
    ASSERT_EQ(red->keypoints.size(), 17u);
    EXPECT_NEAR(red->keypoints[NOSE].score, 0.8f, 1e-4);
    EXPECT_NEAR(red->keypoints[LEFT_KNEE].score, 0.5f, 1e-4);
    EXPECT_TRUE(red->cropped_by_joint);

    // Element 0 is 0 all over, so every score drops to 0, no joint is seen and the flag is false.
    // Blue-first input would swap the results of the two pictures.
    auto blue = model->pose(test::solid(1000, 1000, 0, 0, 255), bodies, heads);
    ASSERT_TRUE(blue.ok()) << blue.error().message();
    ASSERT_EQ(blue->keypoints.size(), 17u);
    EXPECT_EQ(blue->keypoints[NOSE].score, 0.0f);
    EXPECT_FALSE(blue->cropped_by_joint);
}

}  // namespace
}  // namespace vt_photo_core::ai
