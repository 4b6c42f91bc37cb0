#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/fileops/stages.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

FileOpStageHook stage_hook = nullptr;

void pass_rename_step(platform::RenameStep step) {
    switch (step) {
        case platform::RenameStep::linked: file_op_stage(FileOpStage::after_link); break;
        case platform::RenameStep::reserved: file_op_stage(FileOpStage::after_reservation); break;
    }
}

fs::path parent_or_here(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

Error exists_error(const fs::path& target) {
    return make_error("цель уже существует: {} - не перезаписываем", path_text(target));
}

}  // namespace

void set_file_op_stage_hook(FileOpStageHook hook) {
    stage_hook = hook;
    platform::set_rename_step_hook(hook != nullptr ? pass_rename_step : nullptr);
}

void file_op_stage(FileOpStage stage) {
    if (stage_hook != nullptr) stage_hook(stage);
}

Result<void> move_file_ex(const fs::path& source, const fs::path& target) {
    const platform::Dir from = VT_TRY(platform::Dir::open(parent_or_here(source)));
    const platform::Dir to = VT_TRY(platform::Dir::open(parent_or_here(target)));
    const int error = platform::rename_no_replace_at(from, source.filename().native(), to, target.filename().native());
    if (error != 0) return Error(errno_text(error));
    return {};
}

Result<void> move_no_overwrite_checked(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) return exists_error(target);
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, error);
        if (error) {
            return make_error("не создать папку {}: {}", path_text(parent), errno_text(error.value()));
        }
    }
    return move_file_ex(source, target);
}

Result<ShootEntry> open_shoot_entry(const platform::Dir& root, const fs::path& root_path, const fs::path& path,
                                    platform::Creation creation) {
    const std::optional<fs::path> relative = path_below_root(root_path, path);
    if (!relative) return make_error("кадр {} лежит вне съёмки {}", path_text(path), path_text(root_path));
    Result<platform::Dir> folder = platform::open_folders_below(root, relative->parent_path(), creation);
    if (!folder) {
        return make_error("не создать папку {}: {}", path_text(path.parent_path()), folder.error().message());
    }
    return ShootEntry{std::move(*folder), relative->filename().native(), path};
}

Result<ShootPhoto> find_shoot_photo(const platform::Dir& root, const fs::path& root_path, const fs::path& path) {
    std::optional<fs::path> relative = path_below_root(root_path, path);
    if (!relative) return make_error("кадр {} лежит вне съёмки {}", path_text(path), path_text(root_path));
    platform::RegularEntry found = VT_TRY(platform::find_regular_below(root, *relative, path));
    return ShootPhoto{ShootEntry{std::move(found.folder), std::move(found.name), path}, std::move(*relative),
                      found.stat};
}

Result<ShootPhoto> find_shoot_photo(const fs::path& root_path, const fs::path& path) {
    if (!path_below_root(root_path, path)) {
        return make_error("кадр {} лежит вне съёмки {}", path_text(path), path_text(root_path));
    }
    const platform::Dir root = VT_TRY(platform::Dir::open(root_path));
    return find_shoot_photo(root, root_path, path);
}

Result<void> move_entry(const ShootEntry& source, const ShootEntry& target) {
    Result<std::optional<platform::EntryStat>> existing = target.folder.stat_entry(target.name);
    if (existing && *existing) return exists_error(target.path);
    const int error = platform::rename_no_replace_at(source.folder, source.name, target.folder, target.name);
    if (error == EEXIST) return exists_error(target.path);
    if (error != 0) return Error(errno_text(error));
    return {};
}

}  // namespace vt_photo_core::fileops
