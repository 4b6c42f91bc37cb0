/*
 * Maps files, passed descriptors and anonymous memory behind one owner that unmaps them, and
 * creates and seals memory files. A memory file is created at its size, optionally reserved,
 * filled through a writable mapping and sealed once that mapping is gone. Its reader checks the
 * seals with is_sealed_for_reading() before relying on the content to stay as it is.
 */
#include "vt_photo_core/platform/mapped_file.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vt_photo_core::platform {

namespace {

// The writer adds and the reader demands this same set.
constexpr int all_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

}  // namespace

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(errno_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Error(errno_text(error));
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file is reported as EINVAL without the call. The
    // mapping outlives the descriptor, which is closed either way.
    void* data = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = size == 0 ? EINVAL : errno;
    ::close(fd);
    if (data == MAP_FAILED) return Error(errno_text(error));
    return MappedFile(data, size);
}

Result<MappedFile> MappedFile::map_descriptor(int fd, std::size_t size, MapAccess access) {
    if (size == 0) return Error(errno_text(EINVAL));
    const int protection = access == MapAccess::write ? PROT_READ | PROT_WRITE : PROT_READ;
    // Writes must be shared to reach the file behind the descriptor. A reader gets its pages
    // populated up front instead of one fault at a time.
    const int flags = access == MapAccess::write ? MAP_SHARED : MAP_PRIVATE | MAP_POPULATE;
    void* data = ::mmap(nullptr, size, protection, flags, fd, 0);
    if (data == MAP_FAILED) return Error(errno_text(errno));
    return MappedFile(data, size);
}

Result<MappedFile> MappedFile::shared_anonymous(std::size_t size) {
    if (size == 0) return Error(errno_text(EINVAL));
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return Error(errno_text(errno));
    return MappedFile(data, size);
}

Result<File> create_memory_file(const std::string& name, std::uint64_t size) {
    const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return make_error("memfd {}: {}", name, errno_text(errno));
    File file(fd, name);
    VT_TRY(file.truncate(size));
    return file;
}

Result<void> reserve_memory_file(const File& file, std::uint64_t size) {
    // fallocate rejects a length of 0. For other sizes it allocates the pages now, so a shortage
    // is an error here and not a SIGBUS at the first touch.
    if (size == 0) return {};
    if (::fallocate(file.fd(), 0, 0, static_cast<off_t>(size)) != 0)
        return make_error("memfd {}: {}", path_text(file.path()), errno_text(errno));
    return {};
}

Result<void> seal_memory_file(const File& file) {
    if (::fcntl(file.fd(), F_ADD_SEALS, all_seals) != 0)
        return make_error("memfd {}: {}", path_text(file.path()), errno_text(errno));
    return {};
}

bool is_sealed_for_reading(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // A descriptor without seal support gives -1, which has every bit set and would pass the mask
    // test alone.
    return seals >= 0 && (seals & all_seals) == all_seals;
}

Result<void> read_from_start(int fd, void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's offset alone. After a short read of 60 out of 100 bytes,
        // the next call asks for 40 at offset 60.
        const ssize_t got = ::pread(fd, at + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error(errno_text(errno));
        if (got == 0) return make_error("{} of {} bytes there", done, size);
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace vt_photo_core::platform
