#include "vt_photo_core/platform/environment.hpp"

#include "child_process.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::ScopedEnvironment;

TEST(PlatformEnvironment, TextIsSetAndUtf8) {
    const struct {
        std::optional<std::string> value;
        bool set;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, false, std::nullopt},  {"", true, ""},
        {"/opt/models", true, "/opt/models"}, {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"bad\xFF", true, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnvironment variable("VT_PLATFORM_TEST", c.value);
        EXPECT_EQ(environment_is_set("VT_PLATFORM_TEST"), c.set) << c.value.value_or("(unset)");
        EXPECT_EQ(environment_text("VT_PLATFORM_TEST"), c.text) << c.value.value_or("(unset)");
    }
}

TEST(PlatformEnvironment, UserDataFolderFollowsTheXdgRules) {
    const std::optional<std::string> unset;
    const struct {
        std::optional<std::string> data_home, home;
        std::optional<std::filesystem::path> folder;
    } cases[] = {
        {"/data", "/home/u", "/data"},
        {"relative", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"/d\xFF", "/home/u", "/home/u/.local/share"},
        {unset, "/home/u", "/home/u/.local/share"},
        {"/data", unset, "/data"},
        {unset, unset, std::nullopt},
        {"relative", "", std::nullopt},
        {unset, "/home/\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnvironment data("XDG_DATA_HOME", c.data_home);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(user_data_folder(), c.folder)
            << c.data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
}

TEST(PlatformEnvironment, UserFoldersTakeAbsolutePathsWhateverTheirBytes) {
    const std::optional<std::string> unset;
    const struct {
        std::optional<std::string> cache_home, home;
        std::optional<std::filesystem::path> folder;
    } cases[] = {
        {"/cache", "/home/u", "/cache"},           {"/c\xFF", "/home/u", "/c\xFF"},
        {"relative", "/home/u", "/home/u/.cache"}, {"", "/home/\xFF", "/home/\xFF/.cache"},
        {unset, "/home/u", "/home/u/.cache"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment cache("XDG_CACHE_HOME", c.cache_home);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(user_folder("XDG_CACHE_HOME", ".cache"), c.folder)
            << c.cache_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
    // A home that is not absolute gives way to the user's entry in the password database.
    ScopedEnvironment cache("XDG_CACHE_HOME", unset);
    ScopedEnvironment home("HOME", "relative");
    const std::optional<std::filesystem::path> fallback = home_folder();
    if (fallback) {
        EXPECT_NE(*fallback, "relative");
    }
}

}  // namespace
}  // namespace vt_photo_core::platform
