/*
 * Checks from inside the started threads that the stack size and name asked for really took
 * effect, and that a refused thread never runs its work.
 */
#include "vt_photo_core/platform/threads.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <string>

namespace vt_photo_core::platform {
namespace {

// The stack size of the calling thread, as the system gave it.
std::size_t own_stack_size() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

TEST(Threads, WorkRunsOnAStackOfTheSizeAskedAndIsWaitedFor) {
    constexpr std::size_t asked = 24 * 1024 * 1024;
    std::size_t seen = 0;
    // Reading seen afterwards without a lock is correct only because run_with_stack joins the
    // thread before it returns.
    ASSERT_TRUE(run_with_stack(asked, [&] { seen = own_stack_size(); }));
    EXPECT_GE(seen, asked);
}

TEST(Threads, AThreadTheSystemCannotGiveIsAnErrorAndTheWorkDoesNotRun) {
    bool ran = false;
    // Half of SIZE_MAX is more than the address space can hold, so the call fails before any
    // thread exists.
    const Result<void> refused = run_with_stack(SIZE_MAX / 2, [&] { ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("поток со стеком"), std::string::npos) << refused.error().message();
    EXPECT_FALSE(ran);
}

TEST(Threads, AThreadTakesItsNameAsFarAsTheSystemKeepsIt) {
    auto named = [](std::string_view name) {
        std::string seen;
        // Each name is set on a thread of its own, so the test runner's thread keeps its name.
        EXPECT_TRUE(run_with_stack(1024 * 1024, [&] {
            name_this_thread(name);
            char buffer[64] = {};
            if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) == 0) seen = buffer;
        }));
        return seen;
    };
    EXPECT_EQ(named("blocking"), "blocking");
    // The kept part is 15 characters long, spaces included.
    EXPECT_EQ(named("a name longer than the system keeps"), "a name longer t");
}

}  // namespace
}  // namespace vt_photo_core::platform
