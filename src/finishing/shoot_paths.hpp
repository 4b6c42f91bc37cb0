// Keeping a request to the open shoot: which of the paths the page sends lie inside it, and the
// failure lines the file and finishing commands answer per file. Whether a path lies inside the
// shoot, and whether it leads to a photo of it, is the shoot module's rule
// (vt_photo_core/shoot/shoot.hpp: `inside_shoot`, `find_shoot_photo`); this module only splits a
// request by it and words the failures for the page.
//
//   ShootPaths split = filter_shoot_paths(root, {"/shoot/a.jpg", "/elsewhere/b.jpg"});
//   // split.kept = {"/shoot/a.jpg"}, split.failures = {"/elsewhere/b.jpg: кадр не из этой съёмки — пропущен"}
#pragma once

#include "vt_photo_core/shoot/shoot.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen::finishing {

struct ShootPaths {
    std::vector<std::filesystem::path> kept;  // inside the shoot, in the order given
    std::vector<std::string> failures;        // one line per other path, in the order given
};

ShootPaths filter_shoot_paths(const std::filesystem::path& root, const std::vector<std::string>& paths);

// Stricter, for the commands that act on files: only paths that lead to a regular file of the
// shoot without passing a link (`shoot::find_shoot_photo`) are kept; an outside path gets the
// out-of-shoot line, any other one "{path}: why" (a missing name, a folder, a FIFO, a link).
ShootPaths filter_shoot_photos(const std::filesystem::path& root, const std::vector<std::string>& paths);

// "{}: кадр не из этой съёмки — пропущен" with the path as the page sent it.
std::string outside_shoot_line(std::string_view sent);
// "{}: {}": the path as text (invalid UTF-8 replaced), then why it failed; a reason that already
// begins with the path and ": " is the line itself, so the path is named once.
std::string failure_line(const std::filesystem::path& path, std::string_view reason);

}  // namespace marlowen::finishing
