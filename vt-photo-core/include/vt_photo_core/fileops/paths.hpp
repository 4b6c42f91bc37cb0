// Where a path lies relative to the open shoot: below its root or not, and in which result folder.
//
// Paths are compared component by component, never as raw text, so a trailing or doubled
// separator does not matter. A path counts as below the root only when it is absolute, holds no
// "." or ".." component and has at least one component more than the root: the root itself, a
// relative path, one that could climb out with ".." and one holding a NUL (which the system would
// read as a shorter name) is outside the shoot.
//
//   if (auto rel = path_below_root(root, photo)) use(root / *rel);
//   bool skip = is_in_result_folder(root, photo);   // under _Rejected or _Selected
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vt_photo_core::fileops {

inline constexpr std::string_view rejected_folder = "_Rejected";
inline constexpr std::string_view selected_folder = "_Selected";

// The part of `path` below `root`, or none when the path is not below it (see above).
std::optional<std::filesystem::path> path_below_root(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// Whether two paths name the same place, component by component ("/a//b/" and "/a/b" do).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A relative path of plain components: not empty, not absolute, no "." or "..".
bool is_plain_relative(const std::filesystem::path& relative);

// Whether the path lies below the root with its first component there equal to `name`
// (ASCII letters compared without regard to case: "_rejected" matches, "_Rejected2" does not).
bool first_component_is(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view name);

// Under `_Rejected` or `_Selected` of the root.
bool is_in_result_folder(const std::filesystem::path& root, const std::filesystem::path& path);

std::filesystem::path selected_dir(const std::filesystem::path& root);
std::filesystem::path rejected_dir(const std::filesystem::path& root);

// The place a photo takes inside `_Rejected`: root/sub/a.jpg goes to root/_Rejected/sub/a.jpg.
// Errors: "кадр {} лежит вне съёмки {}" (path, root), "кадр уже в _Rejected" and, for a copy in
// `_Selected` (which no restore would take back there), "кадр лежит в _Selected - не перемещаю".
Result<std::filesystem::path> rejected_target(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace vt_photo_core::fileops
