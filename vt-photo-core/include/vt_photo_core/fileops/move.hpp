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
// folder below it, or at a photo's own folder cannot carry a photo out of the shoot (the entries
// come from the shoot module, shoot/shoot.hpp).
//
//   if (auto moved = move_no_overwrite_checked(photo, target); !moved)
//       report(moved.error().message());   // "цель уже существует: ... - не перезаписываем"
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <filesystem>

namespace vt_photo_core::fileops {

// The bare move by path: the no-replace rename between the two parent folders. Fails with
// `errno_text` of the refusing call ("File exists (код 0x11)" for a taken target).
Result<void> move_file_ex(const std::filesystem::path& source, const std::filesystem::path& target);

// The checked move by path: refuses an existing target ("цель уже существует: {} - не
// перезаписываем"), creates the target's missing folders ("не создать папку {}: {}"), then
// `move_file_ex`.
Result<void> move_no_overwrite_checked(const std::filesystem::path& source, const std::filesystem::path& target);

// The checked move between two entries of the shoot: "цель уже существует: {} - не
// перезаписываем" for a taken target, else `errno_text` of a refused rename.
Result<void> move_entry(const shoot::ShootEntry& source, const shoot::ShootEntry& target);

}  // namespace vt_photo_core::fileops
