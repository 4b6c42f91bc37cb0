// Moving one file inside one file system without ever replacing what lies at the target.
//
// Every move goes through the one no-replace rename of the Linux layer (platform/dir.hpp), which
// takes whichever road the file system allows: renameat2 with RENAME_NOREPLACE, a hard link and
// removal of the old name, or, on cards without either (exFAT, FAT), a rename over an empty file
// reserved with O_EXCL. It never copies data: a target on another file system fails with the
// system's cross-device error.
//
// Inside the shoot, moves run between folders opened from the shoot's own descriptor, one
// component at a time and never through a link (`ShootFolders`), so a link at `_Rejected`, at a
// folder below it, or at a photo's own folder cannot carry a photo out of the shoot.
//
//   if (auto moved = move_no_overwrite_checked(photo, target); !moved)
//       report(moved.error().message());   // "цель уже существует: ... - не перезаписываем"
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <filesystem>
#include <string>

namespace vt_photo_core::fileops {

// The bare move by path: the no-replace rename between the two parent folders. Fails with
// `errno_text` of the refusing call ("File exists (код 0x11)" for a taken target).
Result<void> move_file_ex(const std::filesystem::path& source, const std::filesystem::path& target);

// The checked move by path: refuses an existing target ("цель уже существует: {} - не
// перезаписываем"), creates the target's missing folders ("не создать папку {}: {}"), then
// `move_file_ex`.
Result<void> move_no_overwrite_checked(const std::filesystem::path& source, const std::filesystem::path& target);

// One file's place inside the shoot: its folder, opened without following links, and its name.
struct ShootEntry {
    platform::Dir folder;
    std::string name;
    std::filesystem::path path;  // for messages
};

// Opens the folder of `path` below the open shoot folder `root` (`root_path` its canonical path).
// With `Creation::allowed` missing folders are made. Refused: a path outside the shoot ("кадр {}
// лежит вне съёмки {}") and a link or a file where a folder should be ("не создать папку {}: {}",
// the folder and the system's or the layer's text: "... не папка, а ссылка или файл").
Result<ShootEntry> open_shoot_entry(const platform::Dir& root, const std::filesystem::path& root_path,
                                    const std::filesystem::path& path, platform::Creation creation);

// A photo of the open shoot, as every command that takes a photo's path sees it: a regular file
// below the root, reached one component at a time from the shoot's descriptor, never through a
// link (see `platform::find_regular_below`). A path through a link, a folder named like a photo,
// a FIFO, a socket or a device is refused before anything is journalled or written; so is a
// path that does not lie below the root ("кадр {} лежит вне съёмки {}"). Every error names the
// path once, first.
//
//   Result<ShootPhoto> photo = find_shoot_photo(root, "/shoot/sub/a.jpg");
//   // photo->relative == "sub/a.jpg"; photo->entry.folder is /shoot/sub, held open
struct ShootPhoto {
    ShootEntry entry;
    std::filesystem::path relative;  // below the root, plain components
    platform::EntryStat stat;
};
Result<ShootPhoto> find_shoot_photo(const platform::Dir& root, const std::filesystem::path& root_path,
                                    const std::filesystem::path& path);
// The same, opening the root folder for this one call.
Result<ShootPhoto> find_shoot_photo(const std::filesystem::path& root_path, const std::filesystem::path& path);

// The checked move between two entries of the shoot: "цель уже существует: {} - не
// перезаписываем" for a taken target, else `errno_text` of a refused rename.
Result<void> move_entry(const ShootEntry& source, const ShootEntry& target);

}  // namespace vt_photo_core::fileops
