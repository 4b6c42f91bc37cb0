#include "frames/shoot_images.hpp"

#include "frames/cache_names.hpp"
#include "frames/focus_peak.hpp"
#include "frames/images.hpp"
#include "open_session.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <fmt/format.h>

namespace marlowen {
namespace {

using vt_photo_core::Result;

std::filesystem::path cache_folder(AppHandle& app, std::string_view name) { return app.cache_dir() / name; }

// The thumbnails folder, its refusals raising the open folder's cache note as the scan's do.
CacheFolder thumbnails_folder(AppState& state, AppHandle& app) {
    return {cache_folder(app, thumbnails_folder_name),
            cache_refusal_reporter(state.scan_reports, vt_photo_core::path_text(app.cache_dir()))};
}

// Whether the path is a photo of the open shoot; the refusal says nothing of what lies there.
Result<void> check_shoot_photo(AppState& state, const std::string& path) {
    const std::filesystem::path root = VT_TRY(current_folder(state));
    if (!vt_photo_core::shoot::find_shoot_photo(root, path)) return vt_photo_core::Error(not_a_shoot_frame_text(path));
    return {};
}

// A preview or a face crop made for a frame of the open shoot and handed to the page, still a
// regular file in the cache's `thumbnails` folder, reached without a link.
bool is_shoot_view(AppState& state, AppHandle& app, const std::string& path) {
    if (!state.views->has(path)) return false;
    return vt_photo_core::shoot::find_shoot_photo(cache_folder(app, thumbnails_folder_name), path).ok();
}

}  // namespace

std::string not_a_shoot_frame_text(std::string_view sent) {
    return fmt::format("{}: не кадр открытой съёмки", vt_photo_core::to_valid_utf8(sent));
}

Result<std::string> shoot_preview(AppState& state, AppHandle& app, std::string path) {
    VT_TRY(check_shoot_photo(state, path));
    const CacheFolder folder = thumbnails_folder(state, app);
    return run_and_wait(app.blocking(), [&]() -> Result<std::string> {
        std::string made = VT_TRY(build_preview(folder, path));
        // Only a file can be a source of focus peaking; a preview answered in itself is not one.
        if (!made.starts_with(unkept_preview_prefix)) state.views->add(made);
        return made;
    });
}

Result<Histogram> shoot_histogram(AppState& state, AppHandle& app, std::string path) {
    VT_TRY(check_shoot_photo(state, path));
    const CacheFolder folder = thumbnails_folder(state, app);
    return run_and_wait(app.blocking(), [&] { return build_histogram(folder, path); });
}

Result<std::string> shoot_focus_peak(AppState& state, AppHandle& app, std::string source, float threshold) {
    if (!is_shoot_view(state, app, source)) VT_TRY(check_shoot_photo(state, source));
    const std::filesystem::path folder = cache_folder(app, peak_folder_name);
    return run_and_wait(app.blocking(), [&] { return build_focus_peak(folder, source, threshold); });
}

}  // namespace marlowen
