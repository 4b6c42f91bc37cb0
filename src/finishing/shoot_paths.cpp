/*
 * Sorts the paths of one request into those a command may work on and finished failure lines for
 * the others. Both filters walk the list once, so each path ends up in exactly one of the two
 * lists, and a path sent twice appears twice. The second filter adds a lookup through one folder
 * handle and words its refusals with failure_line.
 */
#include "finishing/shoot_paths.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <fmt/format.h>

namespace marlowen::finishing {

using vt_photo_core::Result;

ShootPaths filter_shoot_paths(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    ShootPaths split;
    for (const std::string& text : paths) {
        std::filesystem::path path(text);
        if (vt_photo_core::shoot::inside_shoot(root, path)) {
            split.kept.push_back(std::move(path));
        } else {
            split.failures.push_back(outside_shoot_line(text));
        }
    }
    return split;
}

ShootPaths filter_shoot_photos(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    ShootPaths split;
    // A root that does not open does not end the call: outside paths still get their own line, and
    // each inside path fails with this error.
    Result<vt_photo_core::platform::Dir> root_folder = vt_photo_core::platform::Dir::open(root);
    for (const std::string& text : paths) {
        std::filesystem::path path(text);
        if (!vt_photo_core::shoot::inside_shoot(root, path)) {
            split.failures.push_back(outside_shoot_line(text));
            continue;
        }
        Result<vt_photo_core::shoot::ShootPhoto> photo =
            root_folder ? vt_photo_core::shoot::find_shoot_photo(*root_folder, root, path)
                        : Result<vt_photo_core::shoot::ShootPhoto>(root_folder.error());
        if (photo) {
            split.kept.push_back(std::move(path));
        } else {
            split.failures.push_back(failure_line(path, photo.error().message()));
        }
    }
    return split;
}

std::string outside_shoot_line(std::string_view sent) {
    return fmt::format("{}: кадр не из этой съёмки — пропущен", vt_photo_core::to_valid_utf8(sent));
}

std::string failure_line(const std::filesystem::path& path, std::string_view reason) {
    const std::string shown = vt_photo_core::path_text(path);
    // The ": " check tells a longer name apart: for /shoot/a.jpg, the reason "/shoot/a.jpg.xmp:
    // busy" has ".x" at position 12, so the path is still put in front.
    if (reason.size() > shown.size() + 1 && reason.starts_with(shown) && reason.substr(shown.size(), 2) == ": ") {
        return std::string(reason);
    }
    return fmt::format("{}: {}", shown, reason);
}

}  // namespace marlowen::finishing
