// Memory maps: a file mapped read-only for the length of one decode, and sealed memory files, the
// way the decoder helper hands decoded pixels back without sending them through its socket.
//
//   Result<platform::MappedFile> raw = platform::MappedFile::open(path);   // private, read-only
//   // the helper: fill a memory file, seal it, send its descriptor
//   Result<platform::File> memory = platform::create_memory_file("pixels", bytes);
//   VT_TRY(memory->write_all(bytes));        // or map it with Access::write and fill the mapping
//   VT_TRY(platform::seal_memory_file(*memory));
//   // the application: accept it only when nobody can change it any more
//   if (!platform::is_sealed_for_reading(fd)) reject();
//   VT_TRY(platform::read_from_start(fd, pixels.data(), bytes));
//
// Every descriptor made here has O_CLOEXEC (MFD_CLOEXEC). Errors end with the system's text.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vt_photo_core::platform {

enum class MapAccess { read, write };

// A mapping that is unmapped when the object goes. Move-only.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The whole file, read-only and private. An empty file fails (EINVAL): there is nothing to map.
    // The error is the system's text alone; callers put the path in front.
    static Result<MappedFile> open(const std::filesystem::path& path);
    // `size` bytes of an open descriptor from its start: read-only and private, or shared and
    // writable. Read mappings are populated at once (the caller reads every byte).
    static Result<MappedFile> map_descriptor(int fd, std::size_t size, MapAccess access);
    // `size` zero-filled bytes of memory shared with the children this process forks afterwards
    // (an anonymous shared mapping): how a forked child tells its parent how far it got.
    static Result<MappedFile> shared_anonymous(std::size_t size);

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// An anonymous memory file of `size` bytes (memfd_create with MFD_CLOEXEC | MFD_ALLOW_SEALING),
// zero-filled. `name` only shows in /proc.
Result<File> create_memory_file(const std::string& name, std::uint64_t size);
// Room for `size` bytes taken in the memory file now (fallocate), so that writing them later
// finds its pages there. The file's size becomes at least `size`; set it with File::truncate.
Result<void> reserve_memory_file(const File& file, std::uint64_t size);
// Seals the memory file against any change of size or content and against further sealing
// (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL). Fails while a writable shared
// mapping of it still exists.
Result<void> seal_memory_file(const File& file);
// True when the descriptor is a memory file carrying all four seals above.
bool is_sealed_for_reading(int fd);
// `size` bytes from the start of a descriptor (a memory file), read with pread: the bytes are
// copied once, without mapping them first. Fails when fewer bytes are there.
Result<void> read_from_start(int fd, void* into, std::size_t size);

}  // namespace vt_photo_core::platform
