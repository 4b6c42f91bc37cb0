// The scan of an opened folder: a walk that feeds the paths of its photographs into a bounded
// queue and counts the folder's videos on the way, N analysis workers that analyse them under one
// decode memory budget and send each frame to the page as it is done, and progress throughout.
//
//   ScanInputs inputs{events, root, thumbnails, session, state.series_cache, scan_state.cancel};
//   TaskHandle task = app.blocking().spawn([inputs] { run_scan_task(inputs); });
//
// Reports, as records through `ScanEvents` (the page's events "scan-progress", "scan-frame",
// "scan-skipped", "scan-videos"): progress (phases at once, counts at most every 100 ms), frames
// (the placeholder once a photo is decoded, then its complete record; only the complete record for
// an unchanged photo answered from its kept analysis, see frames/analyze_frame), skipped files
// (a file that could not be analysed; journalled once as skipped), videos (the count of the videos
// below the root, down to the walk's depth and outside the result folders, once the walk has
// ended; only when there are some).
//
// Cancellation reaches a scan only through the shared `cancel` flag, which the opening of another
// folder and `cancel_scan` raise: the walk stops at its next entry, every worker finishes the
// file it holds and then stops, and paths still queued are dropped. From the moment the flag is
// raised the scan sends no frame, skipped, video or count events (its in-flight files would
// otherwise reach the next folder's list); the phase events still go out, ending with "cancelled".
#pragma once

#include "frames/frame_record.hpp"
#include "open_session.hpp"
#include "scan/progress.hpp"
#include "shoot_caches.hpp"
#include "tasks.hpp"

#include "vt_photo_core/base/error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace marlowen {

using vt_photo_core::Result;

// A file the scan could not analyse, and why.
struct SkippedFile {
    std::filesystem::path path;
    std::string error;
};

// Where a scan's reports go; each is called from the scan's threads.
struct ScanEvents {
    ProgressSink progress;
    std::function<void(const FrameDto& frame)> frame;
    std::function<void(const SkippedFile& skipped)> skipped;
    std::function<void(std::uint64_t count)> videos;
};

struct ScanInputs {
    ScanEvents events;
    std::filesystem::path root;        // the canonical root
    std::filesystem::path thumbnails;  // `thumbnails` in the application's cache folder (left out of the walk)
    std::shared_ptr<SharedSession> session;
    std::shared_ptr<SeriesCache> series;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint32_t workers = 0;            // 0: from free memory and processors
    std::shared_ptr<ShootViews> views{};  // where the frames' face crops are noted; none: not noted
    // Where the reports go out and the cache note is kept, shared with the preview and histogram
    // commands, which may raise the note after the scan has ended; started over by the scan. None:
    // the scan's own.
    std::shared_ptr<ScanReports> reports{};
};

// Runs the scan to its end. Fails only with "ai::init не был вызван", before any thread or event,
// or with "failed to spawn thread" when a scan thread could not be started (no final phase then).
Result<void> scan_folder(const ScanInputs& inputs);

// The body handed to the blocking pool: the scan with automatic workers; a failure is logged.
void run_scan_task(ScanInputs inputs);

}  // namespace marlowen
