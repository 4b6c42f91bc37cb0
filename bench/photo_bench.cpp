// The photo pipeline end to end, and our diagnostic for it: walks folders for photographs, decodes
// each, writes its 320-pixel preview into a temporary cache, analyses it (score, band, reasons,
// verdict) and prints the figures.
//
//   build/release/bench/photo_bench FOLDER_OR_FILES... [--threads N] [--json] [--models DIR]
//   build/release/bench/photo_bench --synthetic 8 --threads 1
//
//   --threads N    worker threads over one shared queue (default: the number of processors)
//   --json         one JSON line per photo and per failure, then the summary
//   --models DIR   each worker builds a face engine from DIR (library and models/ as the
//                  application finds them); without it the photos are analysed without faces
//   --synthetic N  also writes N 24-megapixel baseline JPEGs (quality 90) into a temporary
//                  folder and analyses them; with --synthetic-dir DIR they are written there
//                  instead (files already there are kept) and left for the next run
//   --frames       runs the application's per-frame path instead (file key, decode, thumbnail,
//                  placeholder, analysis, series cache, crops, stored decision, record) over the
//                  photos of ONE folder, with a session of its own; prints ms per frame
//   --images       times the image commands' bodies on the first photo given (or the first
//                  synthetic one): preview, histogram and focus peaking, cold and cached
//
// The summary gives photos, failures, photos per second, the median decode, preview and analysis
// times, the ratio (decode + analysis) / decode over all photos, the processor time per photo and
// the peak resident memory.
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/analysis/folder_walk.hpp"
#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/image/encode.hpp"
#include "vt_photo_core/platform/memory.hpp"
#include "vt_photo_core/scoring/fusion.hpp"

#include "scan/path_pipeline.hpp"

#if VT_BENCH_APP
#include "bench_timing.hpp"
#include "command_handlers.hpp"
#include "frames/analyze_frame.hpp"
#include "frames/cache_names.hpp"
#include "frames/cache_writes.hpp"
#include "frames/focus_peak.hpp"
#include "frames/images.hpp"
#include "photo_fixtures.hpp"
#include "vt_photo_core/journal/session.hpp"
#endif

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace vt_photo_core;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The benchmark's threads run at normal priority, with nothing caught.
constexpr auto start_thread = [](auto body) { return std::thread(std::move(body)); };

