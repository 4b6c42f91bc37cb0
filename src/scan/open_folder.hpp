// Opening a shoot folder: stop the previous folder's scan and wait for it, forget that folder,
// open the new folder's session (lock, journal replay, recovery of file actions cut short),
// publish it with its root, and start the scan.
//
//   Result<OpenFolderResult> opened = open_folder(path_text, state, scan_state, app, events);
//   if (opened) show(opened->root, opened->recovered);
//
// Opening is serialised process-wide: a second call waits until the first has answered, so no two
// scans ever run side by side and no scan is ever left running detached. The cache folder is
// resolved before anything is stopped or opened, so a failure there changes nothing.
#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"
#include "scan/scan.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/journalled.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

using vt_photo_core::Result;

struct OpenFolderResult {
    std::string root;  // display_path of the canonical folder
    // The session's open notes, one note per recovered action, then the files in `_Rejected` that
    // no record accounts for (`unrecorded_notes`).
    std::vector<std::string> recovered;
    std::uint64_t keep = 0;
    std::uint64_t maybe = 0;
    std::uint64_t reject = 0;
    // The canonical folder itself, of which `root` is the text the page reads; not sent.
    std::filesystem::path folder;
};

// The scan runs on the application's blocking pool and reports to `events`.
Result<OpenFolderResult> open_folder(std::string_view path, AppState& state, ScanState& scan_state, AppHandle& app,
                                     ScanEvents events);

// The path as text (invalid UTF-8 replaced) without a leading "\\?\".
std::string display_path(const std::filesystem::path& path);

// The application cache folder joined with "thumbnails"; not created here. Fails with
// "кэш-каталог: {}" when the application has no usable (absolute) cache folder.
Result<std::filesystem::path> thumbnails_cache_dir(const AppHandle& app);

// One recovered action: its source path quoted, with backslashes, quotes and control characters
// escaped by a backslash, then ": " and the judgement's name ("\"/shoot/a.jpg\": Completed").
std::string recovery_note(const vt_photo_core::fileops::RecoveryNote& note);

// The notes that name the files in `_Rejected` that no record accounts for, each with the place it
// would go back to, at most `unrecorded_notes_named` of them and then one line with how many more;
// nothing when there are none. Nothing is moved: the user brings them back from the side drawer.
inline constexpr std::size_t unrecorded_notes_named = 50;
std::vector<std::string> unrecorded_notes(const std::vector<vt_photo_core::fileops::RejectedMove>& files);

}  // namespace marlowen
