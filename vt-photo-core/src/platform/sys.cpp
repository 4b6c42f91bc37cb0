#include "vt_photo_core/platform/sys.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::int64_t unix_ms(const timespec& time) {
    if (time.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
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

std::variant<File, int> File::open_or_error_number(const std::filesystem::path& path, int flags, mode_t mode) {
    const int fd = open_descriptor(path, flags, mode);
    if (fd < 0) return -fd;
    return File(fd, path);
}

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

Result<void> File::sync_data() const {
    if (::fdatasync(fd_) != 0) return system_error(path_, errno);
    return {};
}

Result<void> File::sync_all() const {
    if (::fsync(fd_) != 0) return system_error(path_, errno);
    return {};
}

Result<void> File::truncate(std::uint64_t length) const {
    int status;
    do {
        status = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (status != 0 && errno == EINTR);
    if (status != 0) return system_error(path_, errno);
    return {};
}

Result<std::uint64_t> File::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return system_error(path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<std::optional<LockFile>> LockFile::try_acquire(const std::filesystem::path& path) {
    Result<File> file = File::open(path, O_RDWR | O_CREAT, 0600);
    if (!file) return file.error();
    int status;
    do {
        status = ::flock(file->fd(), LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status == 0) return std::optional<LockFile>(LockFile(std::move(*file)));
    if (errno == EWOULDBLOCK) return std::optional<LockFile>();
    return system_error(path, errno);
}

Result<FolderIdentity> folder_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return system_error(path, errno);
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path) {
    const int fd = open_descriptor(path, O_RDONLY, 0);
    if (fd == -ENOENT) return std::optional<std::string>();
    if (fd < 0) return system_error(path, -fd);
    const File file(fd, path);
    std::string bytes;
    if (Result<std::uint64_t> size = file.size(); size) bytes.reserve(*size);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_error(path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>(std::move(bytes));
}

Result<void> create_folders(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        if (part == prefix.root_path() || part.empty()) continue;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        const int error_number = errno;
        if (error_number != EEXIST) return system_error(prefix, error_number);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) return system_error(prefix, errno);
        if (!S_ISDIR(info.st_mode)) return system_error(prefix, ENOTDIR);
    }
    return {};
}

Result<void> sync_folder(const std::filesystem::path& path) {
    Result<File> folder = File::open(path, O_RDONLY | O_DIRECTORY);
    if (!folder) return folder.error();
    return folder->sync_all();
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto parent = [](const std::filesystem::path& path) {
        return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    };
    Result<Dir> from_dir = Dir::open(parent(from));
    if (!from_dir) return std::move(from_dir).error();
    Result<Dir> to_dir = Dir::open(parent(to));
    if (!to_dir) return std::move(to_dir).error();
    const int error_number =
        rename_no_replace_at(*from_dir, from.filename().native(), *to_dir, to.filename().native());
    if (error_number == 0) return true;
    if (error_number == EEXIST) return false;
    return system_error(from, error_number);
}

Result<FileStat> stat_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return system_error(path, errno);
    return FileStat{static_cast<std::uint64_t>(info.st_size), unix_ms(info.st_mtim)};
}

int process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::int64_t now_unix_ms() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return unix_ms(now);
}

}  // namespace vt_photo_core::platform
