// The scan of an opened folder: a walk that feeds the paths of its photographs into a bounded
// queue and counts the folder's videos on the way, N analysis workers that analyse them under one
// decode memory budget and send each frame to the page as it is done, and progress throughout.
//
//   ScanInputs inputs{app, root, thumbnails, session, state.series_cache, scan_state.cancel};
//   TaskHandle task = app.blocking().spawn([inputs] { run_scan_task(inputs); });
//
// Events: "scan-progress" (phases at once, counts at most every 100 ms), "scan-frame" (the
// placeholder once a photo is decoded, then its complete record; only the complete record for an
// unchanged photo answered from its kept analysis, see frames/analyze_frame), "scan-skipped" (a
// file that could not be analysed; journalled once as skipped), "scan-videos" (the count of the
// videos below the root, down to the walk's depth and outside the result folders, once the walk
// has ended; only when there are some).
//
// Cancellation reaches a scan only through the shared `cancel` flag, which the opening of another
// folder and `cancel_scan` raise: the walk stops at its next entry, every worker finishes the
// file it holds and then stops, and paths still queued are dropped. From the moment the flag is
// raised the scan sends no frame, skipped, video or count events (its in-flight files would
// otherwise reach the next folder's list); the phase events still go out, ending with "cancelled".
#pragma once

#include "app.hpp"
#include "scan/shared_session.hpp"

#include "vt_photo_core/base/error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace marlowen {

using vt_photo_core::Result;

inline constexpr std::size_t scan_queue_capacity = 256;

struct ScanInputs {
    AppHandle& app;
    std::filesystem::path root;        // the canonical root
    std::filesystem::path thumbnails;  // the cache folder `thumbnails`
    std::shared_ptr<SharedSession> session;
    std::shared_ptr<SeriesCache> series;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint32_t workers = 0;  // 0: from free memory and processors
    std::shared_ptr<ShootViews> views{};  // where the frames' face crops are noted; none: not noted
};

// Runs the scan to its end. Fails only with "ai::init не был вызван", before any thread or event,
// or with "failed to spawn thread" when a scan thread could not be started (no final phase then).
Result<void> scan_folder(const ScanInputs& inputs);

// The body handed to the blocking pool: the scan with automatic workers; a failure is logged.
void run_scan_task(ScanInputs inputs);

}  // namespace marlowen
