// The application's beginning and its shared state. `run` assembles the window, the command
// router and the managed state, then runs the window's event loop; `setup_app` runs once when
// the loop starts: it sets up the AI runtime, logs the outcome, titles the window and shows it.
//
// `AppState` and `ScanState` are where the commands, the folder opening and the scan meet. Each
// of AppState's mutexes is held only to take, replace or copy its value, never two at once.
#pragma once

#include "json_out.hpp"
#include "tasks.hpp"

#include "vt_photo_core/scoring/signals.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace marlowen {

inline constexpr std::string_view log_target = "marlowen_lib";
inline constexpr std::string_view product_name = "Marlowen";
// The version shown in the window's title.
inline constexpr std::string_view title_version = "0.1.0";
// The application identifier: names the cache and data folders.
inline constexpr std::string_view app_identifier = "com.veltrane.marlowen";

// The open folder's session with the mutex that its users hold for a whole operation; defined by
// the folder-opening commands.
struct SharedSession;

// The signals of every frame analysed since the folder was opened, by frame id, for series
// grouping. The scan's workers hold copies of the handle and add to the map; grouping reads it
// under the mutex for one whole grouping; opening a folder empties it.
struct SeriesCache {
    std::mutex mutex;
    std::unordered_map<std::string, vt_photo_core::FrameSignals> signals;
};

// The cache files made for the open folder's frames and handed to the page (the loupe's previews,
// the scan's face crops): the sources focus peaking takes besides the shoot's photos. `preview`
// and the scan's workers add to it; opening a folder empties it.
struct ShootViews {
    void add(std::string path) {
        std::lock_guard lock(mutex);
        paths.insert(std::move(path));
    }
    bool has(const std::string& path) {
        std::lock_guard lock(mutex);
        return paths.contains(path);
    }
    void clear() {
        std::lock_guard lock(mutex);
        paths.clear();
    }

    std::mutex mutex;
    std::unordered_set<std::string> paths;
};

struct AppState {
    std::shared_ptr<SeriesCache> series_cache = std::make_shared<SeriesCache>();
    std::shared_ptr<ShootViews> views = std::make_shared<ShootViews>();
    std::mutex session_mutex;
    std::shared_ptr<SharedSession> session;
    std::mutex root_mutex;
    std::optional<std::filesystem::path> root;
    std::mutex scan_task_mutex;
    std::optional<TaskHandle> scan_task;
};

struct ScanState {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// What the commands need of the application around them: event emission, the cache folder and
// the two task pools. The window implements it; the router's tests use a fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends the event with its payload to every listener of the page. Callable from any thread;
    // a failed send is ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // The application's cache folder ($XDG_CACHE_HOME/com.veltrane.marlowen); may not exist yet.
    virtual std::filesystem::path cache_dir() const = 0;
    // Where the asynchronous commands run.
    virtual TaskPool& runtime() = 0;
    // Where long blocking work runs.
    virtual TaskPool& blocking() = 0;
};

// The application cache folder: $XDG_CACHE_HOME (when absolute), else $HOME/.cache, followed by
// the application identifier.
std::filesystem::path application_cache_dir();
// The folder for the webview's persistent data: $XDG_DATA_HOME (when absolute), else
// $HOME/.local/share, followed by the application identifier.
std::filesystem::path application_data_dir();

// Starts the application; returns the process's exit status once the window is closed.
int run(int argc, char** argv);

}  // namespace marlowen
