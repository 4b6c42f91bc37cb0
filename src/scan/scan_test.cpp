#include "scan/scan.hpp"
#include "scan/open_folder.hpp"

#include "command_handlers.hpp"
#include "frames/shoot_images.hpp"
#include "open_session.hpp"

#include "child_process.hpp"
#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/platform/memory.hpp"
#include "vt_photo_core/platform/process.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
namespace testing_ = vt_photo_core::testing;
using ::testing::HasSubstr;

struct Event {
    std::string name;
    Json payload;
};

// Stands in for the window: records every event in order, runs tasks on real pools.
class RecordingApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        {
            std::lock_guard lock(mutex);
            events.push_back({std::string(event), payload});
        }
        if (on_event) on_event(event, payload);
    }
    std::filesystem::path cache_dir() const override { return cache; }
    TaskPool& runtime() override { return runtime_pool; }
    TaskPool& blocking() override { return blocking_pool; }

    std::vector<Event> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<Event> events;
    std::function<void(std::string_view, const Json&)> on_event;
    std::filesystem::path cache;
    TaskPool runtime_pool{"runtime", 4};
    TaskPool blocking_pool{"blocking", 8};
};

// A small camera JPEG with its capture time and exposure bias in EXIF.
std::string camera_jpeg(int second, std::int32_t bias_thirds) {
    testing_::TiffIfd exif;
    exif.text(0x9003, fmt::format("2024:05:01 12:34:{:02}", second)).srationals(0x9204, {{bias_thirds, 3}});
    testing_::TiffIfd ifd0;
    ifd0.text(0x010F, "Maker").child(testing_::tag_exif_ifd, exif);
    const std::string plain = testing_::jpeg_bytes(testing_::quadrant_image(160, 120, core::PixelLayout::rgb8));
    return testing_::jpeg_with_exif(plain, testing_::write_tiff(ifd0));
}

std::vector<std::string> phases(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& event : events) {
        if (event.name != "scan-progress") continue;
        const std::string phase = event.payload["phase"];
        if (out.empty() || out.back() != phase) out.push_back(phase);
    }
    return out;
}

std::vector<Event> named(const std::vector<Event>& events, std::string_view name) {
    std::vector<Event> out;
    for (const Event& event : events) {
        if (event.name == name) out.push_back(event);
    }
    return out;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LOCALAPPDATA", (temp / "local").c_str(), 1);
        core::ai::init(temp / "no-ai");  // the first call in the process wins; any outcome will do
        app.cache = temp / "cache";
        std::filesystem::create_directories(temp / "shoot");
        root = std::filesystem::canonical(temp / "shoot");
    }

    void TearDown() override { wait_scan(); }

    Result<OpenFolderResult> open(const std::filesystem::path& folder) {
        return open_folder(folder.string(), state, scan_state, app, page_scan_events(app));
    }

    void wait_scan() {
        std::optional<TaskHandle> task;
        {
            std::lock_guard lock(state.scan_task_mutex);
            task = state.scan_task;
        }
        if (task) task->wait();
    }

    std::size_t journalled_skips() {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp / "local")) {
            if (entry.path().filename() != "journal.jsonl") continue;
            const std::string text = testing_::read_file(entry.path());
            for (std::size_t at = text.find("\"skipped\""); at != std::string::npos;
                 at = text.find("\"skipped\"", at + 1)) {
                ++count;
            }
        }
        return count;
    }

    testing_::TempDir temp;
    std::filesystem::path root;
    AppState state;
    ScanState scan_state;
    RecordingApp app;
};

