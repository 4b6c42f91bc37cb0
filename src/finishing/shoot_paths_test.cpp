#include "finishing/shoot_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marlowen::finishing {
namespace {

TEST(ShootPaths, InsideTheShootByWholeComponents) {
    const std::filesystem::path root = "/media/card/Shoot";
    struct Case {
        const char* path;
        bool inside;
    };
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
}

TEST(ShootPaths, FilterKeepsOrderAndQuotesThePathAsSent) {
    const ShootPaths split =
        filter_shoot_paths("/shoot", {"/shoot/b.jpg", "/other/a.jpg", "/shoot/a.jpg", "/shoot/../x", "/shoot/\xff.jpg"});
    EXPECT_THAT(split.kept, ::testing::ElementsAre("/shoot/b.jpg", "/shoot/a.jpg", "/shoot/\xff.jpg"));
    EXPECT_THAT(split.failures, ::testing::ElementsAre("/other/a.jpg: кадр не из этой съёмки — пропущен",
                                                       "/shoot/../x: кадр не из этой съёмки — пропущен"));
}

}  // namespace
}  // namespace marlowen::finishing
