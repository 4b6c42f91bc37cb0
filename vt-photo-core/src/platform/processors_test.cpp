#include "vt_photo_core/platform/processors.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace vt_photo_core::platform {
namespace {

int nice_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(Processors, BackgroundThreadsGiveWayAndTheRestKeepTheirPriority) {
    const int before = nice_of_this_thread();
    int inside = before, again = before;
    bool lowered = false;
    std::thread([&] {
        lowered = yield_to_interactive_work();
        inside = nice_of_this_thread();
        yield_to_interactive_work();
        again = nice_of_this_thread();
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(inside, std::min(before + 10, 19));
    EXPECT_EQ(again, 19) << "a second call goes further down, never past the lowest priority";
    EXPECT_EQ(nice_of_this_thread(), before) << "only the calling thread is lowered";
}

}  // namespace
}  // namespace vt_photo_core::platform