TEST_F(ScanTest, ScansAFolderEndToEnd) {
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    testing_::write_file(root / "sub" / "b.jpg", camera_jpeg(2, -3));
    testing_::write_file(root / "UPPER.JPG", camera_jpeg(3, 3));
    testing_::write_file(root / "corrupt.jpg", "\xff\xd8 this is no photograph");
    testing_::write_file(root / "_Rejected" / "r.jpg", camera_jpeg(4, 0));
    testing_::write_file(root / "_selected" / "s.jpg", camera_jpeg(5, 0));
    testing_::write_file(root / "_Rejected" / "clip.mp4", "video");
    testing_::write_file(root / "clip.MOV", "video");
    std::filesystem::path deep = root;
    for (int level = 1; level <= 33; ++level) {
        deep /= "d";
        if (level == 32) testing_::write_file(deep / "at32.mp4", "video");
    }
    testing_::write_file(deep / "at33.mp4", "video");

    const Result<OpenFolderResult> opened = open(temp / "shoot/");
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->root, root.string());
    // What lies in _Rejected with no record of a move is named, not shown as frames and not moved.
    EXPECT_EQ(opened->recovered, unrecorded_notes({{root / "clip.mp4", root / "_Rejected/clip.mp4"},
                                                   {root / "r.jpg", root / "_Rejected/r.jpg"}}));
    EXPECT_EQ(opened->keep + opened->maybe + opened->reject, 0u);
    EXPECT_EQ(*current_folder(state), root);
    wait_scan();

    const std::vector<Event> events = app.snapshot();
    EXPECT_EQ(phases(events), (std::vector<std::string>{"collecting", "analyzing", "done"}));
    const Json last = named(events, "scan-progress").back().payload;
    EXPECT_EQ(last["done"], 4);
    EXPECT_EQ(last["total"], 4);
    EXPECT_TRUE(last["etaMs"].is_null());

    // Every photo shows first as a placeholder, then as its complete record.
    std::map<std::string, std::vector<bool>> shown;  // id → analyzing flags in order
    for (const Event& frame : named(events, "scan-frame"))
        shown[frame.payload["id"]].push_back(frame.payload["analyzing"]);
    EXPECT_EQ(shown, (std::map<std::string, std::vector<bool>>{
                         {"a.jpg", {true, false}}, {"sub/b.jpg", {true, false}}, {"UPPER.JPG", {true, false}}}));
    for (const Event& frame : named(events, "scan-frame")) {
        if (frame.payload["analyzing"] == true) continue;
        EXPECT_FALSE(frame.payload["takenMs"].is_null()) << frame.payload["id"];
        if (frame.payload["id"] == "sub/b.jpg") {
            EXPECT_EQ(frame.payload["exposureBiasEv"], -1.0);
        }
    }

    const std::vector<Event> skipped = named(events, "scan-skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].payload["path"], (root / "corrupt.jpg").string());
    EXPECT_FALSE(skipped[0].payload["error"].get<std::string>().empty());

    const std::vector<Event> videos = named(events, "scan-videos");
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].payload.dump(), R"({"count":2})");

    // A rescan reports the corrupt file again but journals it only once.
    EXPECT_EQ(journalled_skips(), 1u);
    ASSERT_TRUE(open(root));
    wait_scan();
    EXPECT_EQ(named(app.snapshot(), "scan-skipped").size(), 2u);
    EXPECT_EQ(journalled_skips(), 1u);
}

TEST_F(ScanTest, EmptyFolderGoesStraightToDone) {
    ASSERT_TRUE(open(root));
    wait_scan();
    const std::vector<Event> events = app.snapshot();
    EXPECT_EQ(phases(events), (std::vector<std::string>{"collecting", "analyzing", "done"}));
    EXPECT_TRUE(named(events, "scan-videos").empty());
    EXPECT_EQ(named(events, "scan-progress").back().payload["total"], 0);
}

// Scans with the given worker count straight through scan_folder, on the test's own session.
class DirectScan : public ScanTest {
protected:
    Result<void> scan(std::uint32_t workers) {
        auto opened = core::Session::open(root);
        if (!opened) return std::move(opened).error();
        auto shared = std::make_shared<SharedSession>(std::move(*opened));
        return scan_folder({page_scan_events(app), root, temp / "cache" / "thumbnails", shared, state.series_cache,
                            scan_state.cancel, workers});
    }
};

// A shoot opened high up holds the application's own cache: its thumbnails are not frames, and
// opening it again does not make thumbnails of the thumbnails.
TEST_F(DirectScan, TheApplicationsOwnCacheInsideTheShootIsNoFrame) {
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    app.cache = root / "cache" / "com.veltrane.marlowen";
    const auto scan_with_cache_inside = [&] {
        auto opened = core::Session::open(root);
        ASSERT_TRUE(opened) << opened.error().message();
        auto shared = std::make_shared<SharedSession>(std::move(*opened));
        ASSERT_TRUE(scan_folder(
            {page_scan_events(app), root, app.cache / "thumbnails", shared, state.series_cache, scan_state.cancel, 2}));
    };
    for (int round = 0; round < 2; ++round) {
        app.events.clear();
        scan_with_cache_inside();
        std::set<std::string> ids;
        for (const Event& frame : named(app.snapshot(), "scan-frame")) ids.insert(frame.payload["id"]);
        EXPECT_EQ(ids, std::set<std::string>{"a.jpg"}) << "round " << round;
    }
    EXPECT_FALSE(std::filesystem::is_empty(app.cache / "thumbnails"));
}

