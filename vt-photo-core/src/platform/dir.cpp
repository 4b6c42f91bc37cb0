/*
 * Works on folder entries through an open folder descriptor, so that a step names one entry
 * instead of walking a whole path again. Failures come back as an Error naming the path, except
 * that the no-replace rename and the linking of an unnamed file answer 0 or a bare errno value.
 * The no-replace rename tries renameat2, then a hard link, then a reservation, and moves on only
 * when the file system refuses the kind of call. Two variables of this namespace, the forced road
 * and the step hook, steer and watch that chain.
 */
#include "vt_photo_core/platform/dir.hpp"

#include "vt_photo_core/base/text.hpp"

#include "vt_photo_core/platform/folders.hpp"

#include "entry_stat.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt_photo_core::platform {
namespace {

// Read by rename_no_replace_at and open_unnamed_file without any lock. Forcing the link road only
// skips renameat2: a refused link still falls through to the reservation.
RenameRoad forced_road = RenameRoad::automatic;
RenameStepHook step_hook = nullptr;

// Called between two system calls of one rename, so the hook sees the folder in its middle state:
// an empty reservation under the new name, or one file under both names.
void pass_step(RenameStep step) {
    if (step_hook != nullptr) step_hook(step);
}

Error system_error(const std::filesystem::path& path, int error_number) {
    return make_error("{}: {}", path_text(path), errno_text(error_number));
}

Error not_a_folder(const std::filesystem::path& path) {
    return make_error("{}: не папка, а ссылка или файл", path_text(path));
}

Error not_regular(const std::filesystem::path& path) {
    return make_error("{}: не обычный файл - не трогаю", path_text(path));
}

// Checks on an open descriptor that it is a regular file; the descriptor is closed otherwise.
Result<File> regular_only(int fd, const std::filesystem::path& path) {
    // The descriptor gets its owner before the checks, so both error returns below close it.
    File file(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return system_error(path, errno);
    if (!S_ISREG(info.st_mode)) return not_regular(path);
    return file;
}

// Opening a FIFO without a writer would block; O_NONBLOCK makes it return at once, and the type is
// then judged on the descriptor. O_NOCTTY keeps an opened terminal from becoming the controlling
// one.
constexpr int read_without_waiting = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// Answers the descriptor, or -1 with errno left for the caller to read. The mode matters only when
// the flags can create a file.
int openat_retrying(int dir_fd, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dir_fd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A rename refused because the file system does not know the no-replace flag.
bool flag_refused(int error_number) {
    // EINVAL has other causes too; such a rename also goes on to the link road, which then answers
    // with its own error number.
    return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// A hard link refused because the file system does not make them (FAT, exFAT, some FUSE ones).
bool link_refused(int error_number) {
    // Linux answers EPERM for a hard link to a folder as well, so a folder reaches the reservation
    // road, where renaming it over a regular file fails.
    return error_number == EPERM || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// Reserve the target with an empty file of our own, then rename the source over it. A target that
// is no longer our empty reservation when the rename is due counts as taken.
int rename_over_reservation(const Dir& from, const std::string& from_name, const Dir& to, const std::string& to_name) {
    // O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link, and that
    // number is the answer to the caller.
    const int fd = openat_retrying(to.fd(), to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    struct stat reserved {};
    // When this fails the reservation has no known identity, still_ours is false, and nothing is
    // renamed over or unlinked.
    const bool known = ::fstat(fd, &reserved) == 0;
    ::close(fd);
    pass_step(RenameStep::reserved);

    // The name must still lead to the same inode on the same device, and the file must still be
    // empty: one that somebody has written into is no longer a mere reservation.
    auto still_ours = [&] {
        struct stat now {};
        if (::fstatat(to.fd(), to_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
        return known && S_ISREG(now.st_mode) && now.st_size == 0 && now.st_ino == reserved.st_ino &&
               now.st_dev == reserved.st_dev;
    };
    if (!still_ours()) return EEXIST;
    if (::renameat(from.fd(), from_name.c_str(), to.fd(), to_name.c_str()) == 0) return 0;
    // Kept aside because the calls in the clean-up below may overwrite errno.
    const int error_number = errno;
    // Checked again, so that a file which took the reservation's place is not removed with it.
    if (still_ours()) ::unlinkat(to.fd(), to_name.c_str(), 0);
    return error_number;
}

// Link the file under its new name, then remove the old one; when the old name cannot go, the new
// one goes again, so the file keeps a single name.
int rename_by_link(const Dir& from, const std::string& from_name, const Dir& to, const std::string& to_name) {
    // linkat never replaces an existing name, it fails with EEXIST; that is what makes this road a
    // no-replace one.
    if (::linkat(from.fd(), from_name.c_str(), to.fd(), to_name.c_str(), 0) != 0) {
        const int error_number = errno;
        if (link_refused(error_number)) return rename_over_reservation(from, from_name, to, to_name);
        return error_number;
    }
    pass_step(RenameStep::linked);
    if (::unlinkat(from.fd(), from_name.c_str(), 0) != 0) {
        const int error_number = errno;
        ::unlinkat(to.fd(), to_name.c_str(), 0);
        return error_number;
    }
    return 0;
}

}  // namespace

// Links anywhere in the path are followed here, unlike in open_child; O_DIRECTORY refuses whatever
// is not a folder in the end.
Result<Dir> Dir::open(const std::filesystem::path& path) {
    const int fd = openat_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return system_error(path, errno);
    return Dir(File(fd, path));
}

Result<Dir> Dir::open_child(const std::string& name, Creation creation) const {
    const std::filesystem::path path = entry_path(name);
    // O_NOFOLLOW guards only the last component, so a name with a slash could still pass through a
    // link, and ".." would climb out of this folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return not_a_folder(path);
    }
    // EEXIST is no failure: the entry may be the wanted folder, and the open below decides that.
    // The umask narrows 0777.
    if (creation == Creation::allowed && ::mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return system_error(path, errno);
    }
    const int child = openat_retrying(fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (child < 0) {
        const int error_number = errno;
        // A link in the folder's place can show up as either number when O_DIRECTORY and
        // O_NOFOLLOW are combined.
        if (error_number == ELOOP || error_number == ENOTDIR) return not_a_folder(path);
        return system_error(path, error_number);
    }
    return Dir(File(child, path));
}

// A missing entry is an empty optional and not an error; a link is described itself, not its
// target.
Result<std::optional<EntryStat>> Dir::stat_entry(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return std::optional(entry_stat(info));
    if (errno == ENOENT) return std::optional<EntryStat>();
    return system_error(entry_path(name), errno);
}

Result<EntryStat> Dir::stat_self() const { return file_.stat(); }

Result<File> Dir::open_file(const std::string& name, OpenMode how, mode_t mode) const {
    const int file = openat_retrying(fd(), name.c_str(), open_flags(how) | O_NOFOLLOW, mode);
    if (file < 0) return system_error(entry_path(name), errno);
    return File(file, entry_path(name));
}

Result<File> Dir::open_regular(const std::string& name) const {
    const int file = openat_retrying(fd(), name.c_str(), read_without_waiting | O_NOFOLLOW, 0);
    if (file < 0) {
        // ELOOP here means that the name is a link. A folder does open for reading and is turned
        // away by regular_only instead.
        if (errno == ELOOP) return not_regular(entry_path(name));
        return system_error(entry_path(name), errno);
    }
    return regular_only(file, entry_path(name));
}

Result<File> open_regular_file(const std::filesystem::path& path) {
    const int file = openat_retrying(AT_FDCWD, path.c_str(), read_without_waiting, 0);
    if (file < 0) return system_error(path, errno);
    return regular_only(file, path);
}

// Refuses only what exists and is not a regular file, folders included. A path that stat cannot
// answer for, such as a missing one, passes.
Result<void> refuse_special_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return not_regular(path);
    return {};
}

// A missing file gives an empty optional, an empty file an empty string. Only a link in the last
// place is refused; links among the parent folders are followed.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    const int fd = openat_retrying(AT_FDCWD, path.c_str(), read_without_waiting | O_NOFOLLOW, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno == ELOOP) return not_regular(path);
        return system_error(path, errno);
    }
    const File file = VT_TRY(regular_only(fd, path));
    return std::optional<std::string>(VT_TRY(file.read_up_to(std::string().max_size())));
}

// For "a/b/c.jpg" it opens a, then b, and answers the open folder b, the name c.jpg and its
// record. `shown` serves the error messages only.
Result<RegularEntry> find_regular_below(const Dir& base, const std::filesystem::path& relative,
                                        const std::filesystem::path& shown) {
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : relative) {
        // A trailing slash yields an empty last part; dropping it makes "a/b/" read as "a/b".
        if (!part.empty()) parts.push_back(part.native());
    }
    if (parts.empty()) return not_regular(shown);
    Dir folder = VT_TRY(base.duplicate());
    // Stops before the last part, which names the file: with three parts, i takes 0 and 1.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (name == "." || name == "..") return system_error(shown, EINVAL);
        // One component at a time, so that O_NOFOLLOW applies to each folder on the way and not
        // just to the last.
        const int child = openat_retrying(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (child < 0) {
            const int error_number = errno;
            if (error_number == ELOOP || error_number == ENOTDIR) {
                return make_error("{}: путь идёт через ссылку или файл ({}) - не трогаю", path_text(shown),
                                  path_text(std::filesystem::path(name)));
            }
            return system_error(shown, error_number);
        }
        folder = Dir(File(child, folder.entry_path(name)));
    }
    const std::string& name = parts.back();
    if (name == "." || name == "..") return not_regular(shown);
    struct stat info {};
    // Unlike in stat_entry, a missing file is an error here.
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return system_error(shown, errno);
    if (!S_ISREG(info.st_mode)) return not_regular(shown);
    return RegularEntry{std::move(folder), name, entry_stat(info)};
}

// The file has no name and vanishes with its last descriptor unless link_unnamed names it first.
// An empty optional tells the caller to take another way.
Result<std::optional<File>> Dir::open_unnamed_file(mode_t mode) const {
    // Naming such a file takes a hard link, which the reservation road does without.
    if (forced_road == RenameRoad::reservation) return std::optional<File>();
    const int file = openat_retrying(fd(), ".", O_TMPFILE | O_WRONLY, mode);
    if (file >= 0) return std::optional<File>(File(file, path()));
    const int error_number = errno;
    // EISDIR is what a kernel that does not know O_TMPFILE answers, since it sees a folder being
    // opened for writing.
    if (error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL) {
        return std::optional<File>();
    }
    return system_error(path(), error_number);
}

// The entry in /proc/self/fd is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the open
// file behind it. A taken name is not replaced: the answer is then EEXIST.
int Dir::link_unnamed(const File& file, const std::string& name) const {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", file.fd());
    if (::linkat(AT_FDCWD, proc_path, fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// An existing file under the new name is replaced, unlike in rename_no_replace_at.
Result<void> Dir::rename_own(const std::string& from, const std::string& to) const {
    if (::renameat(fd(), from.c_str(), fd(), to.c_str()) != 0) return system_error(entry_path(from), errno);
    return {};
}

Result<void> Dir::remove_file(const std::string& name) const {
    if (::unlinkat(fd(), name.c_str(), 0) != 0) return system_error(entry_path(name), errno);
    return {};
}

Result<void> Dir::set_mtime(const std::string& name, const timespec& mtime) const {
    // The access time is passed as it stands rather than as UTIME_OMIT: some FUSE file systems
    // (exFAT among them) answer success to an omitted access time and then set nothing.
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return system_error(entry_path(name), errno);
    // The order is fixed by utimensat: access time first, modification time second.
    const timespec times[2] = {info.st_atim, mtime};
    if (::utimensat(fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return system_error(entry_path(name), errno);
    }
    return {};
}

// On Linux, syncing a file does not ensure that its entry in the folder has reached the disk; the
// folder needs a sync of its own.
Result<void> Dir::sync() const { return file_.sync_all(); }

Result<std::vector<std::string>> Dir::list() const {
    FolderListing listing = VT_TRY(FolderListing::of(*this));
    std::vector<std::string> names;
    while (std::optional<std::string> name = VT_TRY(listing.next_name())) names.push_back(std::move(*name));
    return names;
}

// Opens "." anew instead of using dup, which would share one read position between both
// descriptors, so that listing one would move the other.
Result<Dir> Dir::duplicate() const {
    const int copy = openat_retrying(fd(), ".", O_RDONLY | O_DIRECTORY, 0);
    if (copy < 0) return system_error(path(), errno);
    return Dir(File(copy, path()));
}

// Each part goes through open_child, so links, "." and ".." are refused. Empty folders give a
// duplicate of base. When a later part fails, the folders already created stay.
Result<Dir> open_folders_below(const Dir& base, const std::filesystem::path& folders, Creation creation) {
    Dir current = VT_TRY(base.duplicate());
    for (const std::filesystem::path& part : folders) {
        if (part.empty()) continue;
        current = VT_TRY(current.open_child(part.native(), creation));
    }
    return current;
}

// Answers 0 or an errno value, EEXIST when the new name is taken. The source and target folders
// may differ.
int rename_no_replace_at(const Dir& from, const std::string& from_name, const Dir& to, const std::string& to_name) {
    switch (forced_road) {
        case RenameRoad::link: return rename_by_link(from, from_name, to, to_name);
        case RenameRoad::reservation: return rename_over_reservation(from, from_name, to, to_name);
        case RenameRoad::automatic: break;
    }
    if (::renameat2(from.fd(), from_name.c_str(), to.fd(), to_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error_number = errno;
    if (flag_refused(error_number)) return rename_by_link(from, from_name, to, to_name);
    return error_number;
}

// Stays in force for the whole process until it is set again.
void force_rename_road(RenameRoad road) { forced_road = road; }
RenameRoad forced_rename_road() { return forced_road; }
void set_rename_step_hook(RenameStepHook hook) { step_hook = hook; }

}  // namespace vt_photo_core::platform
