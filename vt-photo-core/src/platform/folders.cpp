/*
 * Lists a folder one entry at a time through a readdir stream. open() opens the path and hands it
 * to of(), which gives the stream its own descriptor; next_name() then yields bare names, and
 * next() builds on it by adding each entry's kind. Both advance the same stream, so a name taken
 * by one is not seen by the other.
 */
#include "vt_photo_core/platform/folders.hpp"

#include "vt_photo_core/base/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt_photo_core::platform {

void FolderListing::Closer::operator()(void* folder) const { ::closedir(static_cast<DIR*>(folder)); }

Result<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
    const Dir opened = VT_TRY(Dir::open(folder));
    return of(opened);
}

Result<FolderListing> FolderListing::of(const Dir& folder) {
    // The stream gets a descriptor of its own (close-on-exec), so it reads from the start and the
    // folder's descriptor stays with its owner.
    int own;
    do {
        own = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (own < 0 && errno == EINTR);
    if (own < 0) return make_error("{}: {}", path_text(folder.path()), errno_text(errno));
    DIR* stream = ::fdopendir(own);
    if (stream == nullptr) {
        // Saved before close(), which may set errno itself.
        const int error_number = errno;
        ::close(own);
        return make_error("{}: {}", path_text(folder.path()), errno_text(error_number));
    }
    return FolderListing(stream, folder.path());
}

Result<std::optional<std::string>> FolderListing::next_name() {
    DIR* listing = static_cast<DIR*>(folder_.get());
    while (true) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) return make_error("{}: {}", path_text(path_), errno_text(errno));
            return std::optional<std::string>();
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        return std::optional<std::string>(name);
    }
}

std::optional<FolderEntry> FolderListing::next() {
    DIR* listing = static_cast<DIR*>(folder_.get());
    while (true) {
        Result<std::optional<std::string>> name = next_name();
        // A read error ends this listing just as the last entry does; next_name() is the call that
        // reports it.
        if (!name || !*name) return std::nullopt;
        struct stat attributes {};
        // Looked up relative to the open folder and without following links, so a link is reported
        // as a link. An entry that cannot be examined, such as one removed since readdir, is
        // skipped.
        if (::fstatat(::dirfd(listing), (*name)->c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0) continue;
        EntryKind kind = EntryKind::other;
        if (S_ISREG(attributes.st_mode))
            kind = EntryKind::file;
        else if (S_ISDIR(attributes.st_mode))
            kind = EntryKind::folder;
        else if (S_ISLNK(attributes.st_mode))
            kind = EntryKind::link;
        return FolderEntry{std::move(**name), kind};
    }
}

}  // namespace vt_photo_core::platform
