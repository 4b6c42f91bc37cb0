/*
 * Moves a file to a new name without ever replacing what is already there. Both move paths end in
 * platform::rename_no_replace_at, which takes an opened directory and a bare name on each side;
 * the checks made before it exist for a clear message, because a target can still appear between
 * check and rename. A replaceable stage hook is called at fixed points, including the steps inside
 * the rename.
 */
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

// A bare name such as "a.jpg" has an empty parent, which cannot be opened as a directory, so it
// becomes ".".
fs::path parent_or_here(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

Error exists_error(const fs::path& target) {
    return make_error("цель уже существует: {} - не перезаписываем", path_text(target));
}

}  // namespace

void set_file_op_stage_hook(FileOpStageHook hook) {
    stage_hook = hook;
    // The platform hook is set and cleared together with ours, so the rename reports steps only
    // while somebody listens.
    platform::set_rename_step_hook(hook != nullptr ? pass_rename_step : nullptr);
}

void file_op_stage(FileOpStage stage) {
    if (stage_hook != nullptr) stage_hook(stage);
}

// Neither checks the target nor creates its folder: a taken name comes back as the plain system
// error text.
Result<void> move_file_ex(const fs::path& source, const fs::path& target) {
    const platform::Dir from = VT_TRY(platform::Dir::open(parent_or_here(source)));
    const platform::Dir to = VT_TRY(platform::Dir::open(parent_or_here(target)));
    const int error = platform::rename_no_replace_at(from, source.filename().native(), to, target.filename().native());
    if (error != 0) return Error(errno_text(error));
    return {};
}

Result<void> move_no_overwrite_checked(const fs::path& source, const fs::path& target) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link also counts as a taken target.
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

Result<void> move_entry(const shoot::ShootEntry& source, const shoot::ShootEntry& target) {
    Result<std::optional<platform::EntryStat>> existing = target.folder.stat_entry(target.name);
    if (existing && *existing) return exists_error(target.path);
    const int error = platform::rename_no_replace_at(source.folder, source.name, target.folder, target.name);
    // The target may have appeared since the check above; EEXIST then gives the same message as
    // the check does.
    if (error == EEXIST) return exists_error(target.path);
    if (error != 0) return Error(errno_text(error));
    return {};
}

}  // namespace vt_photo_core::fileops
