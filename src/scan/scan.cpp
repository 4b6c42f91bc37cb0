#include "scan/scan.hpp"

#include "frames/analysis_cache.hpp"
#include "frames/analyze_frame.hpp"
#include "frames/cache_names.hpp"
#include "open_session.hpp"
#include "scan/memory_budget.hpp"
#include "scan/path_pipeline.hpp"
#include "scan/progress.hpp"

#include "vt_photo_core/ai/aesthetics.hpp"
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/analysis/folder_walk.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/fileops/trash.hpp"
#include "vt_photo_core/platform/memory.hpp"
#include "vt_photo_core/platform/processors.hpp"
#include "vt_photo_core/platform/sys.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
namespace ai = vt_photo_core::ai;
namespace log = vt_photo_core::log;
namespace platform = vt_photo_core::platform;

constexpr std::string_view scan_log_target = "marlowen_lib::scan";

constexpr std::array<std::string_view, 20> video_extensions = {"ts",  "mp4",  "mov",  "avi",  "mkv",  "m4v", "wmv",
                                                               "flv", "mpg",  "3gp",  "3g2",  "mts",  "m2t", "mxf",
                                                               "r3d", "webm", "mpeg", "m2ts", "insv", "braw"};

bool is_video(const std::filesystem::path& path) {
    const std::optional<std::string> extension = core::photo_extension(path);
    if (!extension) return false;
    for (const std::string_view video : video_extensions) {
        if (*extension == video) return true;
    }
    return false;
}

// What every thread of one scan shares.
struct Scan {
    const ScanInputs& inputs;
    const Result<ai::Runtime>& runtime;
    ScanProgress& progress;
    MemoryBudget& budget;
    std::uint32_t workers;
    std::atomic<bool> thread_failed{false};
    // Raised by the walk when it meets a file that only the decoder helper decodes (RAW, HEIF).
    std::atomic<bool> helper_needed{false};

    bool cancelled() const { return inputs.cancel->load(); }

    // Frames and skipped files: only while the scan has not been cancelled.
    void send_frame(const FrameDto& frame) const {
        if (!cancelled()) inputs.events.frame(frame);
    }

    // Told each cache write that failed: the frame goes on without it.
    std::function<void(const std::string& error)> cache_refused{};
};

// A folder as the walk names the paths below it (links resolved), or as named when it cannot be.
std::filesystem::path as_walked(const std::filesystem::path& named) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(named, error);
    return error ? named : resolved;
}

// The folders of the shoot whose photos are no frames, besides `_Rejected` and `_Selected`:
// - the application's own cache, which a shoot opened high up (the home folder) holds: its
//   thumbnails, previews and overlays scanned, each opening would add thumbnails of the thumbnails;
// - the Trash folders inside the shoot (a card opened at its top holds its `.Trash-UID`, a home
//   folder its own Trash): the photos sent there are gone from the shoot. A shoot opened inside a
//   Trash folder is walked as any other.
std::vector<std::filesystem::path> folders_left_out(const ScanInputs& inputs, const std::filesystem::path& cache) {
    std::vector<std::filesystem::path> left_out{cache};
    for (const std::filesystem::path& named : core::fileops::trash_folders_near(inputs.root)) {
        std::filesystem::path trash = as_walked(named);
        if (core::shoot::path_below_root(inputs.root, trash)) left_out.push_back(std::move(trash));
    }
    return left_out;
}

// The walk: every photo goes into the queue, and the same pass counts the videos, which are sent
// once the whole tree has been walked (never for a walk cut short).
void collect_files(Scan& scan, PathQueue& queue) {
    const ScanInputs& inputs = scan.inputs;
    const std::filesystem::path cache = as_walked(inputs.thumbnails.parent_path());
    const std::vector<std::filesystem::path> folders = folders_left_out(inputs, cache);
    const auto left_out = [&](const std::filesystem::path& path) {
        return core::fileops::is_in_result_folder(inputs.root, path) ||
               std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
                   return core::shoot::path_below_root(folder, path).has_value();
               });
    };
    std::uint64_t videos = 0;
    bool cut_short = false;
    core::folder_walk(
        inputs.root, *inputs.cancel,
        [&](std::filesystem::path path) {
            if (left_out(path)) return !scan.cancelled();
            scan.progress.total.fetch_add(1);
            scan.progress.tick();
            if (core::raw_or_heif(path) != core::PhotoClass::Other) scan.helper_needed.store(true);
            if (!queue.send(std::move(path))) {
                cut_short = true;
                return false;
            }
            return !scan.cancelled();
        },
        [&](const std::filesystem::path& path) {
            if (is_video(path) && !left_out(path)) ++videos;
        });
    queue.close();
    scan.progress.mark_collected();
    scan.progress.emit();
    if (videos != 0 && !cut_short && !scan.cancelled()) inputs.events.videos(videos);
    // Leftovers of writers that were killed, while the workers analyse.
    for (const std::filesystem::path& folder : {inputs.thumbnails, cache / peak_folder_name}) {
        (void)sweep_cache_temporaries(folder, platform::now_unix_ms());
    }
}

void skip_file(Scan& scan, const std::filesystem::path& path, const std::string& reason) {
    {
        HeldSession held(scan.inputs.session);
        // A journal that cannot take the line does not stop the scan: the file is still reported.
        (void)held.session().log_skipped(path, reason);
    }
    if (!scan.cancelled()) scan.inputs.events.skipped(SkippedFile{path, reason});
}

