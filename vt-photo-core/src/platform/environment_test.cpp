#include "vt_photo_core/platform/environment.hpp"

#include "child_process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::become_user_without_entry;
using vt_photo_core::testing::ChildOutcome;
using vt_photo_core::testing::run_in_child;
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

// One environment of the per-user folders' table: the variable, HOME, and whether the user has an
// entry in the password database. An expected folder starting with '~' lies in that entry's home.
struct FolderCase {
    std::optional<std::string> variable, home;
    bool known_user;
    std::optional<std::string> folder;
};

std::string describe(const FolderCase& c) {
    return fmt::format("{} / {} / {}", c.variable.value_or("(unset)"), c.home.value_or("(unset)"),
                       c.known_user ? "a user of the password database" : "a user without an entry");
}

// Runs `folder_of` in each case's environment (in a child for a user without an entry) and
// answers what differed from the table.
std::string check_folders(const char* variable, const std::vector<FolderCase>& cases,
                          const std::function<std::optional<std::filesystem::path>()>& folder_of) {
    const passwd* entry = ::getpwuid(::getuid());
    const std::string password_home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    const auto check = [&](const FolderCase& c) -> std::string {
        ScopedEnvironment named(variable, c.variable);
        ScopedEnvironment home("HOME", c.home);
        std::optional<std::filesystem::path> expected;
        if (c.folder) expected = c.folder->starts_with('~') ? password_home + c.folder->substr(1) : *c.folder;
        const std::optional<std::filesystem::path> found = folder_of();
        if (found == expected) return "";
        return fmt::format("{}: {} in place of {}\n", describe(c), found ? found->string() : "none",
                           expected ? expected->string() : "none");
    };
    std::string differences;
    for (const FolderCase& c : cases) {
        if (c.known_user) {
            differences += check(c);
            continue;
        }
        const ChildOutcome outcome = run_in_child([&] {
            if (!become_user_without_entry()) return std::string("cannot become a user without an entry\n");
            return check(c);
        });
        if (!outcome.passed()) differences += outcome.report.empty() ? outcome.describe() : outcome.report;
    }
    return differences;
}

// A value that is relative, empty or missing counts as unset; then the home, $HOME when absolute,
// else the password database's; with neither there is no folder, never one in a shared place.
TEST(PlatformEnvironment, UserFoldersFollowTheXdgRulesAndHaveNoStandInWithoutAHome) {
    const std::optional<std::string> unset;
    const std::vector<FolderCase> cases = {
        {"/cache", "/home/u", true, "/cache"},
        {"/c\xFF", "/home/u", true, "/c\xFF"},
        {"relative", "/home/u", true, "/home/u/.cache"},
        {"", "/home/\xFF", true, "/home/\xFF/.cache"},
        {unset, "/home/u", true, "/home/u/.cache"},
        {unset, "relative", true, "~/.cache"},
        {"", "", true, "~/.cache"},
        {unset, unset, true, "~/.cache"},
        {"/cache", unset, false, "/cache"},
        {unset, "/home/u", false, "/home/u/.cache"},
        {unset, unset, false, unset},
        {"relative", "relative", false, unset},
        {"", "", false, unset},
    };
    EXPECT_EQ(check_folders("XDG_CACHE_HOME", cases, [] { return user_folder("XDG_CACHE_HOME", ".cache"); }), "");
}

// The stricter reading for the session's files: the same rules, with text that is not UTF-8 taken
// as unset.
TEST(PlatformEnvironment, UserDataFolderFollowsTheSameRulesAsText) {
    const std::optional<std::string> unset;
    const std::vector<FolderCase> cases = {
        {"/data", "/home/u", true, "/data"},
        {"relative", "/home/u", true, "/home/u/.local/share"},
        {"", "/home/u", true, "/home/u/.local/share"},
        {"/d\xFF", "/home/u", true, "/home/u/.local/share"},
        {unset, "/home/u", true, "/home/u/.local/share"},
        {"/data", unset, true, "/data"},
        {unset, "relative", true, "~/.local/share"},
        {unset, "/home/\xFF", true, "~/.local/share"},
        {unset, unset, true, "~/.local/share"},
        {unset, unset, false, unset},
        {"relative", "", false, unset},
        {unset, "/home/\xFF", false, unset},
    };
    EXPECT_EQ(check_folders("XDG_DATA_HOME", cases, [] { return user_data_folder(); }), "");
}

}  // namespace
}  // namespace vt_photo_core::platform
