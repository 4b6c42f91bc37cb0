// The folder named at start, opened while the window's page is still loading. The opening is the
// one `open_folder` does, run on the blocking pool during set-up; its scan's events are held, in
// order, since the page has no listeners yet. The page's own `open_folder` of that same folder then
// takes the opening: it waits for it if it is still running, answers what it answered, sends the
// held events and lets the rest go straight through. Anything else (another folder, a second
// `open_folder`, a `cancel_scan` first, an opening that failed) drops what is held and takes the
// normal road, which stops the early scan and opens anew.
//
//   EarlyOpening early;
//   early.start(folder, state, scan_state, app, page_scan_events(app));          // at set-up
//   if (std::optional<OpenFolderResult> taken = early.take(path)) answer(*taken);  // open_folder
//   early.forsake();                                                              // cancel_scan
//
// Held events cost memory while the page does not ask: a frame record (two per photo, the
// placeholder and the complete one) and a progress report per photo, a few hundred bytes each.
#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"
#include "scan/open_folder.hpp"
#include "scan/scan.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marlowen {

// A scan's events held back until the page listens: `events` are what the scan reports to; they
// are kept in order until `release` sends them to the page's events and from then on pass straight
// through, or until `drop` frees them and lets nothing more through. Either happens once; the
// switch is made under the one lock the scan's threads take, so nothing is lost, doubled or
// overtaken.
class HeldScanEvents : public std::enable_shared_from_this<HeldScanEvents> {
public:
    static std::shared_ptr<HeldScanEvents> make(ScanEvents page);

    // What the scan reports to; each keeps this gate alive.
    ScanEvents events();
    // Sends what is held, in order, then lets every later event straight through.
    void release();
    // Frees what is held; later events go nowhere.
    void drop();
    // How many events are held now.
    std::size_t held_count();

    struct Videos {
        std::uint64_t count = 0;
    };
    using Event = std::variant<ProgressReport, FrameDto, SkippedFile, Videos>;

private:
    explicit HeldScanEvents(ScanEvents page) : page_(std::move(page)) {}
    void pass(const Event& event);
    // Holds a copy of the event, or sends it on (then the answer is false).
    template <class Record>
    bool hold(const Record& record);

    enum class Mode { held, live, dropped };
    ScanEvents page_;
    std::mutex mutex_;
    Mode mode_ = Mode::held;
    std::vector<Event> held_;
};

class EarlyOpening {
public:
    // Opens `path` on the application's blocking pool as `open_folder` does, after `before` (run
    // there first: what the scan needs ready), its scan's events held for `page`. Once only.
    void start(std::string path, AppState& state, ScanState& scan_state, AppHandle& app, ScanEvents page,
               std::function<void()> before = {});
    // For the page's `open_folder` of `path`: the early opening's answer, its held events sent and
    // the rest let through, when it opened this same folder (the same canonical path) and was
    // neither taken nor forsaken before; waits for it while it runs. Otherwise none, and what it
    // held is dropped. Taken at most once: the next call answers none.
    std::optional<OpenFolderResult> take(std::string_view path);
    // Drops what is held; the early opening can no longer be taken.
    void forsake();

private:
    struct Outcome {
        std::optional<OpenFolderResult> opened;  // none: the opening failed
    };
    struct Opening {
        std::shared_ptr<HeldScanEvents> gate;
        std::shared_ptr<Outcome> outcome;
        TaskHandle done;
    };

    std::mutex mutex_;
    bool started_ = false;
    std::optional<Opening> opening_;  // none before the start and once taken or forsaken
};

}  // namespace marlowen
