// The scan as the application runs it, with a recording event sink in place of the window:
// the same scan_folder, the real session and cache, timed from the outside by its events.
//
//   build/release/bench/scan_bench FOLDER [--workers N] [--json]
//   build/release/bench/scan_bench --synthetic 40 [--workers 8] [--json]
//
// Prints photos per second, the time to the first placeholder and to the first complete record,
// the per-file analysis time (placeholder to complete record) at p50 and p95, the peak resident
// memory against the budget's capacity and the number of progress events; then scans again over
// the warm cache (the second open of an unchanged shoot) and once more after a tenth of the photos
// went to `_Rejected` and came back (the reload after an undo), each against the cold scan's time,
// with the photos decoded again, the cache files written or rewritten and whether every record
// equals the cold scan's byte for byte. With `djpeg` on the PATH it
// also decodes every JPEG with it on as many parallel processes as the scan has workers, side by
// side, as the yardstick for the decode. --json adds the same figures as one JSON object on the
// last line. --synthetic N first writes N camera-like 24-megapixel JPEGs with EXIF times.
#include "app.hpp"
#include "command_handlers.hpp"
#include "open_session.hpp"
#include "scan/memory_budget.hpp"
#include "scan/scan.hpp"

#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/analysis/folder_walk.hpp"
#include "vt_photo_core/image/encode.hpp"
#include "vt_photo_core/platform/memory.hpp"
#include "vt_photo_core/platform/processors.hpp"

#include <fmt/format.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace core = vt_photo_core;
using core::testing::Clock;

constexpr std::string_view usage = "usage: scan_bench [FOLDER] [--workers N] [--json] [--synthetic N]\n";

// The complete records of one scan, to compare with another scan's without keeping them: their
// number and two sums, free of order, of a 64-bit digest of each id with its record.
struct RecordsDigest {
    std::uint64_t count = 0, sum = 0, mixed = 0;

    void add(std::string_view id, std::string_view record) {
        std::uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a over the id, a zero byte, the record
        const auto take = [&](std::string_view bytes) {
            for (const char byte : bytes) digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3ull;
        };
        take(id);
        take(std::string_view("\0", 1));
        take(record);
        ++count;
        sum += digest;
        std::uint64_t z = digest + 0x9e3779b97f4a7c15ull;  // a second, independent mix of the digest
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        mixed += z ^ (z >> 31);
    }
    bool operator==(const RecordsDigest&) const = default;
};

// Records when each event arrived; nothing is sent anywhere. Like the window, it keeps nothing per
// frame once the frame is complete: a frame's placeholder time is held only until its complete
// record arrives, then only the analysis time and the records' digest are kept. (Small entries
// kept for the whole scan, allocated on the scan's threads among their image buffers, keep those
// buffers' memory from going back: 50,000 frames grew the process past 20 GB.)
class RecordingApp final : public marlowen::AppHandle {
public:
    explicit RecordingApp(fs::path cache) : cache_(std::move(cache)) {}

    void emit(std::string_view event, const marlowen::Json& payload) override {
        const double at = core::testing::ms_since(start);
        std::lock_guard lock(mutex);
        if (event == "scan-progress") {
            ++progress_events;
        } else if (event == "scan-frame") {
            const std::string& id = payload.at("id").get_ref<const std::string&>();
            if (payload.value("analyzing", false)) {
                ++placeholders;
                placeholder_at[id] = at;
                if (first_placeholder_ms < 0) first_placeholder_ms = at;
            } else {
                records.add(id, marlowen::json_text(payload));
                if (auto shown = placeholder_at.find(id); shown != placeholder_at.end()) {
                    analysis.push_back(at - shown->second);
                    placeholder_at.erase(shown);
                }
                if (first_complete_ms < 0) first_complete_ms = at;
            }
        } else if (event == "scan-skipped") {
            ++skipped;
        }
    }
    fs::path cache_dir() const override { return cache_; }
    marlowen::TaskPool& runtime() override { return pool_; }
    marlowen::TaskPool& blocking() override { return pool_; }

