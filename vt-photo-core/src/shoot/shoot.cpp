/*
 * Decides by whole path components, without touching the disk, whether an absolute path lies below
 * a shoot's root, and then opens or finds the entry through a directory handle. path_below_root is
 * the gate: open_shoot_entry and find_shoot_photo call it first and hand only its relative result
 * to the platform calls. The full path travels along for messages and for the returned entry.
 */
#include "vt_photo_core/shoot/shoot.hpp"

#include "vt_photo_core/base/text.hpp"

#include <vector>

namespace vt_photo_core::shoot {

namespace fs = std::filesystem;

namespace {

// The non-empty components of a path ("/a/b/" gives "/", "a", "b").
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        // Iteration yields an empty last element for a trailing slash; if kept, the root
        // "/shoot/day/" would have one component too many and match no frame.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

bool is_dot_or_dot_dot(const fs::path& part) { return part == "." || part == ".."; }

Error outside_error(const fs::path& root_path, const fs::path& path) {
    return make_error("кадр {} лежит вне съёмки {}", path_text(path), path_text(root_path));
}

}  // namespace

std::optional<fs::path> path_below_root(const fs::path& root, const fs::path& path) {
    if (!root.is_absolute() || !path.is_absolute()) return std::nullopt;
    // The system reads a name only up to a NUL: "a.jpg\0.png" would act on a.jpg under another key.
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> path_parts = components(path);
    if (path_parts.size() <= root_parts.size()) return std::nullopt;
    // "/shoot/day/../a.jpg" starts with the root's components yet leaves it, so dot parts are
    // refused, not resolved. A root that holds one therefore matches nothing.
    for (const fs::path& part : path_parts) {
        if (is_dot_or_dot_dot(part)) return std::nullopt;
    }
    for (std::size_t i = 0; i < root_parts.size(); ++i) {
        if (root_parts[i] != path_parts[i]) return std::nullopt;
    }
    fs::path relative;
    // For the root "/shoot/day" the parts are "/", "shoot" and "day", so "/shoot/day//sub/a.jpg"
    // is copied from index 3 and gives "sub/a.jpg".
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) relative /= path_parts[i];
    return relative;
}

bool inside_shoot(const fs::path& root, const fs::path& path) { return path_below_root(root, path).has_value(); }

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_plain_relative(const fs::path& relative) {
    if (relative.empty() || relative.has_root_path()) return false;
    const std::vector<fs::path> parts = components(relative);
    if (parts.empty()) return false;
    for (const fs::path& part : parts) {
        if (is_dot_or_dot_dot(part)) return false;
    }
    return true;
}

Result<ShootEntry> open_shoot_entry(const platform::Dir& root, const fs::path& root_path, const fs::path& path,
                                    platform::Creation creation) {
    const std::optional<fs::path> relative = path_below_root(root_path, path);
    if (!relative) return outside_error(root_path, path);
    // Only the parent is opened, an empty path for a frame directly in the root; the file name is
    // passed on without being looked up here.
    Result<platform::Dir> folder = platform::open_folders_below(root, relative->parent_path(), creation);
    if (!folder) {
        return make_error("не создать папку {}: {}", path_text(path.parent_path()), folder.error().message());
    }
    return ShootEntry{std::move(*folder), relative->filename().native(), path};
}

Result<ShootPhoto> find_shoot_photo(const platform::Dir& root, const fs::path& root_path, const fs::path& path) {
    std::optional<fs::path> relative = path_below_root(root_path, path);
    if (!relative) return outside_error(root_path, path);
    platform::RegularEntry found = VT_TRY(platform::find_regular_below(root, *relative, path));
    return ShootPhoto{ShootEntry{std::move(found.folder), std::move(found.name), path}, std::move(*relative),
                      found.stat};
}

Result<ShootPhoto> find_shoot_photo(const fs::path& root_path, const fs::path& path) {
    // Checked before the root is opened, so a path outside is reported as such even when the root
    // cannot be opened.
    if (!path_below_root(root_path, path)) return outside_error(root_path, path);
    const platform::Dir root = VT_TRY(platform::Dir::open(root_path));
    return find_shoot_photo(root, root_path, path);
}

}  // namespace vt_photo_core::shoot
