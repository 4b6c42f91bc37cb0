/*
 * Passes scan reports on to the current sink and adds the cache note to them once it is raised.
 * One mutex guards sink, note and latest report together. The sink runs while that mutex is held,
 * so it must not call back into the same object.
 */
#include "scan_reports.hpp"

#include "vt_photo_core/base/log.hpp"

namespace marlowen {

void ScanReports::restart(ProgressSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    cache_note_.reset();
    latest_.reset();
}

void ScanReports::send(ProgressReport report) {
    std::lock_guard lock(mutex_);
    // Overwrites whatever note the caller had set.
    report.cache_note = cache_note_;
    latest_ = report;
    if (sink_) sink_(report);
}

bool ScanReports::raise_cache_note(std::string folder) {
    std::lock_guard lock(mutex_);
    if (cache_note_) return false;
    cache_note_ = std::move(folder);
    // Before the first report there is nothing to repeat; the note then travels with the next
    // send.
    if (latest_) {
        latest_->cache_note = cache_note_;
        if (sink_) sink_(*latest_);
    }
    return true;
}

std::function<void(const std::string& error)> cache_refusal_reporter(std::shared_ptr<ScanReports> reports,
                                                                     std::string cache_folder) {
    return [reports = std::move(reports), cache_folder = std::move(cache_folder)](const std::string& error) {
        if (reports->raise_cache_note(cache_folder)) {
            vt_photo_core::log::warn("marlowen_lib::cache", "кэш не пишется, картинки будут не у всех кадров: {}",
                                     error);
        }
    };
}

}  // namespace marlowen
