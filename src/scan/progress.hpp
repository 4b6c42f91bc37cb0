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
// The reports go out through the open folder's `ScanReports`, which also holds its cache note: the
// cache folder, once a write into it has been refused (full or read-only) by the scan or by the
// loupe's preview and histogram. The note rides along in every report from then on, and raising it
// sends the latest report again at once with it, also after the scan has ended.
//
//   auto reports = std::make_shared<ScanReports>();   // one per application, started over per scan
//   ScanProgress progress(reports, sink, cancel, ai_note);
//   worker.cache_refused = cache_refusal_reporter(reports, cache_folder);
#pragma once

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

// One report of a scan's progress.
struct ProgressReport {
    std::string phase;  // "collecting", "analyzing", "done" or "cancelled"
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // at least done
    std::optional<std::uint64_t> eta_ms;
    std::optional<std::string> ai_note;  // why the AI is not ready; none when it is
    // The cache folder, once a picture or entry of this folder could not be written in it (full
    // or read-only): pictures are missing. None while every write went through.
    std::optional<std::string> cache_note;
};

// Where the reports of a scan go.
using ProgressSink = std::function<void(const ProgressReport& report)>;
// Milliseconds since the scan's start.
using ScanClock = std::function<std::uint64_t()>;

// A steady clock started now: whole seconds × 1,000 plus the nanoseconds / 1,000,000.
ScanClock steady_scan_clock();

// The way one folder's scan reports reach the page, and the folder's cache note. Every report is
// sent under one lock, stamped with the note, and kept as the latest; the sink is never called
// from two threads at once.
class ScanReports {
public:
    // Starts over for a new scan: reports go to `sink`, no note, nothing sent yet.
    void restart(ProgressSink sink);
    // Sends the report with the note (once raised) and keeps it as the latest.
    void send(ProgressReport report);
    // Raises the note with the cache folder. The first call sends the latest report again at once
    // with it (its phase and counts as they were: "done" stays "done") and answers true; later
    // calls change nothing and answer false.
    bool raise_cache_note(std::string folder);

private:
    std::mutex mutex_;
    ProgressSink sink_;
    std::optional<std::string> cache_note_;
    std::optional<ProgressReport> latest_;
};

// What a writer of the cache tells when the cache refuses a write: the first refusal raises the
// note of `reports` with the cache folder and is logged once; later ones only go on without.
std::function<void(const std::string& error)> cache_refusal_reporter(std::shared_ptr<ScanReports> reports,
                                                                     std::string cache_folder);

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
