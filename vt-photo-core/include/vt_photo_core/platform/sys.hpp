// The thin Linux layer under the session journal and the file operations: descriptors that close
// themselves, whole reads and writes, flushes to disk, looking at entries, the session's lock file.
//
// Every descriptor is opened with O_CLOEXEC, so a program the application launches never inherits
// a journal or a lock. Every error names its path first and ends with the system's text:
// "/home/u/.local/share/.../journal.jsonl: No space left on device (код 0x1c)".
//
// Its siblings in this folder: `dir.hpp` (folders held open, and the rename that never replaces
// its target), `files.hpp` (replacing a file whole through a temporary file), `folders.hpp`
// (listing a folder), `environment.hpp` (variables and per-user folders) and
// `library.hpp` (loading shared libraries). Code outside `platform/` includes no system header;
// `scripts/check_platform` lists what still does.
//
//   VT_TRY(platform::create_folders(dir, 0700));
//   platform::File journal =
//       VT_TRY(platform::File::open(dir / "journal.jsonl", platform::OpenMode::append_or_create));
//   VT_TRY(journal.write_all(line));
//   VT_TRY(journal.sync_data());
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vt_photo_core::platform {

// The ways the rest of the core opens a file, so that it never spells open(2) flags itself.
enum class OpenMode {
    read,              // read-only
    write_existing,    // write-only, the file must exist (O_WRONLY)
    append_or_create,  // read and append, made when missing (O_RDWR | O_APPEND | O_CREAT)
    create_new,        // write-only, the name must be free (O_WRONLY | O_CREAT | O_EXCL)
};
// The open(2) flags of a mode (without O_CLOEXEC, which every open here adds).
int open_flags(OpenMode mode);

// What an entry is, as stat sees it (without following a link where the caller asks so).
struct EntryStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    timespec mtime{};
    bool is_regular = false;
    bool is_folder = false;
    bool is_link = false;
    bool is_sticky = false;

    bool same_file(const EntryStat& other) const { return device == other.device && inode == other.inode; }
    // Unix milliseconds, as a photo's key counts them; 0 before 1970.
    std::int64_t mtime_ms() const;
};

// An open file descriptor together with the path it was opened from (for messages). Move-only;
// the descriptor is closed when the object goes.
class File {
public:
    File() = default;
    // Takes ownership of an open descriptor.
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // open(2) with the given flags plus O_CLOEXEC; `mode` applies when O_CREAT makes the file.
    static Result<File> open(const std::filesystem::path& path, int flags, mode_t mode = 0600);
    static Result<File> open(const std::filesystem::path& path, OpenMode how, mode_t mode = 0600);
    // As `open`, but a failure answers its errno instead of a message, for callers that act on
    // one particular error (EEXIST, ENOENT).
    static std::variant<File, int> open_or_error_number(const std::filesystem::path& path, int flags,
                                                        mode_t mode = 0600);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Writes every byte: short writes are continued and EINTR is retried. On an error some
    // leading part of the bytes may already be in the file.
    Result<void> write_all(std::string_view bytes) const;
    // fdatasync: the data and the size reach the disk.
    Result<void> sync_data() const;
    // fsync: the data and all metadata reach the disk.
    Result<void> sync_all() const;
    // ftruncate to `length` bytes.
    Result<void> truncate(std::uint64_t length) const;
    // The current length (fstat).
    Result<std::uint64_t> size() const;
    // What the open file is (fstat).
    Result<EntryStat> stat() const;
    // Reads from the current offset until the end of the file or `limit` bytes, whichever comes
    // first; interrupted reads are repeated.
    Result<std::string> read_up_to(std::size_t limit) const;
    // Sets the modification time, leaving the access time as it is.
    Result<void> set_mtime(const timespec& mtime) const;

    // Closes the descriptor now, not reporting errors of close (for a file whose data was synced
    // before, or that is being given up).
    void close();
    // Closes the descriptor now and reports a failed close: some file systems report a lost write
    // only there. The descriptor is gone either way.
    Result<void> close_reporting();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// An exclusive advisory lock (flock LOCK_EX | LOCK_NB) on a lock file, held while the object
// lives. The lock belongs to the open file description, so a second `try_acquire` of the same
// file fails both in another process and in this one. The file stays on disk when the lock goes.
class LockFile {
public:
    // Opens (creating with mode 0600) and locks the file without waiting. Answers none when
    // another holder has the lock; any other failure (the file cannot be opened or created, flock
    // refuses for another reason) is an error naming the file.
    static Result<std::optional<LockFile>> try_acquire(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return file_.path(); }

private:
    explicit LockFile(File file) : file_(std::move(file)) {}
    File file_;
};

// What a folder is on its file system, whatever path reaches it: a bind mount, a link or another
// letter case on a case-insensitive volume all give the same device and inode.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// The identity of the folder (or file) at `path`, following links.
Result<FolderIdentity> folder_identity(const std::filesystem::path& path);

// The whole file, or none when it does not exist (ENOENT). Any other failure is an error.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path);

// Writes a new file whole under a name that must be free (O_EXCL) with `mode`, and flushes it to
// disk. Answers false, touching nothing, when the name is taken; on any other failure the file is
// removed again and the error names it.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Every byte of `in`, from its current offset, appended to `out`. The kernel copies on its own
// where it can (sharing blocks on file systems that allow it); a read and write loop does the
// rest and always reads on to the end, since some files report nothing to the kernel copy.
Result<void> copy_contents(const File& in, const File& out);

// The entry at `path`, following a link (`stat_path`) or not (`stat_entry_at`); none when nothing
// is there (ENOENT, or ENOTDIR for a path through a file). Other failures are errors.
Result<std::optional<EntryStat>> stat_path(const std::filesystem::path& path);
Result<std::optional<EntryStat>> stat_entry_at(const std::filesystem::path& path);

// Whether this process may create entries in the folder (write and search permission).
bool can_create_in(const std::filesystem::path& folder);

// Makes one folder with `mode`; answers false when something already lies at the path.
Result<bool> make_folder(const std::filesystem::path& path, mode_t mode);

// Removes a file entry (never a folder).
Result<void> remove_file(const std::filesystem::path& path);

// Whether the file system holding `path` is mounted read-only (statvfs).
Result<bool> is_read_only_volume(const std::filesystem::path& path);

// The effective user id of this process.
std::uint32_t user_id();

// Creates the folder and every missing parent with `mode` (subject to the umask); folders that
// already exist are left as they are.
Result<void> create_folders(const std::filesystem::path& path, mode_t mode);

// fsync on a folder, so that a file created, renamed or removed in it stays so after a crash.
Result<void> sync_folder(const std::filesystem::path& path);

// Size and modification time of a file, following links.
struct FileStat {
    std::uint64_t size = 0;
    // Unix milliseconds: whole seconds times 1,000 plus the whole milliseconds of the fraction;
    // 0 for a time before 1970.
    std::int64_t mtime_ms = 0;
};
Result<FileStat> stat_file(const std::filesystem::path& path);

// This process's id.
int process_id();
// Whether a process with this id is running (kill with signal 0; a process of another user
// counts as running).
bool process_exists(int pid);

// The system clock in Unix milliseconds (whole seconds times 1,000 plus whole milliseconds);
// 0 when the clock stands before 1970.
std::int64_t now_unix_ms();

}  // namespace vt_photo_core::platform
