// The images made for a photo of the open shoot, as the page asks for them: its preview, its
// histograms and the focus peaking of a preview or face crop. Each checks the path, resolves its
// cache folder, hands the work to the blocking pool and waits there for the answer. None touches
// the session. The commands `preview`, `histogram` and `focus_peak` call them on the runtime pool.
//
// They serve the open shoot only: `preview` and `histogram` take a photo of the open shoot (a
// regular file below its root, reached without passing a link), `focus_peak` also the previews
// and face crops made for the open shoot's frames (`AppState::views`, still regular files in the
// cache's `thumbnails` folder). Any other path gets one refusal,
// "{path}: не кадр открытой съёмки", whether or not anything lies there; "папка не открыта" when
// no folder is open.
//
// A cache that refuses the preview's or the histogram's file raises the open folder's cache note
// (the page's banner) as the scan's refusals do; the preview then comes as a data URL.
//
//   Result<std::string> shown = shoot_preview(context.state, context.app, path);   // the preview's path
#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"
#include "frames/images.hpp"

#include "vt_photo_core/base/error.hpp"

#include <string>

namespace marlowen {

// The path of the photo's 1,600-pixel preview.
vt_photo_core::Result<std::string> shoot_preview(AppState& state, AppHandle& app, std::string path);
// The histograms of the photo's 320-pixel thumbnail.
vt_photo_core::Result<Histogram> shoot_histogram(AppState& state, AppHandle& app, std::string path);
// The path of the focus-peaking overlay of an image file (a preview or a face crop).
vt_photo_core::Result<std::string> shoot_focus_peak(AppState& state, AppHandle& app, std::string source,
                                                    float threshold);

// The refusal of an image command for a path that is not one it serves.
std::string not_a_shoot_frame_text(std::string_view sent);

}  // namespace marlowen
