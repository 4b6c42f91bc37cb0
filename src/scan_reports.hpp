// How one folder's scan reports reach the page, and the folder's cache note: the cache folder,
// once a write into it has been refused (full or read-only) by the scan or by the loupe's preview
// and histogram. The note rides along in every report from then on, and raising it sends the
// latest report again at once with it, also after the scan has ended. The application keeps one
// `ScanReports` for the open folder (app_state.hpp); the scan's `ScanProgress` sends through it.
//
//   auto reports = std::make_shared<ScanReports>();   // one per application, started over per scan
//   reports->restart(sink);
//   reports->send(report);
//   worker.cache_refused = cache_refusal_reporter(reports, cache_folder);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marlowen {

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

}  // namespace marlowen
