/*
 * Checks how a scan sizes its memory and how decodes share it: the worker and capacity arithmetic,
 * the bytes expected for a file, then reservations that block while the budget is full. The
 * blocking tests share one pattern: hold a permit, ask for another on a second thread, see the
 * future still pending after 50 ms, then release or grow and collect the result. Permits sit in
 * `std::optional` where a test must give one back before its scope ends.
 */
#include "scan/memory_budget.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace marlowen {
namespace {

namespace testing_ = vt_photo_core::testing;
using namespace std::chrono_literals;

constexpr std::uint64_t gib = 1ull << 30;

TEST(WorkerCount, FromFreeMemoryAndProcessors) {
    struct Case {
        std::optional<std::uint64_t> free_memory;
        std::optional<unsigned> processors;
        std::uint32_t workers;
        std::optional<std::uint64_t> capacity;  // checked when given
    };
    // The rows fit one worker per 883'577'856 bytes of half the free memory (720'000'000 plus
    // 163'577'856), limited by the processors less one, with one worker as the least. For 16 GiB
    // the half is 8'589'934'592, which has room for 9; taking off 9 × 163'577'856 leaves
    // 7'117'733'888. With 1 GiB the remainder would fall under 720'000'000, so that floor is
    // expected instead.
    const Case cases[] = {
        {16 * gib, 12, 9, 7'117'733'888},
        // One processor is left to the window.
        {8 * gib, 4, 3, 3'804'233'728},
        {64 * gib, 6, 5, std::nullopt},
        {std::nullopt, 8, 2, 1'820'327'936},
        {1 * gib, 8, 1, 720'000'000},
        {1'767'155'711, 8, 1, std::nullopt},
        {1'767'155'712, 1, 1, std::nullopt},
        {64 * gib, 2, 1, std::nullopt},
        {3'534'311'424, 4, 2, std::nullopt},
        {64 * gib, std::nullopt, 3, std::nullopt},
        {0, 0, 1, 720'000'000},
    };
    for (const Case& c : cases) {
        const std::uint32_t workers = worker_count(c.free_memory, c.processors);
        EXPECT_EQ(workers, c.workers) << c.free_memory.value_or(0);
        if (c.capacity) {
            EXPECT_EQ(start_capacity(c.free_memory, workers), *c.capacity) << c.free_memory.value_or(0);
        }
    }
    // A re-size with unreadable free memory takes 2 GiB as the half; a huge worker count saturates.
    EXPECT_EQ(resize_capacity(std::nullopt, 2), 1'820'327'936u);
    EXPECT_EQ(budget_capacity(UINT64_MAX, UINT32_MAX), UINT64_MAX - UINT32_MAX * worker_allowance);
}

TEST(EstimateDecodeBytes, HeaderSizeOrBase) {
    testing_::TempDir dir;
    // 6000 × 4000 is 24'000'000 pixels, so the 288'000'000 expected below is 12 bytes for each.
    // The .cr2 holds the same bytes yet expects 720'000'000: the extension matters, not just the
    // content.
    testing_::write_file(dir / "big.jpg", testing_::header_only_jpeg(6000, 4000));
    testing_::write_file(dir / "jpeg_inside.cr2", testing_::header_only_jpeg(6000, 4000));
    testing_::write_file(dir / "a.heic", "not read");
    testing_::write_file(dir / "broken.png", "not a png");
    EXPECT_EQ(estimate_decode_bytes(dir / "big.jpg"), 288'000'000u);
    EXPECT_EQ(estimate_decode_bytes(dir / "jpeg_inside.cr2"), 720'000'000u);
    EXPECT_EQ(estimate_decode_bytes(dir / "a.heic"), 720'000'000u);
    EXPECT_EQ(estimate_decode_bytes(dir / "broken.png"), 720'000'000u);
    EXPECT_EQ(estimate_decode_bytes(dir / "missing.jpg"), 720'000'000u);
}

// The reservation made on another thread; ready only once acquired.
std::future<BudgetPermit> acquire_async(const std::shared_ptr<MemoryBudget>& budget, std::uint64_t bytes) {
    // `launch::async` forces a real thread; a deferred call would not start until `get`, and
    // `wait_for` would never answer `timeout`.
    return std::async(std::launch::async, [budget, bytes] { return budget->acquire(bytes); });
}

TEST(MemoryBudget, SecondRawWaitsForTheFirst) {
    auto budget = std::make_shared<MemoryBudget>(720'000'000);
    std::optional<BudgetPermit> first = budget->acquire(720'000'000);
    auto second = acquire_async(budget, 720'000'000);
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    first.reset();
    BudgetPermit got = second.get();
    EXPECT_EQ(got.bytes(), 720'000'000u);
    EXPECT_EQ(budget->used(), 720'000'000u);
}

TEST(MemoryBudget, OversizedRequestRunsAloneCutToCapacity) {
    auto budget = std::make_shared<MemoryBudget>(1'000'000'000);
    std::optional<BudgetPermit> small = budget->acquire(1);
    auto big = acquire_async(budget, 10'000'000'000);
    // The single byte in `small` is enough to hold this back: a request cut to the whole capacity
    // fits only when nothing else is reserved.
    EXPECT_EQ(big.wait_for(50ms), std::future_status::timeout);
    small.reset();
    {
        BudgetPermit permit = big.get();
        EXPECT_EQ(permit.bytes(), 1'000'000'000u);
        EXPECT_EQ(budget->used(), 1'000'000'000u);
    }
    EXPECT_EQ(budget->used(), 0u);

    BudgetPermit zero = budget->acquire(0);
    EXPECT_EQ(zero.bytes(), 1u);
}

TEST(MemoryBudget, ShrinkBlocksUntilReleasesAndGrowthWakes) {
    auto budget = std::make_shared<MemoryBudget>(1000);
    std::optional<BudgetPermit> a = budget->acquire(400);
    std::optional<BudgetPermit> b = budget->acquire(400);
    budget->set_capacity(500);  // below what is held: nothing is taken back
    EXPECT_EQ(budget->used(), 800u);
    auto waiting = acquire_async(budget, 200);
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    a.reset();  // 400 + 200 > 500: still waits
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    budget->set_capacity(600);  // growing wakes it: 400 + 200 fits
    EXPECT_EQ(waiting.get().bytes(), 200u);
}

TEST(MemoryBudget, ManyThreadsNeverExceedTheCapacity) {
    auto budget = std::make_shared<MemoryBudget>(1000);
    std::atomic<std::uint64_t> held{0};
    std::atomic<bool> exceeded{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Sizes run from 100 to 400, so eight threads holding at once would need 2000,
                // twice the capacity, and some have to wait.
                BudgetPermit permit = budget->acquire(100 + 100 * (t % 4));
                if (held.fetch_add(permit.bytes()) + permit.bytes() > 1000) exceeded = true;
                // Subtracted while the permit is still alive, so `held` never counts more than is
                // reserved; releasing first could show a false excess.
                held.fetch_sub(permit.bytes());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(exceeded);
    EXPECT_EQ(budget->used(), 0u);
}

}  // namespace
}  // namespace marlowen
