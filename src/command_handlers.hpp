// The handlers of the commands, for the router's table. Each takes its arguments in the order of
// the command table, so that the first argument that cannot be taken is the one reported.
#pragma once

#include "args.hpp"
#include "command_context.hpp"
#include "frames/frame_record.hpp"
#include "frames/images.hpp"
#include "scan/scan.hpp"

#include "vt_photo_core/fileops/recycle.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

// The JSON that the page reads, written by the command files; also for tests and benchmarks.

// {"r", "g", "b", "luma"}: four lists of 256 numbers (frame_commands.cpp).
Json histogram_json(const Histogram& histogram);
// The frame record as "scan-frame" carries it: every key in the declared order, null for what is
// absent (never an omitted key), 32-bit floats in their shortest round-trip form and non-finite
// values as null (scan_commands.cpp).
Json frame_json(const FrameDto& frame);
// {"phase", "done", "total", "etaMs", "aiReady", "aiNote", "cacheNote"} (scan_commands.cpp).
Json scan_progress_json(const ProgressReport& report);
// A scan's reports sent to the page as "scan-progress", "scan-frame", "scan-skipped" and
// "scan-videos" (scan_commands.cpp). The handle must outlive the scan.
ScanEvents page_scan_events(AppHandle& app);
// A Trash blocker as the page reads it (finishing_commands.cpp): null when the batch may go, else
// {"kind"}, with "needBytes" and "freeBytes" (exact bytes) for "tooBig".
Json recycle_blocker_json(const std::optional<vt_photo_core::fileops::RecycleBlocker>& blocker);

// The first argument after the program that names an existing directory, else the value of
// YQM_OPEN_FOLDER (`open_folder_variable`, none when unset) when it names one; texts answered
// unchanged. Texts that are not valid UTF-8 are passed over (scan_commands.cpp).
std::optional<std::string> startup_folder(const std::vector<std::string>& arguments,
                                          const std::optional<std::string>& open_folder_variable);
// The folder named at start for this process: its arguments, then YQM_OPEN_FOLDER.
std::optional<std::string> startup_folder(const Context& context);
// At set-up: opens the folder named at start at once, after `before` (what the scan needs ready),
// on the blocking pool, its events held until the page's `open_folder` of it takes the opening
// (`EarlyOpening`); nothing when no folder is named (scan_commands.cpp).
void open_startup_folder_early(Context& context, std::function<void()> before = {});

// {"ready", "note", "runtime", "degraded"} from the process's AI runtime (status_commands.cpp).
Json ai_status();

}  // namespace marlowen

namespace marlowen::handlers {

// Status (status_commands.cpp).
Result<Json> ai_status_command(const Args& args, Context& context);

// Scan (scan_commands.cpp).
Result<Json> open_folder(const Args& args, Context& context);
Result<Json> startup_folder_command(const Args& args, Context& context);
Result<Json> cancel_scan(const Args& args, Context& context);

// Decisions (decision_commands.cpp).
Result<Json> set_verdict(const Args& args, Context& context);
Result<Json> set_verdicts(const Args& args, Context& context);
Result<Json> set_rating(const Args& args, Context& context);
Result<Json> set_ratings(const Args& args, Context& context);
Result<Json> set_labels(const Args& args, Context& context);
Result<Json> counts(const Args& args, Context& context);
Result<Json> undo(const Args& args, Context& context);
Result<Json> undo_many(const Args& args, Context& context);
Result<Json> redo(const Args& args, Context& context);

// Series (series_commands.cpp).
Result<Json> group_series(const Args& args, Context& context);

// Finishing (finishing_commands.cpp).
Result<Json> move_to_rejected(const Args& args, Context& context);
Result<Json> restore_rejected(const Args& args, Context& context);
Result<Json> rejected_stats(const Args& args, Context& context);
Result<Json> restore_unrecorded(const Args& args, Context& context);
Result<Json> recycle_preflight(const Args& args, Context& context);
Result<Json> recycle(const Args& args, Context& context);
Result<Json> copy_to_selected(const Args& args, Context& context);
Result<Json> write_xmp(const Args& args, Context& context);

// Frames and images (frame_commands.cpp).
Result<Json> preview(const Args& args, Context& context);
Result<Json> histogram(const Args& args, Context& context);
Result<Json> focus_peak(const Args& args, Context& context);

}  // namespace marlowen::handlers
