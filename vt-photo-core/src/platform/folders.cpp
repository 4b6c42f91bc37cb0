#include "vt_photo_core/platform/folders.hpp"

#include "vt_photo_core/base/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vt_photo_core::platform {

void FolderListing::Closer::operator()(void* folder) const { ::closedir(static_cast<DIR*>(folder)); }

Result<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
    // opendir opens with O_DIRECTORY | O_CLOEXEC.
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return make_error("{}: {}", path_text(folder), errno_text(errno));
    return FolderListing(listing);
}

std::optional<FolderEntry> FolderListing::next() {
    DIR* listing = static_cast<DIR*>(folder_.get());
    while (true) {
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) return std::nullopt;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat attributes {};
        if (::fstatat(::dirfd(listing), entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) continue;
        EntryKind kind = EntryKind::other;
        if (S_ISREG(attributes.st_mode)) kind = EntryKind::file;
        else if (S_ISDIR(attributes.st_mode)) kind = EntryKind::folder;
        else if (S_ISLNK(attributes.st_mode)) kind = EntryKind::link;
        return FolderEntry{std::string(name), kind};
    }
}

}  // namespace vt_photo_core::platform
