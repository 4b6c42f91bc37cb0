// The application's shared state: where the commands, the folder opening and the scan meet. The
// open folder's session and root are `OpenSession`'s (open_session.hpp); the rest is the open
// shoot's caches and the running scan. Each mutex is held only to take, replace or copy its value,
// never two at once.
#pragma once

#include "open_session.hpp"
#include "scan_reports.hpp"
#include "shoot_caches.hpp"
#include "tasks.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace marlowen {

struct AppState : OpenSession {
    std::shared_ptr<SeriesCache> series_cache = std::make_shared<SeriesCache>();
    std::shared_ptr<ShootViews> views = std::make_shared<ShootViews>();
    // The running or last scan's reports and the open folder's cache note (scan_reports.hpp).
    std::shared_ptr<ScanReports> scan_reports = std::make_shared<ScanReports>();
    std::mutex scan_task_mutex;
    std::optional<TaskHandle> scan_task;
};

struct ScanState {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace marlowen
