#include "scan/early_opening.hpp"

#include "command_handlers.hpp"
#include "testing/router_fixture.hpp"

#include "child_process.hpp"
#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include "vt_photo_core/ai/runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
namespace testing_ = vt_photo_core::testing;

struct PageEvent {
    std::string name;
    nlohmann::json payload;
};

// The application started with a folder named on its command line: the router's context over a
// temporary shoot of small photos, the folder opened early as the window does it.
struct StartedWithAFolder {
    StartedWithAFolder() {
        core::ai::init(fixture.temp / "no-ai");  // the first call in the process wins; any outcome will do
        fixture.app.cache = fixture.temp / "cache";
        shoot = make_folder("shoot", 6);
    }
    // The scan still running, if any, ends before the shoot goes.
    ~StartedWithAFolder() {
        std::optional<TaskHandle> task;
        {
            std::lock_guard lock(fixture.state.scan_task_mutex);
            task = fixture.state.scan_task;
        }
        if (task) task->wait();
    }

    std::filesystem::path make_folder(const std::string& name, int photos) {
        const std::filesystem::path folder = fixture.temp / name;
        for (int i = 0; i < photos; ++i) add_photo(folder / fmt::format("{}{:02}.jpg", name, i));
        std::filesystem::create_directories(folder);
        return std::filesystem::canonical(folder);
    }

    static void add_photo(const std::filesystem::path& path) {
        testing_::write_file(path, testing_::jpeg_bytes(testing_::quadrant_image(96, 64, core::PixelLayout::rgb8)));
    }

    // Opens the folder named on the command line early; `before` runs first on its thread.
    void start_early(const std::string& argument, std::function<void()> before = {}) {
        fixture.context.arguments = {"marlowen", argument};
        open_startup_folder_early(fixture.context, std::move(before));
    }

    // Waits until a scan has been started, then for its end.
    void wait_scan() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::optional<TaskHandle> task;
        while (!task && std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(fixture.state.scan_task_mutex);
                task = fixture.state.scan_task;
            }
            if (!task) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (task) task->wait();
    }

    // The events the page received, from the `from`th on.
    std::vector<PageEvent> events(std::size_t from = 0) {
        std::vector<PageEvent> out;
        const auto recorded = fixture.app.recorded();
        for (std::size_t i = from; i < recorded.size(); ++i) {
            out.push_back({recorded[i].first, nlohmann::json::parse(recorded[i].second)});
        }
        return out;
    }

    testing::RouterFixture fixture;
    testing_::ScopedEnvironment local{"LOCALAPPDATA", (fixture.temp / "local").string()};
    std::filesystem::path shoot;
};

// One whole scan as the page must see it: "collecting" first, "done" last, every photo of `folder`
// once complete, after its placeholder when it had one (a photo the cache answers has none), nothing
// of another folder, and no progress going back.
void expect_one_whole_scan(const std::vector<PageEvent>& events, const std::filesystem::path& folder,
                           std::size_t photos) {
    std::vector<std::string> phases;
    std::uint64_t done = 0;
    std::map<std::string, std::vector<bool>> shown;  // id → analyzing flags in order
    for (const PageEvent& event : events) {
        if (event.name == "scan-progress") {
            const std::string phase = event.payload["phase"];
            if (phases.empty() || phases.back() != phase) phases.push_back(phase);
            EXPECT_GE(event.payload["done"].get<std::uint64_t>(), done);
            done = event.payload["done"];
        } else if (event.name == "scan-frame") {
            EXPECT_EQ(event.payload["path"].get<std::string>().rfind(folder.string() + "/", 0), 0u)
                << event.payload["path"];
            shown[event.payload["id"]].push_back(event.payload["analyzing"]);
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"collecting", "analyzing", "done"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "scan-progress");
    EXPECT_EQ(events.back().payload["phase"], "done");
    EXPECT_EQ(done, photos);
    EXPECT_EQ(shown.size(), photos);
    for (const auto& [id, flags] : shown) {
        EXPECT_TRUE(flags == std::vector<bool>({true, false}) || flags == std::vector<bool>({false})) << id;
    }
}

// Scan threads report while the gate is released: the page gets every event once, each thread's in
// the order it reported them, the held ones before any sent live.
TEST(HeldScanEvents, ReleasedWhileTheScanReportsLosesDoublesAndReordersNothing) {
    constexpr int threads = 4;
    constexpr int per_thread = 3000;
    std::mutex mutex;
    std::vector<std::pair<int, int>> received;  // (thread, number)
    std::size_t held_at_release = 0;
    ScanEvents page;
    page.frame = [&](const FrameDto& frame) {
        std::lock_guard lock(mutex);
        received.emplace_back(frame.width, frame.height);
    };
    page.progress = [](const ProgressReport&) {};
    page.skipped = [](const SkippedFile&) {};
    page.videos = [](std::uint64_t) {};
    const std::shared_ptr<HeldScanEvents> gate = HeldScanEvents::make(page);
    const ScanEvents events = gate->events();

    std::atomic<int> reported{0};
    std::vector<std::thread> scan;
    for (int t = 0; t < threads; ++t) {
        scan.emplace_back([&, t] {
            for (int n = 0; n < per_thread; ++n) {
                FrameDto frame;
                frame.width = static_cast<std::uint32_t>(t);
                frame.height = static_cast<std::uint32_t>(n);
                events.frame(frame);
                reported.fetch_add(1);
            }
        });
    }
    while (reported.load() < threads * per_thread / 3) std::this_thread::yield();
    held_at_release = gate->held_count();
    gate->release();
    for (std::thread& thread : scan) thread.join();

    EXPECT_GT(held_at_release, 0u);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(threads * per_thread));
    std::vector<int> next(threads, 0);
    for (const auto& [t, n] : received) {
        EXPECT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
    }
    EXPECT_EQ(gate->held_count(), 0u);
}

