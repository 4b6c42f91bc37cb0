// What the open shoot gathers in memory while it is open: the frames' signals for series grouping
// and the cache files handed to the page. Opening a folder empties both.
#pragma once

#include "vt_photo_core/scoring/signals.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace marlowen {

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

}  // namespace marlowen
