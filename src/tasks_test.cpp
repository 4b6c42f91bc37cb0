/*
 * Asks the system, from inside a task, for the name of the thread running it, once for a pool and
 * once for a serial queue.
 */
#include "tasks.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

namespace marlowen {
namespace {

std::string own_thread_name() {
    char buffer[64] = {};
    if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return {};
    return buffer;
}

TEST(Tasks, ThreadsBearTheNameOfTheirPoolOrQueue) {
    TaskPool pool("blocking", 2);
    EXPECT_EQ(run_and_wait(pool, [] { return own_thread_name(); }), "blocking");
    SerialQueue queue("serial");
    std::string seen;
    // Waiting on the handle makes the write to `seen` complete before it is read.
    queue.spawn([&] { seen = own_thread_name(); }).get();
    EXPECT_EQ(seen, "serial");
}

}  // namespace
}  // namespace marlowen
