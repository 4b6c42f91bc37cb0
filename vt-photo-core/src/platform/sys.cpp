/*
 * Wraps the Linux file and process calls so that failures come back as a Result whose message
 * names the path and the errno text. File owns one descriptor and closes it on destruction; moving
 * it hands the descriptor over and leaves -1 behind. The free functions either build on File, as
 * the whole-file read, the new-file write and the lock do, or make a single call on a path.
 * Outcomes a caller is expected to handle, such as a missing entry, a taken name or a held lock,
 * are ordinary values and not errors.
 */
#include "vt_photo_core/platform/sys.hpp"

#include "entry_stat.hpp"
#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace vt_photo_core::platform {
namespace {

Error system_error(const std::filesystem::path& path, int error_number) {
    return make_error("{}: {}", path_text(path), errno_text(error_number));
}

// open(2) with O_CLOEXEC, retried on EINTR: the descriptor, or minus the errno.
int open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

// Times before 1970 become 0, and the fraction is cut, not rounded: 5 s and 250,999,999 ns give
// 5250.
std::int64_t unix_ms(const timespec& time) {
    if (time.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// stat or lstat: the entry, or none for ENOENT and ENOTDIR.
Result<std::optional<EntryStat>> stat_with(int (*call)(const char*, struct stat*), const std::filesystem::path& path) {
    struct stat info {};
    if (call(path.c_str(), &info) == 0) return std::optional<EntryStat>(entry_stat(info));
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryStat>();
    return system_error(path, errno);
}

}  // namespace

int open_flags(OpenMode how) {
    switch (how) {
        case OpenMode::read: return O_RDONLY;
        case OpenMode::write_existing: return O_WRONLY;
        // With O_APPEND the kernel moves to the current end before each write, so existing content
        // is not overwritten; O_RDWR lets the same descriptor read it back.
        case OpenMode::append_or_create: return O_RDWR | O_APPEND | O_CREAT;
        // O_EXCL makes the existence check and the creation one step: a name already there gives
        // EEXIST, which write_new_file reports as false.
        case OpenMode::create_new: return O_WRONLY | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

std::int64_t EntryStat::mtime_ms() const { return unix_ms(mtime); }

File::~File() { close(); }

// The source is set to -1 so that its destructor does not close the descriptor now owned here.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

Result<File> File::open(const std::filesystem::path& path, int flags, mode_t mode) {
    const int fd = open_descriptor(path, flags, mode);
    if (fd < 0) return system_error(path, -fd);
    return File(fd, path);
}

Result<File> File::open(const std::filesystem::path& path, OpenMode how, mode_t mode) {
    return open(path, open_flags(how), mode);
}

// Hands back the bare errno where the caller must tell one failure from another before any message
// is made.
std::variant<File, int> File::open_or_error_number(const std::filesystem::path& path, int flags, mode_t mode) {
    const int fd = open_descriptor(path, flags, mode);
    if (fd < 0) return -fd;
    return File(fd, path);
}

// One write may take fewer bytes than offered, so the loop drops what was taken and offers the
// rest. After an error, the part already written stays in the file.
Result<void> File::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error(path_, errno);
        }
        // A zero-byte write of a non-empty buffer makes no progress; report it rather than spin.
        if (written == 0) return system_error(path_, EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// fdatasync may leave out metadata that is not needed to read the data back, such as the
// modification time; sync_all flushes that too.
Result<void> File::sync_data() const {
    if (::fdatasync(fd_) != 0) return system_error(path_, errno);
    return {};
}

Result<void> File::sync_all() const {
    if (::fsync(fd_) != 0) return system_error(path_, errno);
    return {};
}

// A length beyond the current end extends the file with zero bytes.
Result<void> File::truncate(std::uint64_t length) const {
    int status;
    do {
        status = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (status != 0 && errno == EINTR);
    if (status != 0) return system_error(path_, errno);
    return {};
}

Result<std::uint64_t> File::size() const {
    const EntryStat info = VT_TRY(stat());
    return info.size;
}

Result<EntryStat> File::stat() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return system_error(path_, errno);
    return entry_stat(info);
}

// Reads from the current file position, not from the start, until the limit or the end of the
// file. With a limit of 4 on a six-byte file, the first read asks for min(65536, 4) bytes and the
// loop ends.
Result<std::string> File::read_up_to(std::size_t limit) const {
    std::string bytes;
    // The size only saves reallocations. If it can't be had, or the file grows or shrinks
    // meanwhile, the loop below still decides how much is returned.
    if (Result<std::uint64_t> length = size(); length) bytes.reserve(std::min<std::uint64_t>(*length, limit));
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_error(path_, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

Result<void> File::set_mtime(const timespec& mtime) const {
    // UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
    // set.
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::futimens(fd_, times) != 0) return system_error(path_, errno);
    return {};
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<void> File::close_reporting() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // Forgotten before the close, so that neither the destructor nor a second call closes a number
    // the system may have given to another file by then.
    fd_ = -1;
    // The descriptor is released even when close fails (and must not be closed a second time).
    if (::close(fd) != 0) return system_error(path_, errno);
    return {};
}

// An empty optional means that someone else holds the lock; errors are kept for real failures. The
// file is created when missing, and its content is not touched.
Result<std::optional<LockFile>> LockFile::try_acquire(const std::filesystem::path& path) {
    File file = VT_TRY(File::open(path, O_RDWR | O_CREAT, 0600));
    int status;
    do {
        status = ::flock(file.fd(), LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    // The flock belongs to the open file description, so it survives the move into the LockFile.
    // On the other two paths the local File closes the descriptor.
    if (status == 0) return std::optional<LockFile>(LockFile(std::move(file)));
    if (errno == EWOULDBLOCK) return std::optional<LockFile>();
    return system_error(path, errno);
}

// An inode number is unique only within its device, so both numbers are needed to tell two folders
// apart. Links are followed, so a link and its target give the same identity.
Result<FolderIdentity> folder_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return system_error(path, errno);
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path) {
    const int fd = open_descriptor(path, O_RDONLY, 0);
    // Only ENOENT counts as missing here. A path that runs through a regular file gives ENOTDIR,
    // which is an error, unlike in stat_path.
    if (fd == -ENOENT) return std::optional<std::string>();
    if (fd < 0) return system_error(path, -fd);
    const File file(fd, path);
    return std::optional<std::string>(VT_TRY(file.read_up_to(std::string().max_size())));
}

// True means the bytes were written and synced, false that the name was taken and left alone. The
// sync covers the file itself; making its new name durable takes a sync_folder on the parent.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::variant<File, int> opened = File::open_or_error_number(path, open_flags(OpenMode::create_new), mode);
    if (const int* error_number = std::get_if<int>(&opened)) {
        if (*error_number == EEXIST) return false;
        return system_error(path, *error_number);
    }
    File& file = std::get<File>(opened);
    Result<void> written = file.write_all(bytes);
    if (written) written = file.sync_all();
    // O_EXCL guarantees that this call created the file, so removing it after a failed write or
    // sync does not cost anyone an older file.
    if (!written) {
        file.close();
        ::unlink(path.c_str());
        return std::move(written).error();
    }
    return true;
}

Result<void> copy_contents(const File& in, const File& out) {
    while (true) {
        // Null offsets make the kernel use and advance the positions of both descriptors, so the
        // loop below carries on exactly where this one stopped.
        const ssize_t copied = ::copy_file_range(in.fd(), nullptr, out.fd(), nullptr, std::size_t{1} << 30, 0);
        if (copied > 0) continue;
        // Zero can mean the end, but some special files also answer it while they still have data.
        // The read loop settles it: at a true end its first read returns 0.
        if (copied == 0) break;
        if (errno == EINTR) continue;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) {
            break;  // not offered for these files: copy by hand
        }
        return system_error(in.path(), errno);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_error(in.path(), errno);
        }
        if (got == 0) return {};
        VT_TRY(out.write_all(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

Result<std::optional<EntryStat>> stat_path(const std::filesystem::path& path) { return stat_with(::stat, path); }

Result<std::optional<EntryStat>> stat_entry_at(const std::filesystem::path& path) { return stat_with(::lstat, path); }

bool can_create_in(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// False says only that the name is taken, by a folder or by anything else.
Result<bool> make_folder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    if (errno == EEXIST) return false;
    return system_error(path, errno);
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return system_error(path, errno);
    return {};
}

Result<bool> is_read_only_volume(const std::filesystem::path& path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return system_error(path, errno);
    return (volume.f_flag & ST_RDONLY) != 0;
}

std::uint32_t user_id() { return static_cast<std::uint32_t>(::geteuid()); }

// Creates each missing level from the top down; existing folders keep their mode. For "/a/b/" the
// parts are "/", "a", "b" and an empty one for the trailing slash; the first and last are skipped.
// A failure leaves the levels made so far in place.
Result<void> create_folders(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        if (part == prefix.root_path() || part.empty()) continue;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        // Saved at once, since later calls may overwrite errno.
        const int error_number = errno;
        if (error_number != EEXIST) return system_error(prefix, error_number);
        // EEXIST doesn't say what is there. stat follows links, so a link to a folder is accepted,
        // while a regular file stops the walk with ENOTDIR.
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) return system_error(prefix, errno);
        if (!S_ISDIR(info.st_mode)) return system_error(prefix, ENOTDIR);
    }
    return {};
}

// Syncing a folder makes the names created, renamed or removed in it durable, which syncing a file
// does not promise. O_DIRECTORY refuses anything but a folder.
Result<void> sync_folder(const std::filesystem::path& path) {
    const File folder = VT_TRY(File::open(path, O_RDONLY | O_DIRECTORY));
    return folder.sync_all();
}

// A missing file is an error here, where stat_path gives an empty optional.
Result<FileStat> stat_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return system_error(path, errno);
    return FileStat{static_cast<std::uint64_t>(info.st_size), unix_ms(info.st_mtim)};
}

int process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) {
    // Zero and negative numbers address process groups in kill, not one process.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only runs the checks. A failure such as EPERM still means that
    // the process exists; only ESRCH says there is none.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::int64_t now_unix_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return unix_ms(now);
}

}  // namespace vt_photo_core::platform