// A home folder opened as a shoot holds its Trash: the photos sent there are no frames. A shoot
// opened inside the Trash is walked as any other.
TEST_F(DirectScan, PhotosInTheTrashAreNoFrames) {
    testing_::ScopedEnvironment data_home("XDG_DATA_HOME", (root / "data").string());
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    testing_::write_file(root / "data" / "Trash" / "files" / "b.jpg", camera_jpeg(2, 0));
    const auto ids_of_scan = [&](const std::filesystem::path& folder) {
        app.events.clear();
        auto opened = core::Session::open(folder);
        EXPECT_TRUE(opened) << opened.error().message();
        auto shared = std::make_shared<SharedSession>(std::move(*opened));
        EXPECT_TRUE(scan_folder({page_scan_events(app), folder, app.cache / "thumbnails", shared, state.series_cache,
                                 scan_state.cancel, 2}));
        std::set<std::string> ids;
        for (const Event& frame : named(app.snapshot(), "scan-frame")) ids.insert(frame.payload["id"]);
        return ids;
    };
    EXPECT_EQ(ids_of_scan(root), std::set<std::string>{"a.jpg"});
    EXPECT_EQ(ids_of_scan(root / "data" / "Trash" / "files"), std::set<std::string>{"b.jpg"});
}

// The worker's decoder helper runs only for a shoot that holds a file it decodes (RAW, HEIF), and
// then it is up before that file, so that its start is not in that file's way. One worker; the
// walk lists the root's files before the subfolder's, so both JPEGs come before the RAW file (the
// second time from the cache, but the helper is started before a file's turn all the same).
TEST_F(DirectScan, TheWorkersDecoderHelperRunsOnlyForAShootThatNeedsItAndBeforeItsFirstSuchFile) {
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    testing_::write_file(root / "b.jpg", camera_jpeg(2, 0));
    for (const bool with_raw : {false, true}) {
        SCOPED_TRACE(with_raw ? "JPEGs, then a RAW file" : "JPEGs only");
        if (with_raw) testing_::write_file(root / "sub" / "c.cr2", "not really a raw file");
        // The worker holds at its first frame until the walk has ended, so that the second JPEG
        // is taken after the walk has met everything; each JPEG's record tells whether a helper ran.
        std::promise<void> walked;
        std::future<void> walk_ended = walked.get_future();
        std::atomic<bool> walk_seen{false};
        bool held = false;
        std::vector<bool> helper_at_jpeg;
        app.on_event = [&](std::string_view event, const Json& payload) {
            if (event == "scan-progress" && payload["phase"] == "analyzing" && !walk_seen.exchange(true))
                walked.set_value();
            if (event != "scan-frame") return;
            if (!std::exchange(held, true)) {
                ASSERT_EQ(walk_ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            }
            if (payload["analyzing"] == false && payload["id"].get<std::string>().ends_with(".jpg"))
                helper_at_jpeg.push_back(core::decoder_helper::pid_for_this_thread().has_value());
        };
        ASSERT_TRUE(scan(1));
        app.on_event = nullptr;
        ASSERT_EQ(helper_at_jpeg.size(), 2u);
        if (with_raw) {
            EXPECT_TRUE(helper_at_jpeg[1]);
        } else {
            EXPECT_EQ(helper_at_jpeg, (std::vector<bool>{false, false}));
        }
    }
}

TEST_F(DirectScan, CancelledBeforeTheWalkSendsNoVideosNorFrames) {
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    testing_::write_file(root / "clip.mp4", "video");
    scan_state.cancel->store(true);
    ASSERT_TRUE(scan(2));
    const std::vector<Event> events = app.snapshot();
    EXPECT_EQ(phases(events), (std::vector<std::string>{"collecting", "analyzing", "cancelled"}));
    EXPECT_TRUE(named(events, "scan-videos").empty());
    EXPECT_TRUE(named(events, "scan-frame").empty());
}

TEST_F(DirectScan, RaisingCancelMidFileStopsItsEvents) {
    for (int i = 0; i < 6; ++i) testing_::write_file(root / fmt::format("f{}.jpg", i), camera_jpeg(i, 0));
    // The other folder is opened (the flag raised) while the first photo is being analysed.
    app.on_event = [&](std::string_view event, const Json&) {
        if (event == "scan-frame") scan_state.cancel->store(true);
    };
    ASSERT_TRUE(scan(1));
    const std::vector<Event> events = app.snapshot();
    const std::vector<Event> frames = named(events, "scan-frame");
    ASSERT_EQ(frames.size(), 1u) << "only the placeholder sent before the flag went up";
    EXPECT_EQ(frames[0].payload["analyzing"], true);
    EXPECT_EQ(events.back().name, "scan-progress");
    EXPECT_EQ(events.back().payload["phase"], "cancelled");
    EXPECT_LE(events.back().payload["done"].get<int>(), 1);
}

// A JPEG whose header declares `width` × `height` pixels, with the entropy data of a small one:
// the decoder allocates the whole image before it reads a row.
std::string jpeg_declaring(std::uint16_t width, std::uint16_t height) {
    std::string bytes = testing_::jpeg_bytes(testing_::quadrant_image(16, 16, core::PixelLayout::rgb8));
    const std::size_t frame = bytes.find("\xff\xc0");
    if (frame == std::string::npos) return bytes;
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xff);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xff);
    return bytes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool built_with_address_sanitizer = true;
