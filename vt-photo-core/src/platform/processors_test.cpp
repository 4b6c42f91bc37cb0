/*
 * Lowers the priority of a scratch thread and compares its nice value and scheduling policy with
 * those of the test's own thread, which must stay as they were.
 */
#include "vt_photo_core/platform/processors.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace vt_photo_core::platform {
namespace {

int nice_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(Processors, BackgroundThreadsGiveWayAndTheRestKeepTheirPriority) {
    const int before = nice_of_this_thread();
    const int policy_before = ::sched_getscheduler(0);
    int inside = before, again = before, policy_inside = policy_before;
    bool lowered = false;
    std::thread([&] {
        lowered = yield_to_interactive_work();
        inside = nice_of_this_thread();
        policy_inside = ::sched_getscheduler(0);
        // The second call starts from the nice value the first one left: a thread that began at 0
        // is at 10 now, and 20 would follow, so the cap makes it 19.
        yield_to_interactive_work();
        again = nice_of_this_thread();
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(inside, std::min(before + 10, 19));
    EXPECT_EQ(policy_inside, SCHED_IDLE);
    EXPECT_EQ(again, 19) << "a second call goes further down, never past the lowest priority";
    EXPECT_EQ(nice_of_this_thread(), before) << "only the calling thread is lowered";
    EXPECT_EQ(::sched_getscheduler(0), policy_before);
}

}  // namespace
}  // namespace vt_photo_core::platform
