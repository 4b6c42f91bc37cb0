/*
 * Runs the path pipeline with real threads and small queues, to check that each path is delivered
 * once and that either side stopping ends the other. Both tests start their threads through
 * `start_catching`, so a body that throws ends its own thread and not the process.
 */
#include "scan/path_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace marlowen {
namespace {

namespace fs = std::filesystem;

// Runs each body with its failures caught, as the scan does.
constexpr auto start_catching = [](auto body) {
    // An exception that leaves a `std::thread` body calls `std::terminate`, so it has to be caught
    // inside the thread.
    return std::thread([body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception&) {
        }
    });
};

TEST(PathPipeline, EveryPathReachesOneWorkerAndStoppedWorkersEndTheWalk) {
    std::mutex mutex;
    std::multiset<std::string> seen;
    ASSERT_TRUE(run_path_pipeline(
        4, 3, start_catching,
        [](PathQueue& queue) {
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.send(fs::path(std::to_string(i))));
        },
        [&](const PathQueue::Receiver& receiver) {
            while (std::optional<fs::path> path = receiver.receive()) {
                std::lock_guard lock(mutex);
                seen.insert(path->string());
            }
        }));
    // The two sizes work together: 100 entries in the multiset and 100 distinct ones mean that no
    // path was lost or delivered twice.
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 100u);

    // Workers that stop at once: the walk's sends fail instead of waiting for room forever.
    std::atomic<int> refused{0};
    ASSERT_TRUE(run_path_pipeline(
        1, 2, start_catching,
        [&](PathQueue& queue) {
            for (int i = 0; i < 10; ++i)
                if (!queue.send(fs::path("p"))) refused.fetch_add(1);
        },
        [](const PathQueue::Receiver&) {}));
    // How many sends are refused depends on when the workers let go of their receivers, so no
    // exact number is expected.
    EXPECT_GT(refused.load(), 0);
}

TEST(PathPipeline, AWalkThatFailsStillEndsTheWorkers) {
    std::atomic<int> received{0};
    ASSERT_TRUE(run_path_pipeline(
        8, 2, start_catching,
        [](PathQueue& queue) {
            (void)queue.send(fs::path("first"));
            // Unwinding closes the queue, so the workers still drain "first" and then stop. The
            // pipeline answers true, because its result only tells whether the threads could be
            // started.
            throw std::runtime_error("the walk broke");
        },
        [&](const PathQueue::Receiver& receiver) {
            while (receiver.receive()) received.fetch_add(1);
        }));
    EXPECT_EQ(received.load(), 1);
}

}  // namespace
}  // namespace marlowen
