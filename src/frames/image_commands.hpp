// The bodies of the commands `preview`, `histogram` and `focus_peak`: each resolves its cache
// folder, hands the work to the blocking pool and waits there for the answer. None needs an open
// folder or touches the session. Called from the router on the runtime pool.
//
//   Result<Json> answer = preview_command(context.app, path);   // the preview's path as text
#pragma once

#include "json_out.hpp"
#include "app.hpp"

#include "vt_photo_core/base/error.hpp"

#include <string>

namespace marlowen {

// The path of the photo's 1,600-pixel preview.
vt_photo_core::Result<Json> preview_command(AppHandle& app, std::string path);
// {"r", "g", "b", "luma"} of the photo's 320-pixel thumbnail.
vt_photo_core::Result<Json> histogram_command(AppHandle& app, std::string path);
// The path of the focus-peaking overlay of an image file (a preview or a face crop).
vt_photo_core::Result<Json> focus_peak_command(AppHandle& app, std::string source, float threshold);

}  // namespace marlowen