// The scan's pipeline of paths over the inputs (a folder: its photographs; a file: itself), with
// `threads` workers that keep their pixel blocks as the scan's workers do and each run
// work(queue, engine): engine is the worker's own face engine, or null without a runtime. False,
// said on stderr, when the threads cannot start.
template <typename Work>
bool run_pipeline(const std::vector<fs::path>& inputs, unsigned threads, const Result<ai::Runtime>* runtime,
                  const Work& work) {
    const auto worker = [&](const marlowen::PathQueue::Receiver& queue) {
        platform::KeptPixelBlocks kept_pixels;
        std::optional<FaceEngine> engine;
        if (runtime) engine = FaceEngine::create(*runtime);
        work(queue, engine ? &*engine : nullptr);
    };
    std::atomic<bool> cancel{false};
    const auto walk = [&](marlowen::PathQueue& queue) {
        for (const fs::path& input : inputs) {
            std::error_code type_ec;
            if (fs::is_directory(fs::status(input, type_ec)))
                folder_walk(input, cancel, [&](fs::path p) { return queue.send(std::move(p)); });
            else if (!queue.send(input))
                return;
        }
    };
    if (!marlowen::run_path_pipeline(marlowen::scan_queue_capacity, threads, start_thread, walk, worker)) {
        std::fputs("cannot start the worker threads\n", stderr);
        return false;
    }
    return true;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Timing {
    double decode_ms = 0;
    double preview_ms = 0;
    double analysis_ms = 0;
};

struct Results {
    std::mutex mutex;
    std::vector<Timing> photos;
    std::size_t failures = 0;
};

// The modification time in Unix milliseconds; 0 when it cannot be read.
std::uint64_t mtime_ms(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    const std::int64_t ms = std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

nlohmann::ordered_json optional_json(const auto& value) {
    if (value) return nlohmann::ordered_json(*value);
    return nullptr;
}

nlohmann::ordered_json photo_line(const fs::path& path, const Timing& t, const PhotoAnalysis& a) {
    const FinalScore score = final_score(a.signals);
    const std::vector<FusedFrame> fused = fuse_group(std::span(&a.signals, 1));
    const Verdict verdict = a.measures.not_photograph   ? Verdict::maybe
                            : score.band == Band::green ? Verdict::keep
                            : score.band == Band::amber ? Verdict::maybe
                                                        : Verdict::reject;
    nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
    if (!fused.empty())
        for (const Reason r : fused.front().reasons) reasons.push_back(reason_text(r));
    nlohmann::ordered_json exif = nullptr;
    if (const auto& e = a.measures.exif) {
        exif = {{"fNumber", optional_json(e->f_number)},
                {"gpsLat", optional_json(e->gps_lat)},
                {"gpsLon", optional_json(e->gps_lon)},
                {"make", optional_json(e->make)},
                {"model", optional_json(e->model)},
                {"dateTaken", optional_json(e->date_taken)},
                {"exposureTime", optional_json(e->exposure_time)},
                {"focalLength", optional_json(e->focal_length)},
                {"iso", optional_json(e->iso)}};
    }
    return {
        {"path", to_valid_utf8(path_text(path))},
        {"decodeMs", t.decode_ms},
        {"previewMs", t.preview_ms},
        {"analysisMs", t.analysis_ms},
        {"width", a.measures.width},
        {"height", a.measures.height},
        {"score", score.score},
        {"band", band_text(score.band)},
        {"reasons", reasons},
        {"verdict", verdict_text(verdict)},
        {"notPhotograph", a.measures.not_photograph},
        {"subjectSource", subject_source_text(a.subject_source)},
        {"faces", a.faces.faces.size()},
        {"phash", phash_to_hex(a.phash)},
        {"takenMs", optional_json(a.measures.taken_ms)},
        {"exposureBiasEv", optional_json(a.measures.exposure_bias_ev)},
        {"exif", exif},
    };
}

bool write_synthetic(const fs::path& dir, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        std::error_code ec;
        if (fs::exists(dir / fmt::format("synthetic_{:03}.jpg", i), ec)) continue;
        const Result<std::string> jpeg = encode_jpeg(testing::synthetic_frame(i), 90);
        if (!jpeg) return false;
        std::ofstream file(dir / fmt::format("synthetic_{:03}.jpg", i), std::ios::binary);
        file.write(jpeg->data(), static_cast<std::streamsize>(jpeg->size()));
        if (!file) return false;
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void usage() {
    std::fputs(
        "usage: photo_bench FOLDER_OR_FILES... [--threads N] [--json] [--models DIR] [--synthetic N [--synthetic-dir "
        "DIR]]"
        " [--frames | --images]\n",
        stderr);
}

#if VT_BENCH_APP
// The application's per-frame path over the photos of one folder: every worker calls
// analyze_frame as the scan does. Prints the median time to the placeholder (key, decode and
// thumbnail) and the median and mean time per complete frame.
int run_frames(const fs::path& folder, const fs::path& cache, unsigned threads, const Result<ai::Runtime>* runtime) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        std::fprintf(stderr, "--frames needs one folder: %s\n", ec.message().c_str());
        return 2;
    }
    Result<Session> session = Session::open_in(root, cache / "sessions");
    if (!session) {
        std::fprintf(stderr, "no session: %s\n", session.error().message().c_str());
        return 1;
    }
    auto shared = std::make_shared<marlowen::SharedSession>(std::move(*session));
    marlowen::SeriesCache series;
    std::mutex out;
    std::vector<double> to_placeholder, per_frame;
    std::size_t failures = 0;
    const auto worker = [&](const marlowen::PathQueue::Receiver& queue, FaceEngine* engine) {
        std::optional<ai::Aesthetics> aesthetics;
        if (runtime) aesthetics = ai::Aesthetics::create(*runtime);
        Clock::time_point start;
        double placeholder_ms = 0;
        marlowen::FrameWorker frames{root,
                                     cache / "thumbnails",
                                     engine,
                                     aesthetics ? &*aesthetics : nullptr,
                                     shared,
                                     series,
                                     [&](const marlowen::FrameDto& shown) {
                                         placeholder_ms = ms_between(start, Clock::now());
                                         (void)marlowen::json_text(marlowen::frame_json(shown));
                                     },
                                     std::nullopt};
        while (std::optional<fs::path> path = queue.receive()) {
            start = Clock::now();
            Result<marlowen::FrameDto> frame = marlowen::analyze_frame(frames, *path);
            const std::string text = frame ? marlowen::json_text(marlowen::frame_json(*frame)) : std::string();
            const double total = ms_between(start, Clock::now());
            std::lock_guard lock(out);
            if (!frame) {
                ++failures;
                continue;
            }
            to_placeholder.push_back(placeholder_ms);
            per_frame.push_back(total);
        }
    };
    const auto start = Clock::now();
    if (!run_pipeline({root}, threads, runtime, worker)) return 1;
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    double sum = 0;
    for (const double ms : per_frame) sum += ms;
    fmt::print("frames {}, failures {}, threads {}, {:.2f} s\n", per_frame.size(), failures, threads, wall_s);
    fmt::print("  median to placeholder     {:8.1f} ms\n", median(to_placeholder));
    fmt::print("  median per frame          {:8.1f} ms\n", median(per_frame));
    fmt::print("  mean per frame            {:8.1f} ms\n", per_frame.empty() ? 0.0 : sum / per_frame.size());
    fmt::print("  frames per second         {:8.2f}\n", wall_s > 0 ? per_frame.size() / wall_s : 0.0);
    return 0;
}

// The image commands' bodies on one photo: the first call on an empty cache, then the mean of
// repeated calls answered from the cache. The decode of the photo alone is the yardstick.
int run_images(const fs::path& photo, const fs::path& cache) {
    namespace timing = vt_photo_core::testing;
    const fs::path thumbnails = cache / "thumbnails";
    const fs::path peak = cache / "peak";
    auto start = Clock::now();
    const Result<DecodedPhoto> decoded = decode_photo(photo);
    const double decode_ms = ms_between(start, Clock::now());
    if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
        return 1;
    }
    const marlowen::CacheFolder thumbnails_folder{thumbnails};
    start = Clock::now();
    const Result<std::string> preview = marlowen::build_preview(thumbnails_folder, photo);
    const double preview_cold = ms_between(start, Clock::now());
    if (!preview) {
        std::fprintf(stderr, "%s\n", preview.error().message().c_str());
        return 1;
    }
    start = Clock::now();
    const Result<marlowen::Histogram> histogram = marlowen::build_histogram(thumbnails_folder, photo);
    const double histogram_cold = ms_between(start, Clock::now());
    start = Clock::now();
    const Result<std::string> overlay = marlowen::build_focus_peak(peak, *preview, 0.35f);
    const double peak_cold = ms_between(start, Clock::now());
    if (!histogram || !overlay) {
        std::fprintf(stderr, "histogram or focus peaking failed\n");
        return 1;
    }
    constexpr int rounds = 200;
    const double preview_cached =
        timing::mean_ms(rounds, [&] { (void)marlowen::build_preview(thumbnails_folder, photo); });
    const double histogram_cached =
        timing::mean_ms(rounds, [&] { (void)marlowen::build_histogram(thumbnails_folder, photo); });
    const double peak_cached =
        timing::mean_ms(rounds, [&] { (void)marlowen::build_focus_peak(peak, *preview, 0.35f); });
    fmt::print("{} ({} x {})\n", path_text(photo), decoded->image.width, decoded->image.height);
    fmt::print("  decode alone              {:10.3f} ms\n", decode_ms);
    fmt::print("  preview      cold {:10.3f} ms   cached {:8.3f} ms\n", preview_cold, preview_cached);
    fmt::print("  histogram    cold {:10.3f} ms   cached {:8.3f} ms (the 320-pixel thumbnail decoded and counted)\n",
               histogram_cold, histogram_cached);
    fmt::print("  focus_peak   cold {:10.3f} ms   cached {:8.3f} ms (on the 1600-pixel preview)\n", peak_cold,
               peak_cached);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool json = false;
    std::optional<fs::path> models;
    unsigned synthetic = 0;
    std::optional<fs::path> synthetic_dir;
    bool frames = false;
    bool images = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--frames") {
            frames = true;
        } else if (arg == "--images") {
            images = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            const int n = std::atoi(argv[++i]);
            if (n < 1) {
                usage();
                return 2;
            }
            threads = static_cast<unsigned>(n);
        } else if (arg == "--synthetic" && i + 1 < argc) {
            synthetic = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
        } else if (arg == "--synthetic-dir" && i + 1 < argc) {
            synthetic_dir = argv[++i];
        } else if (arg == "--models" && i + 1 < argc) {
            models = argv[++i];
        } else if (arg == "--help" || arg == "-h" || arg.starts_with("--")) {
            usage();
            return arg.starts_with("--h") || arg == "-h" ? 0 : 2;
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    if (inputs.empty() && synthetic == 0) {
        usage();
        return 2;
    }

    const Result<ai::Runtime>* runtime = nullptr;
    if (models) {
#ifdef VT_ORT_LIBRARY
        if (std::getenv("ORT_DYLIB_PATH") == nullptr && fs::exists(VT_ORT_LIBRARY))
            ::setenv("ORT_DYLIB_PATH", VT_ORT_LIBRARY, 0);
#endif
        runtime = &ai::init(*models);
        if (!*runtime) std::fprintf(stderr, "no face models: %s\n", runtime->error().message().c_str());
    }

    std::error_code ec;
    const fs::path cache = fs::temp_directory_path(ec) / fmt::format("photo_bench_{}", ::getpid());
    fs::create_directories(cache, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make the preview cache %s: %s\n", cache.c_str(), ec.message().c_str());
        return 1;
    }

    if (synthetic != 0) {
        const fs::path dir = synthetic_dir ? *synthetic_dir : cache / "synthetic";
        fs::create_directories(dir, ec);
        if (ec || !write_synthetic(dir, synthetic)) {
            std::fprintf(stderr, "cannot write the synthetic photos into %s\n", dir.c_str());
            fs::remove_all(cache, ec);
            return 1;
        }
        inputs.push_back(dir);
    }

    if (frames || images) {
#if VT_BENCH_APP
        fs::path first = inputs.front();
        if (images && fs::is_directory(first, ec)) first = first / "synthetic_000.jpg";
        const int status = images ? run_images(first, cache) : run_frames(inputs.front(), cache, threads, runtime);
        fs::remove_all(cache, ec);
        return status;
#else
        std::fputs("--frames and --images need the application's library (build with the application)\n", stderr);
        fs::remove_all(cache, ec);
        return 2;
#endif
    }

    Results results;
    std::mutex out;

    const auto worker = [&](const marlowen::PathQueue::Receiver& queue, FaceEngine* engine) {
        while (std::optional<fs::path> path = queue.receive()) {
            Timing t;
            const auto t0 = Clock::now();
            Result<DecodedPhoto> photo = decode_photo(*path);
            const auto t1 = Clock::now();
            if (!photo) {
                std::lock_guard lock(out);
                ++results.failures;
                if (json) {
                    const nlohmann::ordered_json line = {{"path", to_valid_utf8(path_text(*path))},
                                                         {"error", to_valid_utf8(photo.error().message())}};
                    std::puts(line.dump().c_str());
                }
                continue;
            }
            std::optional<std::string> preview_error;
#if VT_BENCH_APP
            // The scan's own thumbnail road (without the application's library, none is written).
            const Result<marlowen::CachePicture> preview =
                marlowen::cache_picture({cache}, *path, mtime_ms(*path), marlowen::thumbnail_side, &photo->image);
            if (!preview) preview_error = preview.error().message();
#endif
            const auto t2 = Clock::now();
            const PhotoAnalysis analysis = analyze_photo(*path, std::move(*photo), engine);
            const auto t3 = Clock::now();
            t.decode_ms = ms_between(t0, t1);
            t.preview_ms = ms_between(t1, t2);
            t.analysis_ms = ms_between(t2, t3);
            std::lock_guard lock(out);
            results.photos.push_back(t);
            if (json) {
                nlohmann::ordered_json line = photo_line(*path, t, analysis);
                if (preview_error) line["previewError"] = to_valid_utf8(*preview_error);
                std::puts(line.dump().c_str());
            }
        }
    };

    const auto start = Clock::now();
    if (!run_pipeline(inputs, threads, runtime, worker)) {
        fs::remove_all(cache, ec);
        return 1;
    }
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(cache, ec);

    std::vector<double> decode, preview, analysis;
    double decode_sum = 0, analysis_sum = 0;
    for (const Timing& t : results.photos) {
        decode.push_back(t.decode_ms);
        preview.push_back(t.preview_ms);
        analysis.push_back(t.analysis_ms);
        decode_sum += t.decode_ms;
        analysis_sum += t.analysis_ms;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The decoder helpers (RAW and HEIF) have ended with their workers; their time counts too.
    rusage helpers{};
    ::getrusage(RUSAGE_CHILDREN, &helpers);
    const std::size_t photos = results.photos.size();
    const double per_second = wall_s > 0 ? static_cast<double>(photos) / wall_s : 0;
    const double ratio = decode_sum > 0 ? (decode_sum + analysis_sum) / decode_sum : 0;
    const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Processor time of the whole run per photo: stays flat with more threads unless the workers
    // wait on each other, whatever else the machine runs.
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    const double cpu_s =
        seconds(usage.ru_utime) + seconds(usage.ru_stime) + seconds(helpers.ru_utime) + seconds(helpers.ru_stime);
    const double cpu_ms = photos == 0 ? 0 : 1000 * cpu_s / static_cast<double>(photos);
    if (json) {
        const nlohmann::ordered_json summary = {{"summary",
                                                 {{"photos", photos},
                                                  {"failures", results.failures},
                                                  {"threads", threads},
                                                  {"seconds", wall_s},
                                                  {"photosPerSecond", per_second},
                                                  {"medianDecodeMs", median(decode)},
                                                  {"medianPreviewMs", median(preview)},
                                                  {"medianAnalysisMs", median(analysis)},
                                                  {"ratio", ratio},
                                                  {"cpuMsPerPhoto", cpu_ms},
                                                  {"peakRssMiB", peak_mib}}}};
        std::puts(summary.dump().c_str());
    } else {
        fmt::print("photos {}, failures {}, threads {}, {:.2f} s\n", photos, results.failures, threads, wall_s);
        fmt::print("  photos per second         {:8.2f}\n", per_second);
        fmt::print("  median decode             {:8.1f} ms\n", median(decode));
        fmt::print("  median preview            {:8.1f} ms\n", median(preview));
        fmt::print("  median analysis           {:8.1f} ms\n", median(analysis));
        fmt::print("  (decode + analysis) / decode {:5.2f}\n", ratio);
        fmt::print("  processor time per photo  {:8.1f} ms\n", cpu_ms);
        fmt::print("  peak resident memory      {:8.0f} MiB\n", peak_mib);
    }
    return 0;
}
