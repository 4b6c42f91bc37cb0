/*
 * Tests progress reports on a clock that moves only when a test sets it, so each interval and
 * estimate is exact. `Recorder` supplies the clock, the cancel flag and a sink that stores what is
 * sent, and the tests compare the stored reports or their JSON. The last test shares one
 * `ScanReports` between two scans to follow the cache note from one to the next.
 */
#include "scan/progress.hpp"

#include "command_handlers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace marlowen {
namespace {

// A progress record on a clock the test sets, recording what it sends.
struct Recorder {
    // Guards `sent`, since the sink runs on whichever thread sends the report.
    std::mutex mutex;
    std::vector<ProgressReport> sent;
    std::atomic<std::uint64_t> now{0};
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    ScanProgress make(std::optional<std::string> ai_note = std::nullopt) {
        // The lambdas keep `this`, so the recorder must outlive the progress record; the tests
        // declare it first. The record holds atomics and cannot be moved, so it is built directly
        // in the caller's variable.
        return ScanProgress(
            [this](const ProgressReport& report) {
                std::lock_guard lock(mutex);
                sent.push_back(report);
            },
            cancel, std::move(ai_note), [this] { return now.load(); });
    }
};

TEST(ScanProgress, EtaFromTheRateSoFar) {
    // 10 paths in 5000 ms is one per 500 ms, so the 30 left need 15000 ms.
    EXPECT_EQ(eta_ms(10, 40, 5000), 15000u);
    EXPECT_EQ(eta_ms(0, 40, 5000), std::nullopt);
    EXPECT_EQ(eta_ms(40, 40, 5000), std::nullopt);
    EXPECT_EQ(eta_ms(1, 3, 0), 2u);  // no time passed counts as 1 ms

    Recorder recorder;
    ScanProgress progress = recorder.make();
    progress.total = 40;
    progress.done = 10;
    recorder.now = 5000;
    EXPECT_EQ(progress.report(std::nullopt).eta_ms, std::nullopt) << "no estimate while the walk runs";
    progress.mark_collected();
    EXPECT_EQ(
        json_text(scan_progress_json(progress.report(std::nullopt))),
        R"({"phase":"analyzing","done":10,"total":40,"etaMs":15000,"aiReady":true,"aiNote":null,"cacheNote":null})");
    // A cancelled scan still carries its estimate; total is never below done.
    progress.done = 45;
    // 45 done against a total of 40 lifts the reported total to 45. Nothing is then left, which is
    // why `etaMs` is null here.
    EXPECT_EQ(
        json_text(scan_progress_json(progress.report("cancelled"))),
        R"({"phase":"cancelled","done":45,"total":45,"etaMs":null,"aiReady":true,"aiNote":null,"cacheNote":null})");
}

TEST(ScanProgress, TicksAtMostEveryHundredMilliseconds) {
    Recorder recorder;
    ScanProgress progress = recorder.make("ИИ недоступен");
    progress.emit("collecting");
    // The phase went out at time 0, so the tick at 100 is the first one due. It restarts the wait:
    // 150 is only 50 ms later, 200 is due again, and 260 is 60 ms after that.
    const std::pair<std::uint64_t, bool> steps[] = {
        {50, false}, {99, false}, {100, true}, {150, false}, {200, true}, {260, false},
    };
    for (const auto& [at, sends] : steps) {
        const std::size_t before = recorder.sent.size();
        recorder.now = at;
        progress.tick();
        EXPECT_EQ(recorder.sent.size() - before, sends ? 1u : 0u) << "tick at " << at;
    }
    // A phase event resets the wait.
    recorder.now = 270;
    progress.mark_collected();
    progress.emit();
    // 90 ms after the phase event, so this tick is silent, though 160 ms have passed since the
    // last tick that sent; the one at 370 is exactly 100 ms after the event and sends.
    recorder.now = 360;
    progress.tick();
    recorder.now = 370;
    progress.tick();
    // Two phase events plus the ticks at 100, 200 and 370.
    ASSERT_EQ(recorder.sent.size(), 5u);
    EXPECT_EQ(recorder.sent[0].phase, "collecting");
    EXPECT_EQ(recorder.sent[1].phase, "collecting");
    EXPECT_EQ(recorder.sent[3].phase, "analyzing");
    EXPECT_EQ(recorder.sent[4].phase, "analyzing");
    for (const ProgressReport& report : recorder.sent) EXPECT_EQ(report.ai_note, "ИИ недоступен");
    EXPECT_THAT(json_text(scan_progress_json(recorder.sent[0])),
                ::testing::EndsWith(R"("aiReady":false,"aiNote":"ИИ недоступен","cacheNote":null})"));
}

TEST(ScanProgress, OneOfManySimultaneousTicksSends) {
    Recorder recorder;
    ScanProgress progress = recorder.make();
    // The clock stands still at 1000 for all 1600 ticks. The first exchange moves the last send
    // from 0 to 1000; other threads then either lose the exchange or see that no time has passed.
    recorder.now = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) progress.tick();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(recorder.sent.size(), 1u);
}