    Clock::time_point start = Clock::now();
    std::mutex mutex;
    std::unordered_map<std::string, double> placeholder_at;  // frames shown and not complete yet
    std::vector<double> analysis;                            // placeholder to complete record, ms
    RecordsDigest records;                                   // the complete records, as sent
    std::uint64_t placeholders = 0;                          // one per photo decoded
    double first_placeholder_ms = -1, first_complete_ms = -1;
    std::uint64_t progress_events = 0, skipped = 0;

private:
    fs::path cache_;
    marlowen::TaskPool pool_{"bench", 2};
};

bool write_synthetic(const fs::path& dir, unsigned count) {
    std::vector<std::thread> threads;
    std::atomic<unsigned> next{0};
    std::atomic<bool> failed{false};
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            for (unsigned i = next++; i < count; i = next++) {
                const fs::path path = dir / fmt::format("synthetic_{:03}.jpg", i);
                std::error_code error;
                if (fs::exists(path, error)) continue;
                const core::Result<std::string> jpeg = core::encode_jpeg(core::testing::synthetic_frame(i), 90);
                if (!jpeg) {
                    failed = true;
                    continue;
                }
                core::testing::TiffIfd exif;
                exif.text(0x9003, fmt::format("2024:05:01 12:{:02}:{:02}", i / 60 % 60, i % 60));
                core::testing::TiffIfd ifd0;
                ifd0.text(0x010F, "Maker").text(0x0110, "Model 24").child(core::testing::tag_exif_ifd, exif);
                core::testing::write_file(path, core::testing::jpeg_with_exif(*jpeg, core::testing::write_tiff(ifd0)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return !failed;
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, static_cast<std::size_t>(std::llround(q * (values.size() - 1))));
    return values[index];
}

// The cache's files with their modification times.
std::map<fs::path, fs::file_time_type> cache_files(const fs::path& folder) {
    std::map<fs::path, fs::file_time_type> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files[it->path()] = it->last_write_time(error);
    }
    return files;
}

// Files that are new or were rewritten since `before`.
std::uint64_t files_written(const std::map<fs::path, fs::file_time_type>& before, const fs::path& folder) {
    std::uint64_t count = 0;
    for (const auto& [path, time] : cache_files(folder)) {
        const auto known = before.find(path);
        if (known == before.end() || known->second != time) ++count;
    }
    return count;
}

double peak_rss_mb() {
    rusage usage_now{};
    ::getrusage(RUSAGE_SELF, &usage_now);
    return usage_now.ru_maxrss / 1024.0;
}

struct Run {
    double wall_s = 0;
    std::uint64_t photos = 0, skipped = 0, progress_events = 0, decodes = 0;
    RecordsDigest records;
    double first_placeholder_ms = 0, first_complete_ms = 0, p50_ms = 0, p95_ms = 0;
};

Run scan_once(const fs::path& root, const fs::path& cache, std::uint32_t workers) {
    RecordingApp app(cache);
    auto opened = core::Session::open_in(root, cache / "sessions");
    if (!opened) {
        std::fprintf(stderr, "no session: %s\n", opened.error().message().c_str());
        std::exit(1);
    }
    auto session = std::make_shared<marlowen::SharedSession>(std::move(*opened));
    auto series = std::make_shared<marlowen::SeriesCache>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app.start = Clock::now();
    const core::Result<void> scanned = marlowen::scan_folder(
        {marlowen::page_scan_events(app), root, cache / "thumbnails", session, series, cancel, workers});
    Run run;
    run.wall_s = core::testing::ms_since(app.start) / 1000.0;
    if (!scanned) {
        std::fprintf(stderr, "scan failed: %s\n", scanned.error().message().c_str());
        std::exit(1);
    }
    run.photos = app.records.count;
    run.decodes = app.placeholders;
    run.records = app.records;
    run.skipped = app.skipped;
    run.progress_events = app.progress_events;
    run.first_placeholder_ms = app.first_placeholder_ms;
    run.first_complete_ms = app.first_complete_ms;
    run.p50_ms = percentile(app.analysis, 0.5);
    run.p95_ms = percentile(app.analysis, 0.95);
    return run;
}

// Every JPEG decoded by djpeg into /dev/null, `parallel` processes at a time; photos per second,
// or none when djpeg cannot be run.
std::optional<double> djpeg_rate(const fs::path& root, unsigned parallel) {
    std::vector<fs::path> files;
    std::atomic<bool> cancel{false};
    core::folder_walk(root, cancel, [&](fs::path path) {
        const std::string ext = path.extension().string();
        if (ext == ".jpg" || ext == ".JPG" || ext == ".jpeg") files.push_back(std::move(path));
        return true;
    });
    if (files.empty()) return std::nullopt;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < parallel; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                std::string program = "djpeg", out = "-outfile", null = "/dev/null", file = files[i].string();
                char* argv[] = {program.data(), out.data(), null.data(), file.data(), nullptr};
                pid_t pid = 0;
                if (::posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) != 0) {
                    failed = true;
                    return;
                }
                int status = 0;
                ::waitpid(pid, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    if (failed) return std::nullopt;
    return files.size() / (core::testing::ms_since(start) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    // --json is a flag; the rest goes through the common parser.
    bool json = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string_view(argv[i]) == "--json") {
            json = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const core::testing::BenchArgs args = core::testing::parse_bench_args(static_cast<int>(rest.size()), rest.data(),
                                                                          usage, 1, {"--workers", "--synthetic"});
    if (args.exit_code) return *args.exit_code;
    const unsigned synthetic = args.options.contains("--synthetic")
                                   ? static_cast<unsigned>(std::atoi(args.options.at("--synthetic").c_str()))
                                   : 0;
    std::uint32_t workers = args.options.contains("--workers")
                                ? static_cast<std::uint32_t>(std::atoi(args.options.at("--workers").c_str()))
                                : 0;
    if (args.positional.empty() && synthetic == 0) {
        std::fputs(usage.data(), stderr);
        return 2;
    }

    const fs::path scratch = fs::temp_directory_path() / fmt::format("scan_bench_{}", ::getpid());
    fs::create_directories(scratch);
    fs::path folder = args.positional.empty() ? scratch / "synthetic" : fs::path(args.positional[0]);
    if (synthetic != 0) {
        fs::create_directories(folder);
        if (!write_synthetic(folder, synthetic)) {
            std::fprintf(stderr, "cannot write the synthetic photos into %s\n", folder.c_str());
            return 1;
        }
    }
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.message().c_str());
        return 2;
    }

    // Without models: the runtime is looked for where there is none.
    core::ai::init(scratch / "no-ai");
    const std::optional<std::uint64_t> free_memory = core::platform::available_memory();
    if (workers == 0) workers = marlowen::worker_count(free_memory, core::platform::available_processors());
    const std::uint64_t capacity = marlowen::start_capacity(free_memory, workers);

    const fs::path cache = scratch / "cache";
    const Run cold = scan_once(root, cache, workers);
    const double peak_mb = peak_rss_mb();
    auto files_before = cache_files(cache / "thumbnails");
    const std::uint64_t cold_writes = files_before.size();
    const Run warm = scan_once(root, cache, workers);
    const std::uint64_t warm_writes = files_written(files_before, cache / "thumbnails");

    // A tenth of the photos moved to _Rejected and back, as an undo brings them: same path,
    // same size and time, a new inode change time, so those photos are analysed once more.
    std::vector<fs::path> photos;
    std::atomic<bool> no_cancel{false};
    core::folder_walk(root, no_cancel, [&](fs::path path) {
        photos.push_back(std::move(path));
        return true;
    });
    std::sort(photos.begin(), photos.end());
    const fs::path rejected = root / "_Rejected";
    for (std::size_t i = 0; i < photos.size(); i += 10) {
        const fs::path away = rejected / photos[i].lexically_relative(root);
        fs::create_directories(away.parent_path(), error);
        fs::rename(photos[i], away, error);
        if (!error) fs::rename(away, photos[i], error);
    }
    fs::remove_all(rejected, error);
    files_before = cache_files(cache / "thumbnails");
    const Run reload = scan_once(root, cache, workers);
    const std::uint64_t reload_writes = files_written(files_before, cache / "thumbnails");
    const std::optional<double> djpeg = djpeg_rate(root, workers);

    const double rate = cold.wall_s > 0 ? cold.photos / cold.wall_s : 0;
    fmt::print("scan of {} photos ({} skipped) on {} workers: {:.2f} s\n", cold.photos, cold.skipped, workers,
               cold.wall_s);
    fmt::print("  photos per second           {:9.2f}\n", rate);
    fmt::print("  first placeholder           {:9.1f} ms\n", cold.first_placeholder_ms);
    fmt::print("  first complete record       {:9.1f} ms\n", cold.first_complete_ms);
    fmt::print("  analysis per file p50       {:9.1f} ms  (placeholder to complete record)\n", cold.p50_ms);
    fmt::print("  analysis per file p95       {:9.1f} ms\n", cold.p95_ms);
    fmt::print("  worker time per photo       {:9.1f} ms  (wall × workers / photos)\n",
               cold.photos ? cold.wall_s * 1000 * workers / cold.photos : 0.0);
    fmt::print("  peak resident memory        {:9.0f} MB  (budget capacity {:.0f} MB)\n", peak_mb, capacity / 1e6);
    fmt::print("  progress events             {:9}\n", cold.progress_events);
    fmt::print("  cache files written         {:9}\n", cold_writes);
    const auto again = [&](const char* what, const Run& run, std::uint64_t writes) {
        fmt::print(
            "  {:<27} {:9.2f} s  ({:.1f} % of the cold scan; {} photos decoded, {} cache files written, "
            "records {} the cold scan's)\n",
            what, run.wall_s, cold.wall_s > 0 ? 100 * run.wall_s / cold.wall_s : 0.0, run.decodes, writes,
            run.records == cold.records ? "equal to" : "NOT equal to");
    };
    again("warm rescan", warm, warm_writes);
    again("reload after an undo", reload, reload_writes);
    if (djpeg) {
        fmt::print("  djpeg × {} photos per second {:8.2f}  (scan / djpeg = {:.2f})\n", workers, *djpeg, rate / *djpeg);
    } else {
        fmt::print("  djpeg                       not run (not found, or no JPEG)\n");
    }
    if (json) {
        marlowen::Json out = marlowen::Json::object();
        out["photos"] = cold.photos;
        out["skipped"] = cold.skipped;
        out["workers"] = workers;
        out["wallS"] = cold.wall_s;
        out["photosPerSecond"] = rate;
        out["firstPlaceholderMs"] = cold.first_placeholder_ms;
        out["firstCompleteMs"] = cold.first_complete_ms;
        out["analysisP50Ms"] = cold.p50_ms;
        out["analysisP95Ms"] = cold.p95_ms;
        out["peakRssMb"] = peak_mb;
        out["budgetCapacityBytes"] = capacity;
        out["progressEvents"] = cold.progress_events;
        out["cacheFilesWritten"] = cold_writes;
        out["warmRescanS"] = warm.wall_s;
        out["warmRescanCacheWrites"] = warm_writes;
        out["warmRescanDecodes"] = warm.decodes;
        out["warmRecordsEqual"] = warm.records == cold.records;
        out["reloadAfterUndoS"] = reload.wall_s;
        out["reloadAfterUndoDecodes"] = reload.decodes;
        out["reloadAfterUndoCacheWrites"] = reload_writes;
        out["reloadRecordsEqual"] = reload.records == cold.records;
        out["djpegPhotosPerSecond"] = djpeg ? marlowen::Json(*djpeg) : marlowen::Json(nullptr);
        fmt::print("{}\n", marlowen::json_text(out));
    }
    fs::remove_all(scratch, error);
    return 0;
}
