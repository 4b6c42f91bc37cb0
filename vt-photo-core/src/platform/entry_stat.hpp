// Inside the platform layer only: the record of an entry made from what stat(2) answered.
#pragma once

#include "vt_photo_core/platform/sys.hpp"

#include <sys/stat.h>

namespace vt_photo_core::platform {

inline EntryStat entry_stat(const struct stat& info) {
    EntryStat entry;
    entry.device = static_cast<std::uint64_t>(info.st_dev);
    entry.inode = static_cast<std::uint64_t>(info.st_ino);
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.links = static_cast<std::uint64_t>(info.st_nlink);
    entry.owner = static_cast<std::uint32_t>(info.st_uid);
    entry.mtime = info.st_mtim;
    entry.is_regular = S_ISREG(info.st_mode);
    entry.is_folder = S_ISDIR(info.st_mode);
    entry.is_link = S_ISLNK(info.st_mode);
    entry.is_sticky = (info.st_mode & S_ISVTX) != 0;
    return entry;
}

}  // namespace vt_photo_core::platform
