/*
 * Runs the image builders as commands that follow one pattern. The cache folder is resolved on the
 * calling thread, and the builder then works on the pool while the caller waits. An error from a
 * builder leaves the body early through VT_TRY and comes back as the Result.
 */
#include "frames/image_commands.hpp"

#include "frames/cache_names.hpp"
#include "frames/focus_peak.hpp"
#include "frames/images.hpp"

#include <optional>

namespace marlowen {
namespace {

using vt_photo_core::Result;

// Runs the body on the blocking pool and waits for it. Whatever the body throws is thrown here
// again, and the router answers its text.
template <class Body>
Result<Json> on_blocking_pool(AppHandle& app, Body body) {
    std::optional<Result<Json>> answer;
    // Capturing by reference works because get() waits for the task; returning earlier would leave
    // it writing to a dead local.
    TaskHandle done = app.blocking().spawn([&answer, &body] { answer.emplace(body()); });
    done.get();
    // If the body threw, get() has already thrown, so the optional holds a value here.
    return std::move(*answer);
}

std::filesystem::path cache_folder(AppHandle& app, std::string_view name) { return app.cache_dir() / name; }

}  // namespace

Result<Json> preview_command(AppHandle& app, std::string path) {
    const std::filesystem::path folder = cache_folder(app, thumbnails_folder_name);
    return on_blocking_pool(app, [&]() -> Result<Json> {
        return Json(VT_TRY(build_preview(folder, path)));
    });
}

Result<Json> histogram_command(AppHandle& app, std::string path) {
    const std::filesystem::path folder = cache_folder(app, thumbnails_folder_name);
    return on_blocking_pool(app, [&]() -> Result<Json> {
        return histogram_json(VT_TRY(build_histogram(folder, path)));
    });
}

Result<Json> focus_peak_command(AppHandle& app, std::string source, float threshold) {
    const std::filesystem::path folder = cache_folder(app, peak_folder_name);
    return on_blocking_pool(app, [&]() -> Result<Json> {
        return Json(VT_TRY(build_focus_peak(folder, source, threshold)));
    });
}

}  // namespace marlowen
