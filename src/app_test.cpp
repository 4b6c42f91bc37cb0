#include "app.hpp"

#include "child_process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace marlowen {
namespace {

namespace testing_ = vt_photo_core::testing;

// Without a home (none in the environment, none in the password database) the application has no
// cache or data folder: never one in /tmp, where another user could have made it, or planted links
// in it, first. An empty folder is the "no folder" that opening a shoot refuses with its message.
TEST(ApplicationFolders, WithoutAHomeThereAreNone) {
    const testing_::ChildOutcome outcome = testing_::run_in_child([] {
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
        if (!testing_::become_user_without_entry()) return std::string("cannot become a user without an entry");
        testing_::Checks checks;
        checks.expect(application_cache_dir().empty(), "a cache folder: " + application_cache_dir().string());
        checks.expect(application_data_dir().empty(), "a data folder: " + application_data_dir().string());
        return checks.report();
    });
    EXPECT_TRUE(outcome.passed()) << outcome.describe();

    testing_::ScopedEnvironment home("HOME", "/home/u");
    testing_::ScopedEnvironment cache("XDG_CACHE_HOME", std::nullopt);
    testing_::ScopedEnvironment data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(application_cache_dir(), std::filesystem::path("/home/u/.cache") / app_identifier);
    EXPECT_EQ(application_data_dir(), std::filesystem::path("/data") / app_identifier);
}

}  // namespace
}  // namespace marlowen