// One photo's analysis under the decode budget. A photo too large for the memory left, or one
// whose analysis throws anything else, is that file's failure like an unreadable one: the worker
// goes on with the next file, and the memory of the failed attempt is given back as it unwinds.
Result<FrameDto> analyze_within_budget(Scan& scan, FrameWorker& worker, const std::filesystem::path& path) {
    try {
        BudgetPermit permit = scan.budget.acquire(estimate_decode_bytes(path));
        return analyze_frame(worker, path);
    } catch (const std::bad_alloc&) {
        return core::make_error("{}: не хватило памяти, чтобы прочитать и разобрать снимок", core::path_text(path));
    } catch (const std::exception& error) {
        return core::make_error("{}: сбой при разборе снимка: {}", core::path_text(path), error.what());
    } catch (...) {
        return core::make_error("{}: сбой при разборе снимка", core::path_text(path));
    }
}

void analysis_worker(Scan& scan, PathQueue::Receiver receiver) {
    const ScanInputs& inputs = scan.inputs;
    // This worker's decoder helper starts once the walk has met a RAW or HEIF file, and loads its
    // libraries while the worker loads its models or decodes the files in front of that one. A
    // shoot without such files starts none. It is the one the worker's decodes use; one that cannot
    // start is started again, and reported, by the first file that needs it.
    bool helper_started = false;
    const auto start_helper_once_needed = [&] {
        if (helper_started || !scan.helper_needed.load()) return;
        helper_started = true;
        (void)core::decoder_helper::start_for_this_thread();
    };
    // Photo after photo decodes into the pages of the one before, no fresh mapping each time.
    platform::KeptPixelBlocks kept_pixels;
    // Each worker loads its own models; engines are never shared between threads.
    std::optional<core::FaceEngine> faces = core::FaceEngine::create(scan.runtime);
    start_helper_once_needed();
    std::optional<ai::Aesthetics> aesthetics = ai::Aesthetics::create(scan.runtime);
    FrameWorker worker{inputs.root,
                       inputs.thumbnails,
                       faces ? &*faces : nullptr,
                       aesthetics ? &*aesthetics : nullptr,
                       inputs.session,
                       *inputs.series,
                       [&scan](const FrameDto& shown) { scan.send_frame(shown); },
                       analysis_setup(scan.runtime, faces ? &*faces : nullptr, aesthetics ? &*aesthetics : nullptr)};
    worker.cache_refused = scan.cache_refused;
    for (;;) {
        if (scan.cancelled()) break;
        std::optional<std::filesystem::path> path = receiver.receive();
        if (!path) break;
        start_helper_once_needed();
        Result<FrameDto> frame = analyze_within_budget(scan, worker, *path);
        if (frame) {
            if (inputs.views) {
                for (const FaceDto& face : frame->faces) {
                    if (face.crop) inputs.views->add(*face.crop);
                }
            }
            scan.send_frame(*frame);
        } else {
            skip_file(scan, *path, frame.error().message());
        }
        const std::uint64_t done = scan.progress.done.fetch_add(1) + 1;
        if (done % resize_interval == 0) {
            scan.budget.set_capacity(resize_capacity(platform::available_memory(), scan.workers));
        }
        scan.progress.tick();
    }
}

// Runs a scan thread's body below the window's priority (the photographer culls while the scan
// runs); an unexpected failure is logged and marks the scan as failed.
template <class Body>
std::thread start_thread(Scan& scan, Body body) {
    return std::thread([&scan, body = std::move(body)]() mutable {
        platform::yield_to_interactive_work();
        try {
            body();
        } catch (const std::exception& error) {
            scan.thread_failed.store(true);
            log::error(scan_log_target, "поток скана упал: {}", error.what());
        }
    });
}

}  // namespace

Result<void> scan_folder(const ScanInputs& inputs) {
    const Result<ai::Runtime>* runtime = ai::runtime();
    if (runtime == nullptr) return vt_photo_core::make_error("ai::init не был вызван");
    std::optional<std::string> ai_note;
    if (!*runtime) ai_note = runtime->error().message();

    const std::optional<std::uint64_t> free_memory = platform::available_memory();
    const std::uint32_t workers =
        inputs.workers != 0 ? inputs.workers : worker_count(free_memory, platform::available_processors());

    const std::shared_ptr<ScanReports> reports = inputs.reports ? inputs.reports : std::make_shared<ScanReports>();
    ScanProgress progress(reports, inputs.events.progress, inputs.cancel, std::move(ai_note));
    progress.emit("collecting");
    auto budget = std::make_shared<MemoryBudget>(start_capacity(free_memory, workers));

    Scan scan{inputs, *runtime, progress, *budget, workers};
    scan.cache_refused = cache_refusal_reporter(reports, core::path_text(inputs.thumbnails.parent_path()));
    const bool spawned = run_path_pipeline(
        scan_queue_capacity, workers, [&scan](auto body) { return start_thread(scan, std::move(body)); },
        [&scan](PathQueue& queue) { collect_files(scan, queue); },
        [&scan](PathQueue::Receiver receiver) { analysis_worker(scan, std::move(receiver)); });

    // A scan whose threads could not all run sends no final phase: its counts would not be true.
    const bool failed = !spawned || scan.thread_failed.load();
    if (!failed) progress.emit(inputs.cancel->load() ? "cancelled" : "done");
    if (!spawned) return vt_photo_core::make_error("failed to spawn thread");
    if (failed) return vt_photo_core::make_error("поток скана упал");
    return {};
}

void run_scan_task(ScanInputs inputs) {
    inputs.workers = 0;
    if (Result<void> scanned = scan_folder(inputs); !scanned) {
        log::error(scan_log_target, "скан упал: {}", scanned.error().message());
    }
}

}  // namespace marlowen
