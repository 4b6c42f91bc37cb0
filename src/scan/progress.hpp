// The scan's shared progress record and the "scan-progress" reports made from it.
//
// Phases go out at once (`emit`); the counts in between at most once every 100 ms for the whole
// scan, whatever the number of threads (`tick`): a compare-and-swap on the time of the last event
// lets one of several threads that tick at the same moment send. Once the walk has ended, an
// estimate of the time left rides along.
//
//   ScanProgress progress(events.progress, cancel, ai_note);
//   progress.emit("collecting");
//   progress.total.fetch_add(1);
//   progress.tick();
//   progress.mark_collected();
//   progress.emit();                 // "analyzing"
//   progress.emit("done");
//
// A scan that has been cancelled (stopped, or superseded by the opening of another folder) sends
// no further count ticks; its phase events still go out, so its last word is "cancelled".
//
// The reports go out through the open folder's `ScanReports` (scan_reports.hpp), which stamps them
// with its cache note.
#pragma once

#include "scan_reports.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marlowen {

inline constexpr std::uint64_t progress_interval_ms = 100;

// Milliseconds since the scan's start.
using ScanClock = std::function<std::uint64_t()>;

// A steady clock started now: whole seconds × 1,000 plus the nanoseconds / 1,000,000.
ScanClock steady_scan_clock();

class ScanProgress {
public:
    // The reports go through `reports`, started over here with `sink`. `ai_note` is why the process
    // has no AI runtime; none when it has one. `cancel` silences the count ticks once raised.
    ScanProgress(std::shared_ptr<ScanReports> reports, ProgressSink sink,
                 std::shared_ptr<const std::atomic<bool>> cancel, std::optional<std::string> ai_note,
                 ScanClock clock = steady_scan_clock());
    // The same through reports of its own.
    ScanProgress(ProgressSink sink, std::shared_ptr<const std::atomic<bool>> cancel, std::optional<std::string> ai_note,
                 ScanClock clock = steady_scan_clock());

    std::atomic<std::uint64_t> total{0};  // paths queued by the walk
    std::atomic<std::uint64_t> done{0};   // paths finished by a worker, analysed or skipped

    // Called once by the walk when it has ended; from then on the default phase is "analyzing".
    void mark_collected() { collected_.store(true, std::memory_order_release); }
    bool collected() const { return collected_.load(std::memory_order_acquire); }

    // Sends a report now, with the phase given or the default one; the next tick then waits
    // another 100 ms.
    void emit(std::optional<std::string_view> phase = std::nullopt);
    // Sends a report when 100 ms have passed since the last one and the scan has not been
    // cancelled.
    void tick();

    // The report as it would be sent now (the cache note is added as it goes out); an estimate
    // only once the walk has ended.
    ProgressReport report(std::optional<std::string_view> phase) const;

private:
    std::shared_ptr<ScanReports> reports_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    std::optional<std::string> ai_note_;
    ScanClock clock_;
    std::atomic<std::uint64_t> last_emit_ms_{0};
    std::atomic<bool> collected_{false};
};

// The estimated milliseconds left at `done` of `total` after `elapsed_ms`: the rate so far over
// what is left, truncated; none when nothing is finished or nothing is left.
std::optional<std::uint64_t> eta_ms(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ms);

}  // namespace marlowen
