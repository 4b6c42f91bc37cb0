#include "vt_photo_core/fileops/slices.hpp"

#include "child_process.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;

TEST(FileopsSlices, PausesFallBetweenSlicesOnlyAndAnErrorEndsTheBatch) {
    struct Case {
        const char* name;
        std::size_t total;
        std::size_t fail_at;  // the slice starting here fails; past the total: none does
        std::size_t stop_at;  // the slice starting here answers the total (the batch stops early)
        std::vector<std::size_t> starts;
        int pauses;
        bool ok;
    };
    constexpr std::size_t never = 1'000;
    const Case cases[] = {
        {"nothing to do", 0, never, never, {}, 0, true},
        {"one short slice", 10, never, never, {0}, 0, true},
        {"exactly one full slice", 64, never, never, {0}, 0, true},
        {"one past a full slice", 65, never, never, {0, 64}, 1, true},
        {"three slices", 150, never, never, {0, 64, 128}, 2, true},
        {"the second slice fails", 150, 64, never, {0, 64}, 1, false},
        {"the second slice stops the batch", 150, never, 64, {0, 64}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> starts;
        int pauses = 0;
        const Result<void> done = in_slices(
            c.total, [&] { ++pauses; },
            [&](std::size_t next, const SliceClock&) -> Result<std::size_t> {
                starts.push_back(next);
                if (next == c.fail_at) return make_error("journal full");
                if (next == c.stop_at) return c.total;
                return std::min(next + SliceClock::most_files, c.total);
            });
        EXPECT_EQ(done.ok(), c.ok);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(pauses, c.pauses);
    }
}

// Files that are slow to act on (a flush each) make the next slice smaller, so that the pauses
// come about as often as with fast ones; fast files bring the size back up.
TEST(FileopsSlices, SlowFilesMakeTheNextSliceSmaller) {
    constexpr std::size_t total = 200;
    std::vector<std::size_t> sizes;
    const Result<void> done = in_slices(
        total, [] {},
        [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
            const std::size_t first = next;
            while (next < total && !clock.full(next - first)) ++next;
            // The first slice's files take 10 ms each once journalled: ten of them fill a slice's time.
            if (first == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10) * (next - first));
            sizes.push_back(next - first);
            return next;
        });
    ASSERT_TRUE(done.ok());
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_LE(sizes[0], first_slice_files);  // small until the pace is known
    EXPECT_GE(sizes[1], 1u);
    EXPECT_LE(sizes[1], SliceClock::most_files / 3);
    EXPECT_GT(*std::max_element(sizes.begin() + 2, sizes.end()), SliceClock::most_files / 3);
}

// The intents of a slice must be on disk before any of its files is touched: when they cannot be
// written, nothing is done and the journal keeps no trace of the slice.
TEST(FileopsSlices, NothingIsTouchedWhenTheSliceIntentsCannotBeWritten) {
    testing::TempDir dir;
    fs::create_directories(dir / "shoot");
    const fs::path root = fs::canonical(dir / "shoot");
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        testing::Checks checks;
        Result<Session> session = Session::open_in(root, dir / "sessions");
        if (!session) return std::string("cannot open");
        // No file may grow past its length now: the journal's next write fails.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(fs::file_size(session->journal_path())),
                           static_cast<rlim_t>(fs::file_size(session->journal_path()))};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit");
        bool acted = false;
        const std::vector<SliceIntent> intents = {{root / "a.jpg", root / "_Rejected" / "a.jpg"},
                                                  {root / "b.jpg", std::nullopt}};
        const Result<std::vector<Outcome>> slice =
            journalled_slice(*session, session->take_next_op(), IntentKind::to_rejected, intents, [&] {
                acted = true;
                return std::vector<Outcome>(intents.size(), Outcome::Recycled{});
            });
        checks.expect(!slice, "the slice went through a journal that cannot grow");
        checks.expect(!acted, "files were touched without their intents on disk");
        checks.expect(session->intents().empty(), "the session took the failed intents");
        return checks.report();
    });
    ASSERT_TRUE(outcome.passed()) << outcome.describe();

    Result<Session> session = Session::open_in(root, dir / "sessions");
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_TRUE(session->intents().empty());
    EXPECT_TRUE(session->dones().empty());
}

}  // namespace
}  // namespace vt_photo_core::fileops
