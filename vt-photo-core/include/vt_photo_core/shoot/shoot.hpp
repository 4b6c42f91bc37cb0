// The open shoot's trust gate: whether a path names a photo of the shoot, decided here alone.
// Everything that takes a path from outside (the page, the journal on replay, the commands) asks
// this module before it journals, writes or decodes anything; the journal and the file actions
// both build on it.
//
// The path rule. Paths are compared component by component, never as raw text, so a trailing or
// doubled separator does not matter. A path counts as below the root only when it is absolute,
// holds no "." or ".." component and has at least one component more than the root: the root
// itself, a relative path, one that could climb out with ".." and one holding a NUL (which the
// system would read as a shorter name) is outside the shoot. Letter case counts.
//
// The lookup. A photo of the shoot is a regular file below the root, reached one component at a
// time from the shoot's descriptor, never through a link (see `platform::find_regular_below`).
//
//   if (auto rel = path_below_root(root, photo)) use(root / *rel);
//   Result<ShootPhoto> photo = find_shoot_photo(root, "/shoot/sub/a.jpg");
//   // photo->relative == "sub/a.jpg"; photo->entry.folder is /shoot/sub, held open
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace vt_photo_core::shoot {

// The part of `path` below `root`, or none when the path is not below it (see above).
std::optional<std::filesystem::path> path_below_root(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// Whether the path lies below the root by the path rule; nothing on disk is consulted.
bool inside_shoot(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether two paths name the same place, component by component ("/a//b/" and "/a/b" do).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A relative path of plain components: not empty, not absolute, no "." or "..".
bool is_plain_relative(const std::filesystem::path& relative);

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

// A photo of the open shoot, as every command that takes a photo's path sees it (see above). A
// path through a link, a folder named like a photo, a FIFO, a socket or a device is refused
// before anything is journalled or written; so is a path that does not lie below the root ("кадр
// {} лежит вне съёмки {}"). Every error names the path once, first.
struct ShootPhoto {
    ShootEntry entry;
    std::filesystem::path relative;  // below the root, plain components
    platform::EntryStat stat;
};
Result<ShootPhoto> find_shoot_photo(const platform::Dir& root, const std::filesystem::path& root_path,
                                    const std::filesystem::path& path);
// The same, opening the root folder for this one call.
Result<ShootPhoto> find_shoot_photo(const std::filesystem::path& root_path, const std::filesystem::path& path);

}  // namespace vt_photo_core::shoot