#else
constexpr bool built_with_address_sanitizer = false;
#endif
#else
constexpr bool built_with_address_sanitizer = false;
#endif

// The address space this process has mapped now, in bytes.
std::uint64_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// An honest photo too large for the memory left (its pixels allowed by the decoder's limits, its
// allocation refused) is that file's failure alone: it is skipped with its reason, the worker goes
// on with the next file and the scan ends as always. Run in a child whose address space is held to
// a little more than it has, so that the one large allocation fails and no other does.
TEST_F(DirectScan, APhotoThatRunsOutOfMemoryIsSkippedAndTheScanGoesOn) {
    if (vt_photo_core::platform::address_sanitizer_build) {
        GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out: nothing is thrown";
    }
    testing_::write_file(root / "a-huge.jpg", jpeg_declaring(16000, 10000));  // 480 MB of pixels
    testing_::write_file(root / "b.jpg", camera_jpeg(1, 0));
    testing_::write_file(root / "c.jpg", camera_jpeg(2, 0));
    const testing_::ChildOutcome outcome = testing_::run_in_child([&] {
        testing_::Checks checks;
        const Result<void> limited = core::platform::limit_address_space(mapped_bytes() + (320ull << 20));
        checks.expect(limited.ok(), "the address space could not be limited");
        const Result<void> scanned = scan(1);
        checks.expect(scanned.ok(), "the scan failed: " + (scanned ? std::string() : scanned.error().message()));
        const std::vector<Event> events = app.snapshot();
        checks.expect(phases(events) == std::vector<std::string>{"collecting", "analyzing", "done"},
                      "the scan did not reach its end");
        const std::vector<Event> progress = named(events, "scan-progress");
        checks.expect(!progress.empty() && progress.back().payload["done"] == 3, "not every file was counted");
        std::set<std::string> framed;
        for (const Event& frame : named(events, "scan-frame")) framed.insert(frame.payload["id"]);
        checks.expect(framed == std::set<std::string>{"b.jpg", "c.jpg"}, "the other photos were not all shown");
        const std::vector<Event> skipped = named(events, "scan-skipped");
        checks.expect(skipped.size() == 1, "the large photo was not skipped once");
        if (skipped.size() == 1) {
            const std::string error = skipped[0].payload["error"];
            checks.expect(skipped[0].payload["path"] == (root / "a-huge.jpg").string(), "another file was skipped");
            checks.expect(error.find("a-huge.jpg") != std::string::npos && error.find("памяти") != std::string::npos,
                          "the reason does not name the file and the memory: " + error);
        }
        return checks.report();
    });
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

TEST_F(DirectScan, ASecondScanOfAnUnchangedShootDecodesNothing) {
    for (int i = 0; i < 5; ++i) testing_::write_file(root / fmt::format("f{}.jpg", i), camera_jpeg(i, i - 2));
    testing_::write_file(root / "sub" / "g.jpg", camera_jpeg(9, 0));
    // The complete records by id, as JSON text, and how many placeholders (one per decode) came.
    const auto records = [&](std::size_t from) {
        std::map<std::string, std::string> complete;
        std::size_t placeholders = 0;
        const std::vector<Event> events = app.snapshot();
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].name != "scan-frame") continue;
            if (events[i].payload["analyzing"] == true) {
                ++placeholders;
            } else {
                complete[events[i].payload["id"]] = json_text(events[i].payload);
            }
        }
        return std::pair(complete, placeholders);
    };
    ASSERT_TRUE(scan(2));
    const auto [cold, cold_placeholders] = records(0);
    EXPECT_EQ(cold.size(), 6u);
    EXPECT_EQ(cold_placeholders, 6u);
    const auto cold_series = state.series_cache->signals;

    state.series_cache->signals.clear();
    const std::size_t from = app.snapshot().size();
    ASSERT_TRUE(scan(3));
    const auto [warm, warm_placeholders] = records(from);
    EXPECT_EQ(warm, cold);
    EXPECT_EQ(warm_placeholders, 0u) << "a photo was decoded again";
    ASSERT_EQ(state.series_cache->signals.size(), cold_series.size());
    for (const auto& [id, signals] : cold_series) {
        EXPECT_EQ(state.series_cache->signals.at(id).sharpness, signals.sharpness) << id;
    }
    EXPECT_EQ(phases(app.snapshot()),
              (std::vector<std::string>{"collecting", "analyzing", "done", "collecting", "analyzing", "done"}));
}

