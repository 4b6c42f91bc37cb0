/*
 * Runs a folder opening on the blocking pool ahead of the page's request, with a gate between its
 * scan and the page. The gate queues events while held, then either replays them and goes live or
 * discards them; its mutex orders that switch against the reporting threads. `start` stores the
 * gate, the outcome and the task; `take` or `forsake` moves them out under a second mutex, so a
 * single caller decides what becomes of the gate.
 */
#include "scan/early_opening.hpp"

#include "vt_photo_core/base/log.hpp"

#include <system_error>
#include <utility>

namespace marlowen {
namespace {

namespace log = vt_photo_core::log;

constexpr std::string_view early_log_target = "marlowen_lib::early_opening";

template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Whether `path` names the folder the early opening opened, as `open_folder` would resolve it now.
bool names_folder(std::string_view path, const std::filesystem::path& folder) {
    // The `error_code` overload reports a missing path through `error` instead of throwing, and
    // such a path matches nothing.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), error);
    return !error && canonical == folder;
}

}  // namespace

// `std::make_shared` cannot reach the private constructor, hence the plain `new`; `events` needs a
// shared owner for `shared_from_this`.
std::shared_ptr<HeldScanEvents> HeldScanEvents::make(ScanEvents page) {
    return std::shared_ptr<HeldScanEvents>(new HeldScanEvents(std::move(page)));
}

template <class Record>
bool HeldScanEvents::hold(const Record& record) {
    std::lock_guard lock(mutex_);
    switch (mode_) {
        case Mode::held: held_.emplace_back(record); return true;
        // True although nothing is stored: callers forward on false, so a dropped event must count
        // as handled.
        case Mode::dropped: return true;
        case Mode::live: return false;
    }
    return true;
}

ScanEvents HeldScanEvents::events() {
    std::shared_ptr<HeldScanEvents> self = shared_from_this();
    ScanEvents events;
    // Once live, the gate never holds again: the page's event is sent outside the lock.
    events.progress = [self](const ProgressReport& report) {
        if (!self->hold(report)) self->page_.progress(report);
    };
    events.frame = [self](const FrameDto& frame) {
        if (!self->hold(frame)) self->page_.frame(frame);
    };
    events.skipped = [self](const SkippedFile& skipped) {
        if (!self->hold(skipped)) self->page_.skipped(skipped);
    };
    events.videos = [self](std::uint64_t count) {
        if (!self->hold(Videos{count})) self->page_.videos(count);
    };
    return events;
}

void HeldScanEvents::pass(const Event& event) {
    std::visit(Overloaded{[this](const ProgressReport& report) { page_.progress(report); },
                          [this](const FrameDto& frame) { page_.frame(frame); },
                          [this](const SkippedFile& skipped) { page_.skipped(skipped); },
                          [this](const Videos& videos) { page_.videos(videos.count); }},
               event);
}

void HeldScanEvents::release() {
    // The replay runs the page's callbacks under this non-recursive mutex, so they must not report
    // back into the gate.
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::held) return;
    // Under the lock: a scan thread that reports meanwhile waits, then finds the gate live.
    for (const Event& event : held_) pass(event);
    std::vector<Event>().swap(held_);
    mode_ = Mode::live;
}

void HeldScanEvents::drop() {
    // Declared before the lock and so destroyed after it: the events are freed once the mutex is
    // open again.
    std::vector<Event> freed;
    std::lock_guard lock(mutex_);
    mode_ = Mode::dropped;
    freed.swap(held_);
}

std::size_t HeldScanEvents::held_count() {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void EarlyOpening::start(std::string path, AppState& state, ScanState& scan_state, AppHandle& app, ScanEvents page,
                         std::function<void()> before) {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    Opening opening{HeldScanEvents::make(std::move(page)), std::make_shared<Outcome>(), {}};
    // The task holds its own shares of the gate and the outcome, so it can finish after `forsake`;
    // `state`, `scan_state` and `app` are captured by reference and must outlive it.
    opening.done = app.blocking().spawn([path = std::move(path), &state, &scan_state, &app, gate = opening.gate,
                                         outcome = opening.outcome, before = std::move(before)] {
        if (before) before();
        Result<OpenFolderResult> opened = open_folder(path, state, scan_state, app, gate->events());
        if (opened) {
            outcome->opened = std::move(*opened);
        } else {
            // The page's own opening then takes the normal road and answers this failure itself.
            log::warn(early_log_target, "папка, названная при запуске, не открылась заранее: {}",
                      opened.error().message());
        }
    });
    opening_ = std::move(opening);
}

std::optional<OpenFolderResult> EarlyOpening::take(std::string_view path) {
    std::optional<Opening> opening;
    {
        std::lock_guard lock(mutex_);
        opening = std::exchange(opening_, std::nullopt);
    }
    if (!opening) return std::nullopt;
    // Waits outside the mutex, so a slow opening does not block `forsake`. The task writes the
    // outcome, which may be read only after this.
    opening->done.wait();
    const std::optional<OpenFolderResult>& opened = opening->outcome->opened;
    if (!opened || !names_folder(path, opened->folder)) {
        opening->gate->drop();
        return std::nullopt;
    }
    opening->gate->release();
    return opened;
}

void EarlyOpening::forsake() {
    std::optional<Opening> opening;
    {
        std::lock_guard lock(mutex_);
        opening = std::exchange(opening_, std::nullopt);
    }
    // No wait here: an opening still running goes on, and the gate discards its events.
    if (opening) opening->gate->drop();
}

}  // namespace marlowen
