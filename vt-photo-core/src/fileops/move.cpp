#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/stages.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

FileOpStageHook stage_hook = nullptr;
bool link_road_forced = false;

}  // namespace

void set_file_op_stage_hook(FileOpStageHook hook) { stage_hook = hook; }

void file_op_stage(FileOpStage stage) {
    if (stage_hook != nullptr) stage_hook(stage);
}

void force_link_road(bool forced) { link_road_forced = forced; }

std::string system_failure_text(int error_number) {
    char buffer[256];
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (код {:#x})", text, error_number);
}

Result<void> move_by_link(const fs::path& source, const fs::path& target) {
    if (::link(source.c_str(), target.c_str()) != 0) return Error(system_failure_text(errno));
    file_op_stage(FileOpStage::after_link);
    if (::unlink(source.c_str()) != 0) {
        const int unlink_error = errno;
        // Both names point at the same file now; dropping the new one leaves it where it was.
        ::unlink(target.c_str());
        return Error(system_failure_text(unlink_error));
    }
    return {};
}

Result<void> move_file_ex(const fs::path& source, const fs::path& target) {
    if (link_road_forced) return move_by_link(source, target);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    const int error = errno;
    if (error == EINVAL || error == ENOSYS) return move_by_link(source, target);
    return Error(system_failure_text(error));
}

Result<void> move_no_overwrite_checked(const fs::path& source, const fs::path& target) {
    struct stat target_stat {};
    if (::stat(target.c_str(), &target_stat) == 0) {
        return make_error("цель уже существует: {} - не перезаписываем", path_text(target));
    }
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) {
            return make_error("не создать папку {}: {}", path_text(parent), errno_text(error.value()));
        }
    }
    return move_file_ex(source, target);
}

}  // namespace vt_photo_core::fileops