// A tiny file system of our own for the cache, full or read-only; none where this process may not
// mount (the test then skips). Unmounted when the object goes.
class CacheMount {
public:
    static std::optional<CacheMount> make(const std::filesystem::path& at, bool read_only) {
        std::filesystem::create_directories(at);
        const std::string options = "size=64k,mode=0755";
        if (::mount("tmpfs", at.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0) return std::nullopt;
        CacheMount mounted(at);
        if (!read_only) {
            // Filled to the last byte.
            std::FILE* filler = std::fopen((at / "filler").c_str(), "wb");
            const std::string block(4096, 'x');
            while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
            }
            if (filler != nullptr) std::fclose(filler);
        }
        return mounted;
    }
    CacheMount(CacheMount&& other) noexcept : at_(std::exchange(other.at_, {})) {}
    CacheMount& operator=(CacheMount&&) = delete;
    ~CacheMount() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }

private:
    explicit CacheMount(std::filesystem::path at) : at_(std::move(at)) {}
    std::filesystem::path at_;
};

// Every photo that can be read is shown and can be decided, whatever the cache can hold; the page
// is told once which cache folder is full, and nothing about it goes into the shoot's journal.
// With room again, the next open makes what is missing.
TEST_F(ScanTest, AFullOrReadOnlyCacheHidesNoPhoto) {
    constexpr int photos = 12;
    for (int i = 0; i < photos; ++i) testing_::write_file(root / fmt::format("f{:02}.jpg", i), camera_jpeg(i, 0));
    const std::filesystem::path cache = temp / "cache";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        std::optional<CacheMount> mounted = CacheMount::make(cache, read_only);
        if (!mounted) GTEST_SKIP() << "cannot mount a small file system here (needs root): " << std::strerror(errno);
        app.events.clear();
        ASSERT_TRUE(open(root));
        wait_scan();
        const std::vector<Event> events = app.snapshot();
        std::set<std::string> shown;
        for (const Event& frame : named(events, "scan-frame")) {
            if (frame.payload["analyzing"] == false) shown.insert(frame.payload["id"]);
            EXPECT_EQ(frame.payload["thumb"], "") << "no picture could be written";
        }
        EXPECT_EQ(shown.size(), static_cast<std::size_t>(photos));
        EXPECT_TRUE(named(events, "scan-skipped").empty());
        std::set<std::string> notes;
        std::size_t unnoted = 0;
        for (const Event& report : named(events, "scan-progress")) {
            if (report.payload["cacheNote"].is_null()) {
                ++unnoted;
            } else {
                notes.insert(report.payload["cacheNote"]);
            }
        }
        EXPECT_EQ(notes, std::set<std::string>{cache.string()});
        EXPECT_EQ(named(events, "scan-progress").back().payload["cacheNote"], cache.string());
        EXPECT_GE(unnoted, 1u) << "the note comes with the first refused write, not before";
    }

    // Room again: every thumbnail is made, and the note is gone.
    app.events.clear();
    ASSERT_TRUE(open(root));
    wait_scan();
    std::size_t pictured = 0;
    for (const Event& frame : named(app.snapshot(), "scan-frame")) {
        if (frame.payload["analyzing"] == true) continue;
        const std::string thumb = frame.payload["thumb"];
        EXPECT_TRUE(std::filesystem::is_regular_file(thumb)) << thumb;
        ++pictured;
    }
    EXPECT_EQ(pictured, static_cast<std::size_t>(photos));
    EXPECT_TRUE(named(app.snapshot(), "scan-progress").back().payload["cacheNote"].is_null());
    EXPECT_EQ(journalled_skips(), 0u);
}

