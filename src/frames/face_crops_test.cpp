/*
 * Checks the crop geometry on bare numbers, then the writing of crops against a real temporary
 * folder. The second test runs one list of faces through `write_face_crops` twice, first into a
 * usable folder and then into one that cannot be made. Each special face sits at a fixed index
 * that the later assertions rely on.
 */
#include "frames/face_crops.hpp"

#include "frames/cache_names.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <gtest/gtest.h>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
using core::PixelRect;
using core::testing::TempDir;

// Each row gives a box, an image size and the expected square, covering rounding, both limits on
// the half side, shifting at the borders and the cases without a square.
TEST(FaceCrops, Square) {
    struct Case {
        PixelRect box;
        std::uint32_t width, height;
        std::optional<PixelRect> square;
    };
    // First row traced: 1.45 · 120 = 174, so half is 87; the centre is (3000, 2000), and taking 87
    // from each gives (2913, 1913). In the last row half is capped at 20, and the start stops at
    // 50 - 40 = 10 across and 0 down.
    const Case cases[] = {
        {{2950, 1940, 100, 120}, 6000, 4000, PixelRect{2913, 1913, 174, 174}},  // s = 174
        {{1000, 1000, 101, 101}, 6000, 4000, PixelRect{977, 977, 146, 146}},    // round(146.45) = 146
        {{10, 10, 1, 1}, 100, 100, PixelRect{9, 9, 2, 2}},                      // half raised to 1
        {{0, 0, 400, 400}, 6000, 4000, PixelRect{0, 0, 580, 580}},              // shifted in, not cut
        {{500, 0, 3000, 3000}, 4000, 3000, PixelRect{500, 0, 3000, 3000}},      // half capped at 1,500
        {{5950, 3950, 50, 50}, 6000, 4000, PixelRect{5928, 3928, 72, 72}},      // against the far corner
        {{0, 0, 1, 1}, 1, 1, PixelRect{0, 0, 1, 1}},                            // no room for 2 pixels
        {{0, 0, 0, 120}, 6000, 4000, std::nullopt},
        {{0, 0, 120, 0}, 6000, 4000, std::nullopt},
        {{0, 0, 4, 4}, 0, 10, std::nullopt},
        {{0, 0, 4294967295u, 4294967295u}, 50, 40, PixelRect{10, 0, 40, 40}},  // saturates, no overflow
    };
    for (const auto& c : cases) {
        const auto square = face_crop_square(c.box, c.width, c.height);
        // Stops the test on a mismatch, so the expected square is dereferenced below only when
        // both sides have one.
        ASSERT_EQ(square.has_value(), c.square.has_value()) << c.box.x << ',' << c.box.y << ' ' << c.box.width;
        if (square) {
            EXPECT_EQ(*square, *c.square) << c.box.x << ',' << c.box.y << ' ' << c.box.width << ": " << square->x << ','
                                          << square->y << ' ' << square->width << 'x' << square->height;
        }
    }
}

// Sets only the box, the one field of a face that the crop code reads.
core::FaceInfo face_at(PixelRect box) {
    core::FaceInfo face;
    face.face_box = box;
    return face;
}

// The order matters: the file for face 3 must exist before the first run, and the same faces are
// then reused for the blocked folder.
TEST(FaceCrops, WrittenReusedAndMissing) {
    TempDir temp;
    const auto folder = temp / "cache" / "thumbnails";
    const core::Image image = core::testing::quadrant_image(600, 400, core::PixelLayout::rgba8);
    const std::filesystem::path photo = "/shoot/a.jpg";

    std::vector<core::FaceInfo> faces;
    // 1.45 · 60 = 87, half 43, side 86; centred on (80, 80), it spans 37 to 122 both ways.
    faces.push_back(face_at({50, 50, 60, 60}));      // inside the red quadrant: an 86-pixel square
    faces.push_back(face_at({250, 150, 120, 100}));  // 174 pixels, fitted within 160
    faces.push_back(face_at({10, 10, 0, 20}));       // no area
    // Brings the list to 30 faces, past the limit of 24, so the cut-off is tested too.
    for (int i = 3; i < 30; ++i) faces.push_back(face_at({400, 300, 20, 20}));

    // A file already under the name of face 3 is answered as it stands.
    std::filesystem::create_directories(folder);
    const auto kept = face_crop_cache_path(folder, photo, 42, 3);
    // Bytes that are no JPEG show that an existing entry is neither decoded nor replaced.
    core::testing::write_file(kept, "not a jpeg");

    const auto crops = write_face_crops(faces, CacheFolder{folder}, image, photo, 42);
    ASSERT_EQ(crops.size(), 24u);
    ASSERT_TRUE(crops[0] && crops[1] && crops[3] && crops[23]);
    EXPECT_FALSE(crops[2]);
    EXPECT_EQ(*crops[0], face_crop_cache_path(folder, photo, 42, 0).string());
    EXPECT_EQ(*crops[3], kept.string());
    EXPECT_EQ(core::testing::read_file(kept), "not a jpeg");
    // Neither the face without area nor the first one past the limit may leave a file.
    EXPECT_FALSE(std::filesystem::exists(face_crop_cache_path(folder, photo, 42, 2)));
    EXPECT_FALSE(std::filesystem::exists(face_crop_cache_path(folder, photo, 42, 24)));

    // Face 0 is below the 160-pixel limit, so it must keep its 86 pixels and not be enlarged.
    const auto small = core::decode_codec(*crops[0]);
    ASSERT_TRUE(small) << small.error().message();
    EXPECT_EQ(small->image.width, 86u);
    EXPECT_EQ(small->image.height, 86u);
    // The middle of the crop should be red; the bounds are loose because JPEG does not keep exact
    // values.
    const auto centre = core::testing::rgb_at(small->image, 43, 43);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    const auto fitted = core::decode_codec(*crops[1]);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->image.width, 160u);
    EXPECT_EQ(fitted->image.height, 160u);

    // No temporary file is left beside the crops.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    }

    // A folder that cannot be made gives no crops and no failure; each crop it refuses is told.
    core::testing::write_file(temp / "blocked", "");
    // Declared before the folder whose callback holds a reference to it, so it outlives that
    // callback.
    std::vector<std::string> refusals;
    const CacheFolder blocked{temp / "blocked" / "thumbnails",
                              [&](const std::string& error) { refusals.push_back(error); }};
    const auto none = write_face_crops(faces, blocked, image, photo, 42);
    ASSERT_EQ(none.size(), 24u);
    for (const auto& crop : none) EXPECT_FALSE(crop);
    // Of the 24 faces handled, the one at index 2 has no area and never reaches a write, leaving
    // 23 refusals.
    EXPECT_EQ(refusals.size(), 23u) << "every face with an area but the one without";
}

}  // namespace
}  // namespace marlowen
