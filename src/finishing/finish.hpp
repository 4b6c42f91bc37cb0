// Finishing without moving anything: copies of chosen photos, each with its XMP sidecar, into the
// shoot's `_Selected` folder, and the stars and colour labels written into the photos' sidecars.
// Neither is journalled. Both commands hand their file work to the blocking pool and report their
// progress with the "finish-progress" event {done, total}: copies after every path, sidecars for
// the first item, every 25th and the last.
//
// A photo goes into `_Selected` under the first free name; its sidecar always follows the name the
// photo's copy got (`IMG_1 (2).CR2` takes `IMG_1 (2).xmp`), so a copied sidecar never pairs with
// another photo. A sidecar whose place is taken by a different file is not copied (a failure line),
// and the sidecar of a photo that could not be copied is not copied either.
//
//   Result<Json> copied = finishing::copy_to_selected(state, app, {"/shoot/IMG_1.CR2"});
//   // {"dir":"/shoot/_Selected","copied":1,"existed":0,"bytes":..,"failed":[]}
//   Result<Json> written = finishing::write_xmp(state, app, items);   // {"created","merged","failed"}
#pragma once

#include "args.hpp"
#include "app.hpp"

#include "vt_photo_core/fileops/copy.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marlowen::finishing {

inline constexpr std::string_view finish_progress_event = "finish-progress";

// Called with (done, total) where the commands send "finish-progress".
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// {"done", "total"}.
Json finish_progress(std::uint64_t done, std::uint64_t total);

// Copies a sidecar to exactly `target`, never replacing anything there: an identical file (same
// size, times less than 2 s apart) is `AlreadyThere`, any other file a failure. Keeps the source's
// modification time; nothing is left behind when the copy fails.
vt_photo_core::fileops::CopyOutcome copy_sidecar_to(const std::filesystem::path& sidecar,
                                                    const std::filesystem::path& target);

// The blocking body of `copy_to_selected`: the kept paths (photos of the shoot at `root`) copied
// into `folder`, the failure lines of the filter first in the answer's "failed". A photo's sidecar
// follows only when it too is a regular file of the shoot. Fails as a whole only when the folder
// cannot be created ("папка {}: {}").
vt_photo_core::Result<Json> copy_keepers(const std::filesystem::path& root, const std::vector<std::filesystem::path>& kept,
                                         std::vector<std::string> failures, const std::filesystem::path& folder,
                                         const Progress& progress);

// The blocking body of `write_xmp`: every item that is a regular file of the shoot at `root`
// (reached without a link) written to its sidecar; a sidecar already written in this run for
// another photo of the same stem is left as it is and the item is a failure line.
Json write_xmp_items(const std::vector<XmpItem>& items, const std::filesystem::path& root, const Progress& progress);

// The commands: "папка не открыта" without a folder; the body's answer otherwise, or "копирование: {}"
// / "XMP: {}" when the blocking task itself failed.
vt_photo_core::Result<Json> copy_to_selected(AppState& state, AppHandle& app, const std::vector<std::string>& paths);
vt_photo_core::Result<Json> write_xmp(AppState& state, AppHandle& app, const std::vector<XmpItem>& items);

}  // namespace marlowen::finishing
