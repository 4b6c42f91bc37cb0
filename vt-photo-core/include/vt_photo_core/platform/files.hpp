// Replacing a file whole, and asking whether a file is there. A file that readers may meet at
// any moment (a sidecar beside a photo, a cached preview) is never written in place: the new
// bytes go to a temporary file in the same folder, are flushed to disk and renamed over the
// target, so a reader sees either the old file or the new one, never a part of either. Every
// failure removes the temporary file again.
//
// The one-call form, when the caller needs only one message:
//
//   VT_TRY(platform::replace_file(cache / "1f2e.jpg", jpeg, platform::TemporaryName::unique, 0644));
//
// The steps, when each failure is worded differently:
//
//   Result<platform::TemporaryFile> file = platform::TemporaryFile::create(sidecar, TemporaryName::tmp_suffix);
//   if (!file) return make_error("cannot create {}", file.error().message());
//   if (Result<void> written = file->write_synced(bytes); !written) return ...;
//   if (Result<void> renamed = std::move(*file).rename_over_target(); !renamed) return ...;
//
// Errors name the temporary file (creating, writing) or the target (renaming) first and end with
// the system's text, as everywhere in this layer.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core::platform {

// How the temporary file beside the target is named.
enum class TemporaryName {
    // ".<name>.<process id>.<n>.part": a name no other writer uses, so several writers of the
    // same target (threads or processes) never share a temporary file; the last rename wins.
    unique,
    // "<name>.tmp": for targets with one writer at a time, whose leftovers the writer recognises
    // by that name. Whatever already lies under it (a link, a FIFO, a folder, another writer's
    // file) is neither followed nor removed: the file is then made under a unique name instead.
    tmp_suffix,
};

// A name that `TemporaryName::unique` gives, read back: the name of the target it was made for and
// the process that made it.
struct UniqueTemporaryName {
    std::string target;
    int process = 0;
    friend bool operator==(const UniqueTemporaryName&, const UniqueTemporaryName&) = default;
};
// What a file name says when it is one of those, ".<target>.<process id>.<n>.part" with a target
// name that is not empty and a process id above 0; none for any other name. A sweep of leftovers
// reads names through this, so it knows the names of the writer above and no others.
std::optional<UniqueTemporaryName> read_unique_temporary_name(std::string_view name);

// A new file under a temporary name beside its target, waiting to be renamed over it. Move-only;
// when the object goes without a successful rename, the temporary file is removed.
class TemporaryFile {
public:
    // Creates the temporary file exclusively (O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC) with
    // `mode` (subject to the umask). Errors name the temporary path.
    static Result<TemporaryFile> create(const std::filesystem::path& target, TemporaryName naming, mode_t mode = 0666);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::filesystem::path& path() const { return file_.path(); }
    const std::filesystem::path& target() const { return target_; }

    // Writes every byte and flushes the file to disk (fsync). Errors name the temporary path.
    Result<void> write_synced(std::string_view bytes);
    // Closes the file and renames it over the target, replacing whatever is there. On failure
    // the temporary file is removed and the error names the target.
    Result<void> rename_over_target() &&;

private:
    TemporaryFile(File file, std::filesystem::path target) : file_(std::move(file)), target_(std::move(target)) {}
    void remove();

    File file_;
    std::filesystem::path target_;
    bool pending_ = true;
};

// The three steps of `TemporaryFile` in one call: the target holds exactly `bytes` afterwards,
// or it is untouched and no temporary file is left.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, TemporaryName naming,
                          mode_t mode = 0666);

// Whether anything can be found under the path, following links (a link to nothing is missing).
// Any failure to look counts as missing.
bool file_exists(const std::filesystem::path& path);

// The whole of a small file that others may have put in our place (a cache entry): none when
// nothing lies at the path. A link at the last component is not followed and nothing is waited
// on: a link, a FIFO, a folder or a device fails with "{path}: не обычный файл - не трогаю", and a
// file of more than `largest` bytes with "{path}: больше {largest} байт - не читаю", unread.
Result<std::optional<std::string>> read_small_regular_file(const std::filesystem::path& path, std::uint64_t largest);

// What a copy that keeps a file's size and dates (`cp -p`, `rsync -t`, `touch -r`) or a rewrite
// in place cannot keep: the inode's number and its change time, which the system sets on every
// write, rename or change of metadata and no program can set back.
struct ChangeStamp {
    std::uint64_t inode = 0;
    std::int64_t ctime_ns = 0;  // nanoseconds since 1970
    friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};
// The stamp of the file at the path, following links; none when it cannot be read.
std::optional<ChangeStamp> change_stamp(const std::filesystem::path& path);

}  // namespace vt_photo_core::platform
