/*
 * Checks the outbox without a window: a counter stands in for the scheduler, and the tests call
 * take themselves. One test fixes the order, the scheduling and the exact text; the other pushes
 * from eight threads while the main thread drains.
 */
#include "shell/outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace marlowen::shell {
namespace {

TEST(Outbox, OneFlushPerBatchInPushOrder) {
    std::atomic<int> scheduled{0};
    Outbox outbox([&] { ++scheduled; });
    // A progress event pushed by a worker before the answer reaches the page before it.
    std::thread worker([&] { outbox.push(Outbox::event_message("scan-progress", R"({"done":1})")); });
    worker.join();
    outbox.push(Outbox::reply_message(7, true, R"({"root":"/a"})"));
    // Two pushes, from two threads, but no take between them, so only the first schedules.
    EXPECT_EQ(scheduled.load(), 1);
    const auto batch = outbox.take();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0], R"({"kind":"event","event":"scan-progress","payload":{"done":1}})");
    EXPECT_EQ(batch[1], R"({"kind":"reply","id":7,"ok":true,"value":{"root":"/a"}})");
    EXPECT_TRUE(outbox.take().empty());
    // The quotes and the newline must come out escaped, while the Cyrillic letters stay as they
    // are.
    outbox.push(Outbox::reply_message(8, false, "папка \"не\" открыта\n"));
    EXPECT_EQ(scheduled.load(), 2);
    EXPECT_EQ(Outbox::script(outbox.take()),
              R"(window.__marlowenReceive && window.__marlowenReceive([{"kind":"reply","id":8,"ok":false,)"
              R"("error":"папка \"не\" открыта\n"}]);)");
}

TEST(Outbox, ManyThreadsLoseNothing) {
    std::atomic<int> scheduled{0};
    Outbox outbox([&] { ++scheduled; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&outbox, t] {
            for (int i = 0; i < 500; ++i)
                outbox.push(Outbox::reply_message(static_cast<std::uint64_t>(t * 1000 + i), true, "null"));
        });
    }
    // Draining runs alongside the pushes and ends only when 8 × 500 = 4000 messages have come; a
    // lost one would leave the loop waiting.
    std::size_t taken = 0;
    while (taken < 4000) taken += outbox.take().size();
    for (auto& thread : threads) thread.join();
    // A last take after the join would push the total past 4000 if any message were delivered
    // twice.
    taken += outbox.take().size();
    EXPECT_EQ(taken, 4000u);
}

}  // namespace
}  // namespace marlowen::shell
