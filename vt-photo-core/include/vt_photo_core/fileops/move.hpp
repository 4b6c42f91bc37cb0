// Moving one file inside one file system without ever replacing what lies at the target.
//
// The move is a rename with the no-replace flag; on a file system that refuses the flag it falls
// back to a hard link followed by removing the source, which also never replaces. It never copies
// data: a target on another file system fails with the system's cross-device error.
//
//   if (auto moved = move_no_overwrite_checked(photo, target); !moved)
//       report(moved.error().message());   // "цель уже существует: ... - не перезаписываем"
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <string>

namespace vt_photo_core::fileops {

// The text of a refused system call: the system's words and the errno, "Permission denied (код 0xd)".
std::string system_failure_text(int error_number);

// The bare move: renameat2 with RENAME_NOREPLACE, or link then unlink where the file system does
// not know the flag. Fails with `system_failure_text` of the refusing call.
Result<void> move_file_ex(const std::filesystem::path& source, const std::filesystem::path& target);

// The link-then-unlink road of `move_file_ex` on its own (used there when the flag is refused).
// When the source cannot be removed after linking, the new link is taken away again, so the file
// stays in one place.
Result<void> move_by_link(const std::filesystem::path& source, const std::filesystem::path& target);

// The checked move: refuses an existing target ("цель уже существует: {} - не перезаписываем"),
// creates the target's missing folders ("не создать папку {}: {}"), then `move_file_ex`.
Result<void> move_no_overwrite_checked(const std::filesystem::path& source,
                                       const std::filesystem::path& target);

}  // namespace vt_photo_core::fileops
