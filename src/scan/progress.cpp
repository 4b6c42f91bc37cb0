/*
 * Turns the scan's counters into progress reports and decides when they go out. Worker threads
 * call `tick`, which is throttled through the shared time of the last send, while `emit` skips the
 * throttle but moves that time on. Both build their message with `report` and pass it to the
 * shared `ScanReports`, which holds the sink.
 */
#include "scan/progress.hpp"

#include "vt_photo_core/base/log.hpp"

#include <cmath>
#include <limits>

namespace marlowen {

ScanClock steady_scan_clock() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
        // 2.3456 s gives 2 × 1000 + 345 = 2345: the fraction of a millisecond is dropped.
        return static_cast<std::uint64_t>(seconds.count()) * 1000 +
               static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
    };
}

ScanProgress::ScanProgress(std::shared_ptr<ScanReports> reports, ProgressSink sink,
                           std::shared_ptr<const std::atomic<bool>> cancel, std::optional<std::string> ai_note,
                           ScanClock clock)
    : reports_(std::move(reports)), cancel_(std::move(cancel)), ai_note_(std::move(ai_note)), clock_(std::move(clock)) {
    reports_->restart(std::move(sink));
}

ScanProgress::ScanProgress(ProgressSink sink, std::shared_ptr<const std::atomic<bool>> cancel,
                           std::optional<std::string> ai_note, ScanClock clock)
    : ScanProgress(std::make_shared<ScanReports>(), std::move(sink), std::move(cancel), std::move(ai_note),
                   std::move(clock)) {}

std::optional<std::uint64_t> eta_ms(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ms) {
    if (done == 0 || total <= done) return std::nullopt;
    // At least 1 ms is counted, so a path finished at once does not divide by zero.
    const double rate = static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(elapsed_ms, 1));
    if (!(rate > 0)) return std::nullopt;
    const double left = static_cast<double>(total - done) / rate;
    if (!(left > 0)) return 0;  // also NaN
    // The bound is 2^64; converting a double that large to `uint64_t` is undefined, so it is
    // capped first.
    if (left >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(left);
}

ProgressReport ScanProgress::report(std::optional<std::string_view> phase) const {
    // Read before the counters: the acquire load makes the walk's earlier additions to `total`
    // visible once the flag is seen raised.
    const bool walk_ended = collected();
    const std::uint64_t done_now = done.load();
    const std::uint64_t total_now = std::max(total.load(), done_now);
    std::optional<std::uint64_t> eta;
    if (walk_ended) eta = eta_ms(done_now, total_now, clock_());
    return ProgressReport{std::string(phase ? *phase : (walk_ended ? "analyzing" : "collecting")),
                          done_now,
                          total_now,
                          eta,
                          ai_note_,
                          std::nullopt};
}

void ScanProgress::emit(std::optional<std::string_view> phase) {
    last_emit_ms_.store(clock_());
    reports_->send(report(phase));
}

void ScanProgress::tick() {
    if (cancel_ && cancel_->load()) return;
    const std::uint64_t now = clock_();
    std::uint64_t last = last_emit_ms_.load();
    // Another thread may have stored a later time after `now` was read; without the first test the
    // unsigned subtraction would wrap to a huge gap and send too early.
    if (now < last || now - last < progress_interval_ms) return;
    // Failure means another thread has just claimed this interval. The strong form never fails
    // spuriously, so a due report is not lost that way.
    if (!last_emit_ms_.compare_exchange_strong(last, now)) return;
    reports_->send(report(std::nullopt));
}

}  // namespace marlowen
