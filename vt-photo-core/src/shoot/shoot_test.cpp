/*
 * Tables of paths pin down what counts as below a shoot's root, which relative path comes out, and
 * which relative paths are plain. The shoot functions called here work on the text of the paths,
 * so the folders named need not exist. Each failure prints the path of its row.
 */
#include "vt_photo_core/shoot/shoot.hpp"

#include "vt_photo_core/fileops/paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt_photo_core::shoot {
namespace {

namespace fs = std::filesystem;

TEST(Shoot, BelowRootAndResultFolders) {
    const fs::path root = "/shoot/day";
    struct Case {
        const char* path;
        const char* below;  // nullptr: outside
        // Checked for the outside rows too, where it is false. The rows expect "_REJECTED" to
        // count despite its capitals, and "_Selected2" not to, since the whole folder name must
        // match.
        bool in_result;
    };
    const Case cases[] = {
        {"/shoot/day/a.jpg", "a.jpg", false},
        {"/shoot/day/sub/a.jpg", "sub/a.jpg", false},
        {"/shoot/day//sub/a.jpg", "sub/a.jpg", false},
        {"/shoot/day/_selected/x", "_selected/x", true},
        {"/shoot/day/_REJECTED/sub/a.jpg", "_REJECTED/sub/a.jpg", true},
        {"/shoot/day/_Selected2/x", "_Selected2/x", false},
        {"/shoot/day", nullptr, false},
        {"/shoot/day/", nullptr, false},
        {"/shoot/days/a.jpg", nullptr, false},
        {"/shoot/a.jpg", nullptr, false},
        {"shoot/day/a.jpg", nullptr, false},
        {"/shoot/day/../a.jpg", nullptr, false},
        {"/shoot/day/sub/../../x", nullptr, false},
        {"/shoot/day/./a.jpg", nullptr, false},
        {"/shoot/day/_Rejected/..", nullptr, false},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> below = path_below_root(root, c.path);
        if (c.below == nullptr) {
            EXPECT_FALSE(below) << c.path;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(below) << c.path;
            EXPECT_EQ(*below, fs::path(c.below)) << c.path;
        }
        EXPECT_EQ(fileops::is_in_result_folder(root, c.path), c.in_result) << c.path;
    }
    EXPECT_TRUE(path_below_root("/shoot/day/", "/shoot/day/a.jpg"));

    EXPECT_TRUE(same_path("/a//b/", "/a/b"));
    EXPECT_FALSE(same_path("/a/b", "a/b"));
    EXPECT_FALSE(same_path("/a/B", "/a/b"));

    for (const char* plain : {"a.jpg", "sub/a.jpg"}) EXPECT_TRUE(is_plain_relative(plain)) << plain;
    // These fail at different steps: "" and "/etc/passwd" at the first check, the others at a "."
    // or ".." component.
    for (const char* bad : {"", "/etc/passwd", "../a.jpg", "sub/../../a", "./a.jpg", "."}) {
        EXPECT_FALSE(is_plain_relative(bad)) << bad;
    }
}

TEST(Shoot, InsideTheShootByWholeComponents) {
    const std::filesystem::path root = "/media/card/Shoot";
    struct Case {
        const char* path;
        bool inside;
    };
    // "ShootMore" shares the root's text but not its last component, so a plain string prefix test
    // would wrongly accept it. "a..jpg" passes because dots matter only as a whole component. In
    // the last row "Shoot\a.jpg" is a single name, which leaves four components against the root's
    // four, and a path must have more than its root.
    const Case cases[] = {
        {"/media/card/Shoot/a.jpg", true},
        {"/media/card/Shoot/day 1/a.jpg", true},
        {"/media/card/Shoot//day 1///a.jpg", true},
        {"/media/card/Shoot/_Rejected/a.jpg", true},
        {"/media/card/Shoot/.hidden", true},
        {"/media/card/Shoot/a..jpg", true},
        {"/media/card/Shoot", false},  // the folder itself is not a frame
        {"/media/card/Shoot/", false},
        {"/media/card/ShootMore/a.jpg", false},
        {"/media/card/Shoo/a.jpg", false},
        {"/media/card/shoot/a.jpg", false},  // names keep their case
        {"/MEDIA/card/Shoot/a.jpg", false},
        {"/media/card/Shoot/../Shoot/a.jpg", false},
        {"/media/card/Shoot/day/../../etc/passwd", false},
        {"/media/card/Shoot/./a.jpg", false},
        {"media/card/Shoot/a.jpg", false},
        {"Shoot/a.jpg", false},
        {"a.jpg", false},
        {"", false},
        {"\\media\\card\\Shoot\\a.jpg", false},  // only '/' separates
        {"/media/card/Shoot\\a.jpg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(inside_shoot(root, c.path), c.inside) << '"' << c.path << '"';
    // The explicit length keeps the NUL: 23 characters of path, the NUL and ".png" make 28.
    // Without it the string would end at "a.jpg" and count as inside.
    EXPECT_FALSE(inside_shoot(root, std::string("/media/card/Shoot/a.jpg\0.png", 28)));
}

}  // namespace
}  // namespace vt_photo_core::shoot
