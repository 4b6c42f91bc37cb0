#include "vt_photo_core/fileops/paths.hpp"

#include "vt_photo_core/base/text.hpp"

#include <vector>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

// The non-empty components of a path ("/a/b/" gives "/", "a", "b").
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

bool is_dot_or_dot_dot(const fs::path& part) { return part == "." || part == ".."; }

}  // namespace

std::optional<fs::path> path_below_root(const fs::path& root, const fs::path& path) {
    if (!root.is_absolute() || !path.is_absolute()) return std::nullopt;
    // The system reads a name only up to a NUL: "a.jpg\0.png" would act on a.jpg under another key.
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> path_parts = components(path);
    if (path_parts.size() <= root_parts.size()) return std::nullopt;
    for (const fs::path& part : path_parts) {
        if (is_dot_or_dot_dot(part)) return std::nullopt;
    }
    for (std::size_t i = 0; i < root_parts.size(); ++i) {
        if (root_parts[i] != path_parts[i]) return std::nullopt;
    }
    fs::path relative;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) relative /= path_parts[i];
    return relative;
}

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

bool first_component_is(const fs::path& root, const fs::path& path, std::string_view name) {
    const std::optional<fs::path> relative = path_below_root(root, path);
    if (!relative) return false;
    return equals_ignoring_ascii_case(relative->begin()->native(), name);
}

bool is_in_result_folder(const fs::path& root, const fs::path& path) {
    return first_component_is(root, path, rejected_folder) || first_component_is(root, path, selected_folder);
}

fs::path selected_dir(const fs::path& root) { return root / selected_folder; }
fs::path rejected_dir(const fs::path& root) { return root / rejected_folder; }

Result<fs::path> rejected_target(const fs::path& root, const fs::path& path) {
    const std::optional<fs::path> relative = path_below_root(root, path);
    if (!relative) return make_error("кадр {} лежит вне съёмки {}", path_text(path), path_text(root));
    if (first_component_is(root, path, rejected_folder)) return make_error("кадр уже в {}", rejected_folder);
    // A copy in `_Selected` could never be moved back: nothing is restored into a result folder.
    if (first_component_is(root, path, selected_folder)) {
        return make_error("кадр лежит в {} - не перемещаю", selected_folder);
    }
    return rejected_dir(root) / *relative;
}

}  // namespace vt_photo_core::fileops