// The loupe's preview and the histogram of a photo whose files the cache refuses, after the scan
// has ended: the photo is still shown (the preview as the picture itself) and the page is told
// once, with the scan's last report, which cache folder refuses.
TEST_F(ScanTest, APreviewTheCacheRefusesIsShownAndRaisesTheNote) {
    testing_::write_file(root / "a.jpg", camera_jpeg(1, 0));
    ASSERT_TRUE(open(root));
    wait_scan();
    const std::string cache = (temp / "cache").string();
    ASSERT_TRUE(named(app.snapshot(), "scan-progress").back().payload["cacheNote"].is_null());

    std::filesystem::remove_all(temp / "cache" / "thumbnails");
    testing_::write_file(temp / "cache" / "thumbnails", "a file where the folder should be");
    const std::size_t before = named(app.snapshot(), "scan-progress").size();
    const auto shown = shoot_preview(state, app, (root / "a.jpg").string());
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_TRUE(shown->starts_with(unkept_preview_prefix));
    const auto levels = shoot_histogram(state, app, (root / "a.jpg").string());
    ASSERT_TRUE(levels) << levels.error().message();

    const std::vector<Event> reports = named(app.snapshot(), "scan-progress");
    ASSERT_EQ(reports.size(), before + 1) << "told once";
    EXPECT_EQ(reports.back().payload["phase"], "done");
    EXPECT_EQ(reports.back().payload["done"], 1);
    EXPECT_EQ(reports.back().payload["cacheNote"], cache);
    EXPECT_FALSE(state.views->has(*shown)) << "no file to lay focus peaking over";
}

TEST_F(ScanTest, ReopenEndsTheOldScanBeforeTheNewOneStarts) {
    for (int i = 0; i < 40; ++i) testing_::write_file(root / fmt::format("f{:02}.jpg", i), camera_jpeg(i % 60, 0));
    std::filesystem::create_directories(temp / "other");
    testing_::write_file(temp / "other" / "o.jpg", camera_jpeg(1, 0));
    const std::filesystem::path other = std::filesystem::canonical(temp / "other");

    ASSERT_TRUE(open(root));
    // Two more openings at once: each waits for the one before.
    std::thread again([&] { EXPECT_TRUE(open(root)); });
    std::thread elsewhere([&] { EXPECT_TRUE(open(other)); });
    again.join();
    elsewhere.join();
    wait_scan();

    // Scans never overlap: every "collecting" follows the end of the scan before it, and no frame
    // comes between a scan's end and the next scan's start.
    const std::vector<Event> events = app.snapshot();
    bool running = false;
    for (const Event& event : events) {
        if (event.name == "scan-progress") {
            const std::string phase = event.payload["phase"];
            if (phase == "collecting" && event.payload["total"] == 0 && event.payload["done"] == 0 && !running) {
                running = true;
            } else if (phase == "done" || phase == "cancelled") {
                EXPECT_TRUE(running) << "an end without a start";
                running = false;
            }
        } else if (event.name == "scan-frame" || event.name == "scan-skipped") {
            EXPECT_TRUE(running) << "a frame outside its scan";
        }
    }
    EXPECT_FALSE(running);
    EXPECT_EQ(named(events, "scan-progress").back().payload["phase"], "done");
    // The last scan is that of the folder left open, and all its frames lie there.
    const std::string open_now = current_folder(state)->string();
    std::size_t last_start = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].name == "scan-progress" && events[i].payload["phase"] == "collecting" &&
            events[i].payload["total"] == 0) {
            last_start = i;
        }
    }
    std::size_t frames_of_last = 0;
    for (std::size_t i = last_start; i < events.size(); ++i) {
        if (events[i].name != "scan-frame") continue;
        ++frames_of_last;
        EXPECT_EQ(events[i].payload["path"].get<std::string>().rfind(open_now + "/", 0), 0u)
            << events[i].payload["path"];
    }
    EXPECT_GT(frames_of_last, 0u);
}