TEST(ScanProgress, CancelledScanSendsPhasesButNoCounts) {
    Recorder recorder;
    ScanProgress progress = recorder.make();
    progress.total = 20;
    progress.done = 5;
    progress.mark_collected();
    *recorder.cancel = true;
    // Well past the 100 ms interval, so only the cancel flag can be what keeps the tick silent.
    recorder.now = 1000;
    progress.tick();
    EXPECT_TRUE(recorder.sent.empty());
    progress.emit("cancelled");
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].phase, "cancelled");
    // 5 paths in 1000 ms leave 15 more at 200 ms each: cancelling does not remove the estimate.
    EXPECT_EQ(recorder.sent[0].eta_ms, 3000u);
}

// The cache note goes out at once with the latest report (a scan that has ended stays ended),
// once, rides along from then on, and is gone when the next scan starts over.
TEST(ScanProgress, TheCacheNoteGoesOutAtOnceWithTheLatestReport) {
    Recorder recorder;
    // Lives longer than either progress record, so a note could carry over from the first scan to
    // the second; constructing the second record is what restarts it.
    const auto reports = std::make_shared<ScanReports>();
    const auto record = [&](const ProgressReport& report) {
        std::lock_guard lock(recorder.mutex);
        recorder.sent.push_back(report);
    };
    {
        ScanProgress progress(reports, record, recorder.cancel, std::nullopt, [&] { return recorder.now.load(); });
        EXPECT_TRUE(reports->raise_cache_note("/cache")) << "before any report: kept for the first";
        EXPECT_TRUE(recorder.sent.empty());
        progress.emit("collecting");
        progress.total = 3;
        progress.done = 3;
        progress.emit("done");
    }
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[1].cache_note, "/cache");

    // The next scan starts without it; raised after the scan has ended, it goes out with "done".
    ScanProgress progress(reports, record, recorder.cancel, std::nullopt, [&] { return recorder.now.load(); });
    progress.emit("collecting");
    progress.total = 4;
    progress.done = 4;
    progress.emit("done");
    ASSERT_EQ(recorder.sent.size(), 4u);
    // The note raised during the first scan is gone from the second scan's reports.
    EXPECT_EQ(recorder.sent[3].cache_note, std::nullopt);
    EXPECT_TRUE(reports->raise_cache_note("/cache"));
    EXPECT_FALSE(reports->raise_cache_note("/other"));
    // Only the first raise sent anything: four phase reports and one repeat. The refused "/other"
    // neither sends a report nor replaces "/cache", as the checks below show.
    ASSERT_EQ(recorder.sent.size(), 5u);
    EXPECT_EQ(recorder.sent[4].phase, "done");
    // The repeat carries the counts of the finished scan, not a fresh start at zero.
    EXPECT_EQ(recorder.sent[4].done, 4u);
    EXPECT_EQ(recorder.sent[4].cache_note, "/cache");
    progress.emit("done");
    EXPECT_EQ(recorder.sent.back().cache_note, "/cache");
}

}  // namespace
}  // namespace marlowen
