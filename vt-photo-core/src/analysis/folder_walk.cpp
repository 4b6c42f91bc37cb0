/*
 * Walks a folder tree with an explicit stack instead of recursion and hands supported images to
 * on_file, other regular files to on_other_file if one is given. Folders found on the way are
 * stacked with their depth and opened later, the most recently found first. Cancellation, or false
 * from on_file, ends the whole walk.
 */
#include "vt_photo_core/analysis/folder_walk.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/platform/folders.hpp"

#include <utility>
#include <vector>

namespace vt_photo_core {
namespace {

constexpr std::string_view log_target = "vt_photo_core::pipeline";

}  // namespace

void folder_walk(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                 const std::function<bool(std::filesystem::path)>& on_file,
                 const std::function<void(const std::filesystem::path&)>& on_other_file) {
    std::vector<std::pair<std::filesystem::path, std::uint32_t>> pending;
    pending.emplace_back(root, 0);
    while (!pending.empty()) {
        // Moved out before pop_back destroys the element; a reference into the vector would also
        // dangle once subfolders are added.
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        if (cancel.load(std::memory_order_relaxed)) return;
        // The root has depth 0, and a folder exactly at the limit is still read.
        if (depth > FOLDER_DEPTH_LIMIT) {
            log::warn(log_target, "глубина каталогов > {}, ветка пропущена: {}", FOLDER_DEPTH_LIMIT, path_text(folder));
            continue;
        }
        Result<platform::FolderListing> listing = platform::FolderListing::open(folder);
        // A folder that cannot be opened is passed over without a message, and the walk continues.
        if (!listing) continue;
        while (const std::optional<platform::FolderEntry> entry = listing->next()) {
            if (cancel.load(std::memory_order_relaxed)) return;
            // Links are not followed, so a link to a parent cannot make the walk loop.
            if (entry->kind == platform::EntryKind::link) continue;
            std::filesystem::path path = folder / entry->name;
            if (entry->kind == platform::EntryKind::folder) {
                pending.emplace_back(std::move(path), depth + 1);
                continue;
            }
            if (entry->kind != platform::EntryKind::file) continue;
            if (!is_supported_image(path)) {
                if (on_other_file) on_other_file(path);
                continue;
            }
            if (!on_file(std::move(path))) return;
        }
    }
}

}  // namespace vt_photo_core
