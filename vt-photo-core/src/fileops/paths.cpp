/*
 * Decides where a rejected photo goes and recognises paths that already lie in one of the two
 * result folders. The decisions rest on the path relative to the shoot root, as given by
 * path_below_root, and on its first component; nothing here creates or moves a file.
 */
#include "vt_photo_core/fileops/paths.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;
using shoot::path_below_root;

// Only the top level counts: below /shoot, "_rejected/a.jpg" matches "_Rejected", but
// "sub/_Rejected/a.jpg" does not. A path outside the root never matches.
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
    // Subfolders are kept, so /shoot/sub/a.jpg becomes /shoot/_Rejected/sub/a.jpg and equal names
    // from different folders do not collide.
    return rejected_dir(root) / *relative;
}

}  // namespace vt_photo_core::fileops
