// The result folders of the shoot: whether a path lies in one, and where a rejected photo goes.
// Whether a path lies below the shoot at all is the shoot module's rule (shoot/shoot.hpp).
//
//   bool skip = is_in_result_folder(root, photo);   // under _Rejected or _Selected
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <string_view>

namespace vt_photo_core::fileops {

inline constexpr std::string_view rejected_folder = "_Rejected";
inline constexpr std::string_view selected_folder = "_Selected";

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