TEST(EarlyOpening, AScanEndedBeforeThePageAsksIsHeldWholeAndTakenByItsOpening) {
    StartedWithAFolder app;
    app.start_early(app.shoot.string() + "/");
    app.wait_scan();
    EXPECT_TRUE(app.fixture.app.recorded().empty()) << "an event reached the page before it opened the folder";
    // A photo added now is not in the answered opening: the folder is not opened again.
    StartedWithAFolder::add_photo(app.shoot / "late.jpg");

    const nlohmann::json answer =
        app.fixture.result("open_folder", {{"path", (app.fixture.temp / "shoot/.").string()}});
    EXPECT_EQ(answer["root"], app.shoot.string());
    EXPECT_EQ(answer["keep"], 0);
    EXPECT_TRUE(answer["recovered"].empty());
    EXPECT_EQ(*current_folder(app.fixture.state), app.shoot);
    expect_one_whole_scan(app.events(), app.shoot, 6);
}

TEST(EarlyOpening, ThePagesOpeningWaitsForAnEarlyOpeningStillUnderWay) {
    StartedWithAFolder app;
    std::promise<void> go;
    app.start_early(app.shoot.string(), [ready = go.get_future().share()] { ready.wait(); });
    auto answered = std::async(std::launch::async, [&] {
        return app.fixture.call("open_folder", {{"path", app.shoot.string()}});
    });
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    go.set_value();
    const Answer answer = answered.get();
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body)["root"], app.shoot.string());
    app.wait_scan();
    expect_one_whole_scan(app.events(), app.shoot, 6);
}

TEST(EarlyOpening, AnotherFolderDropsWhatIsHeldAndIsOpened) {
    StartedWithAFolder app;
    const std::filesystem::path other = app.make_folder("other", 2);
    app.start_early(app.shoot.string());
    app.wait_scan();

    EXPECT_EQ(app.fixture.result("open_folder", {{"path", other.string()}})["root"], other.string());
    app.wait_scan();
    EXPECT_EQ(*current_folder(app.fixture.state), other);
    expect_one_whole_scan(app.events(), other, 2);
}

// Once taken, or forsaken by a cancel that came first, the early opening answers nothing more: the
// page's opening of that folder is a new one, a whole scan of its own, which sees a photo added
// after the early scan ended.
TEST(EarlyOpening, TheSameFolderOpensAnewOnceTheEarlyOpeningIsTakenOrCancelled) {
    const std::vector<std::pair<std::string, std::function<void(StartedWithAFolder&)>>> cases = {
        {"a second opening",
         [](StartedWithAFolder& app) {
             app.fixture.result("open_folder", {{"path", app.shoot.string()}});
         }},
        {"cancel_scan first", [](StartedWithAFolder& app) { app.fixture.result("cancel_scan"); }},
    };
    for (const auto& [name, before_the_page] : cases) {
        SCOPED_TRACE(name);
        StartedWithAFolder app;
        app.start_early(app.shoot.string());
        app.wait_scan();
        before_the_page(app);
        app.wait_scan();
        StartedWithAFolder::add_photo(app.shoot / "late.jpg");
        const std::size_t before = app.fixture.app.recorded().size();

        EXPECT_EQ(app.fixture.result("open_folder", {{"path", app.shoot.string()}})["root"], app.shoot.string());
        app.wait_scan();
        expect_one_whole_scan(app.events(before), app.shoot, 7);
    }
}

// The early opening failed: the page's opening takes the normal road and answers its own failure.
TEST(EarlyOpening, AFailedEarlyOpeningLeavesThePageItsOwnAnswer) {
    StartedWithAFolder app;
    app.fixture.app.cache.clear();
    app.start_early(app.shoot.string());
    const Answer answer = app.fixture.call("open_folder", {{"path", app.shoot.string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.body.find("кэш-каталог: "), std::string::npos) << answer.body;
    EXPECT_FALSE(current_folder(app.fixture.state));
}

}  // namespace
}  // namespace marlowen
