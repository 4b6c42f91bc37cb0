#include "vt_photo_core/fileops/copy.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace vt_photo_core::fileops {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and answers the errno of a failed close (0 when it went well).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// The file name of a path, or empty when it has none ("/", "a/..", "").
std::string file_name_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == "." || name == "..") return {};
    return name;
}

// True when the two modification times lie less than 2 seconds apart, in either direction.
bool within_two_seconds(const timespec& a, const timespec& b) {
    constexpr std::int64_t nanos_per_second = 1'000'000'000;
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(std::int64_t{a.tv_sec}, std::int64_t{b.tv_sec}, &seconds)) return false;
    if (seconds > 3 || seconds < -3) return false;
    const std::int64_t nanos = seconds * nanos_per_second + (a.tv_nsec - b.tv_nsec);
    return nanos > -2 * nanos_per_second && nanos < 2 * nanos_per_second;
}

Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return Error(errno_text(errno));
        }
        if (put == 0) return Error("write wrote no bytes");
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return {};
}

// Streams every byte of `in` into `out`. The kernel copies on its own where it can (without the
// bytes passing through here, and sharing blocks on file systems that allow it); a read/write
// loop does the rest, and always reads on to the end, since some files report nothing to the
// kernel copy.
Result<void> copy_bytes(int in, int out) {
    while (true) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (copied > 0) continue;
        if (copied == 0) break;
        if (errno == EINTR) continue;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) {
            break;  // not offered for these files: copy by hand
        }
        return Error(errno_text(errno));
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error(errno_text(errno));
        }
        if (got == 0) return {};
        VT_TRY(write_all(out, buffer.data(), static_cast<std::size_t>(got)));
    }
}

CopyOutcome copy_one(const std::filesystem::path& folder, const std::filesystem::path& source) {
    const std::string name = file_name_of(source);
    if (name.empty()) return Failed{fmt::format("у пути {} нет имени файла", path_text(source))};

    const int in_fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) {
        return Failed{fmt::format("не открыть {}: {}", path_text(source), errno_text(errno))};
    }
    FileDescriptor in(in_fd);
    struct stat source_stat {};
    if (::fstat(in_fd, &source_stat) != 0) {
        return Failed{
            fmt::format("не прочитать метаданные {}: {}", path_text(source), errno_text(errno))};
    }

    for (unsigned number = 1; number <= free_name_candidates; ++number) {
        const std::filesystem::path target = folder / free_name_candidate(name, number);
        // Exclusive: an existing file (or a link) at this name is never opened.
        const int out_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out_fd < 0) {
            if (errno != EEXIST) {
                return Failed{fmt::format("не создать {}: {}", path_text(target), errno_text(errno))};
            }
            struct stat target_stat {};
            if (::stat(target.c_str(), &target_stat) != 0) {
                return Failed{fmt::format("не прочитать метаданные {}: {}", path_text(target),
                                          errno_text(errno))};
            }
            if (target_stat.st_size == source_stat.st_size &&
                within_two_seconds(target_stat.st_mtim, source_stat.st_mtim)) {
                return AlreadyThere{target};
            }
            continue;
        }
        FileDescriptor out(out_fd);
        const auto discard = [&] {
            out.close();
            ::unlink(target.c_str());
        };
        Result<void> copied = copy_bytes(in_fd, out_fd);
        if (!copied) {
            discard();
            return Failed{fmt::format("не скопировать {}: {}", path_text(source),
                                      copied.error().message())};
        }
        const timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
        if (::futimens(out_fd, times) != 0) {
            const int error = errno;
            discard();
            return Failed{
                fmt::format("не проставить mtime на {}: {}", path_text(target), errno_text(error))};
        }
        // A file system may report a lost write only at close; the copy is not whole then.
        if (const int error = out.close(); error != 0) {
            ::unlink(target.c_str());
            return Failed{fmt::format("не скопировать {}: {}", path_text(source), errno_text(error))};
        }
        return Copied{target};
    }
    return Failed{fmt::format("не нашлось свободного имени для {} в {}", path_text(source),
                              path_text(folder))};
}

}  // namespace

std::string free_name_candidate(std::string_view name, unsigned number) {
    if (number <= 1) return std::string(name);
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    std::string out(has_extension ? name.substr(0, dot) : name);
    out += " (" + std::to_string(number) + ")";
    if (has_extension) out += name.substr(dot);
    return out;
}

Result<std::vector<CopyItem>> copy_unique_keep_mtime(const std::filesystem::path& folder,
                                                     const std::vector<std::filesystem::path>& sources) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return make_error("не создать папку {}: {}", path_text(folder), errno_text(error.value()));

    std::vector<CopyItem> items;
    items.reserve(sources.size());
    for (const std::filesystem::path& source : sources) {
        items.push_back({source, copy_one(folder, source)});
    }
    return items;
}

}  // namespace vt_photo_core::fileops
