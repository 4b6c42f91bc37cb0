// The desktop Trash (the freedesktop.org Trash layout): where a file's trash lies and how a
// file is put into it.
//
// A file on the device of the home trash (`$XDG_DATA_HOME/Trash`, default
// `~/.local/share/Trash`) goes there. A file on any other device goes to the trash of that
// device's top directory: `$topdir/.Trash/$uid` when `$topdir/.Trash` is a real folder with the
// sticky bit, else `$topdir/.Trash-$uid` (mode 0700, ours, not a link). A file is never copied to
// another device.
//
// Putting a file in: reserve `info/NAME.trashinfo` with O_EXCL (NAME, then NAME.2, NAME.3, ...),
// write its `[Trash Info]` with the percent-encoded `Path=` (absolute for the home trash, relative
// to the top directory otherwise) and the local `DeletionDate=`, then move the file to
// `files/NAME` without replacing anything. When the move fails the info file is removed again.
//
//   Result<std::filesystem::path> kept = move_to_trash(photo);   // the file's new place in files/
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::fileops {

enum class TrashKind { home, volume_shared, volume_own };

struct TrashLocation {
    std::filesystem::path dir;  // the trash folder holding files/ and info/
    std::filesystem::path top;  // the top directory `Path=` is relative to; empty for the home trash
    TrashKind kind = TrashKind::home;
};

enum class TrashCreation {
    never,    // inspect only: answer the trash that exists or could be made, make nothing
    allowed,  // make the trash folders that are missing
};

// `$XDG_DATA_HOME/Trash` (an absolute XDG_DATA_HOME only), else `$HOME/.local/share/Trash`.
std::filesystem::path home_trash_dir();

// The device a path lives on: its own entry when it exists, else its nearest existing folder.
Result<std::uint64_t> device_of(const std::filesystem::path& path);

// The top directory of the path's device: the highest folder above it still on that device.
Result<std::filesystem::path> top_directory_of(const std::filesystem::path& path);

// The trash folders that a walk of `folder` may come upon: the home trash, and in the top directory
// of the folder's device the shared `.Trash` and every user's `.Trash-UID` (another computer's user
// too, on a card). Only the folders that exist, as named (not resolved).
std::vector<std::filesystem::path> trash_folders_near(const std::filesystem::path& folder);

// The trash a file would go to. Fails when no trash is usable, nor could be made, for its device.
Result<TrashLocation> locate_trash(const std::filesystem::path& file, TrashCreation creation);

// RFC 2396 escaping of a path for `Path=`: every byte other than letters, digits, "-._~" and '/'
// becomes %XX.
std::string trash_path_encode(std::string_view path_bytes);

// The `.trashinfo` text for a path as it is written into `Path=` and a deletion time.
std::string trash_info_text(std::string_view path_bytes, std::time_t deleted_at);

// The name a file takes in its trash at the given attempt (1: the name itself, n: "NAME.n"). A
// name too long for "NAME.trashinfo" (255 bytes) is cut, keeping a short extension and whole
// UTF-8 characters; the info file still records the full original path.
std::string trash_entry_name(std::string_view name, int attempt);

// What recovery found in the trash of a file whose send to the trash was cut off.
enum class TrashLeftover {
    none,                 // nothing of ours
    finished,             // the file was already linked into the trash: its old name is removed now
    reservation_removed,  // an empty reserved entry (and its info file) for it was removed
};
// Finishes or undoes a send to the trash that a crash cut short inside the rename; the file
// must still lie at its place. Never removes a non-empty file.
TrashLeftover finish_interrupted_trash(const std::filesystem::path& file);

// Puts one file (not following a final link) into its trash; answers its path under files/.
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& file);

}  // namespace vt_photo_core::fileops