TEST_F(ScanTest, FolderLockedByAnotherProcess) {
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = core::Session::open(root);
        const char byte = held ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        char wait_byte;
        (void)!::read(finish[0], &wait_byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1) << "the child could not hold the folder";

    const Result<OpenFolderResult> opened = open(root);
    (void)!::write(finish[1], &byte, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error().message(), HasSubstr("эта папка уже открыта в другом окне программы"));
    EXPECT_FALSE(current_folder(state));
    EXPECT_TRUE(app.snapshot().empty());
}

TEST_F(ScanTest, FailuresBeforeAnythingChanges) {
    ASSERT_TRUE(open(root));
    wait_scan();
    const std::size_t events_before = app.snapshot().size();

    // No cache folder: the open folder stays open and nothing is stopped.
    app.cache.clear();
    std::filesystem::create_directories(temp / "other");
    const Result<OpenFolderResult> no_cache = open(temp / "other");
    ASSERT_FALSE(no_cache);
    EXPECT_THAT(no_cache.error().message(), HasSubstr("кэш-каталог: "));
    EXPECT_EQ(*current_folder(state), root);
    EXPECT_FALSE(scan_state.cancel->load());
    // The other folder was never opened: its lock is free.
    EXPECT_TRUE(core::Session::open(std::filesystem::canonical(temp / "other")));

    const Result<OpenFolderResult> missing = open(temp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().message(), HasSubstr("папка " + (temp / "missing").string() + ": "));
    EXPECT_EQ(*current_folder(state), root);
    EXPECT_EQ(app.snapshot().size(), events_before);
}

TEST(RecoveryNote, QuotesAndEscapesTheSource) {
    core::fileops::RecoveryNote note;
    note.intent.src = "/shoot/a \"b\"\\c\n.jpg";
    note.code = core::fileops::RecoveryCode::completed;
    EXPECT_EQ(recovery_note(note), R"("/shoot/a \"b\"\\c\n.jpg": Completed)");
    EXPECT_EQ(display_path("\\\\?\\C:\\shoot"), "C:\\shoot");
    EXPECT_EQ(display_path("/shoot"), "/shoot");
}

TEST(UnrecordedNotes, NameTheFilesUpToTheirLimitThenCountTheRest) {
    EXPECT_TRUE(unrecorded_notes({}).empty());
    std::vector<core::fileops::RejectedMove> files;
    for (std::size_t i = 0; i < unrecorded_notes_named + 2; ++i) {
        files.push_back({fmt::format("/shoot/{}.jpg", i), fmt::format("/shoot/_Rejected/{}.jpg", i)});
    }
    files[0].current = "/shoot/_Rejected/a \"b\".jpg";
    const std::vector<std::string> notes = unrecorded_notes(files);
    ASSERT_EQ(notes.size(), unrecorded_notes_named + 2);
    EXPECT_THAT(notes.front(), HasSubstr("журнал ничего не знает (52)"));
    EXPECT_EQ(notes[1], R"("/shoot/_Rejected/a \"b\".jpg" -> "/shoot/0.jpg")");
    EXPECT_EQ(notes[unrecorded_notes_named], R"("/shoot/_Rejected/49.jpg" -> "/shoot/49.jpg")");
    EXPECT_EQ(notes.back(), "и ещё 2");
}

}  // namespace
}  // namespace marlowen
