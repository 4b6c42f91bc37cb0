// Folders held open by descriptor, and the calls made relative to them: opening and creating
// sub-folders without following links, looking at an entry without following it, and renaming a
// file without ever replacing what lies at the target.
//
// A folder opened here stays the same folder whatever happens to its path afterwards: a link put
// in its place later does not redirect what is done through the descriptor. The shoot's result
// folders are opened this way, one component at a time from the shoot's own descriptor, so a link
// at `_Rejected` or below it can never carry a photo out of the shoot.
//
//   Result<platform::Dir> root = platform::Dir::open(shoot);
//   Result<platform::Dir> rejected = platform::open_folders_below(*root, "_Rejected/sub",
//                                                                 platform::Creation::allowed);
//   int error = platform::rename_no_replace_at(*root, "a.jpg", *rejected, "a.jpg");
//   if (error == EEXIST) ...   // something already lies there; nothing was replaced
//
// Renames take one of three roads, chosen by what the file system allows: renameat2 with
// RENAME_NOREPLACE; where the flag is refused, a hard link followed by removing the old name; where
// links are refused too (exFAT and FAT cards), a reservation: the target name is created empty with
// O_CREAT | O_EXCL, and the file is then renamed over that empty file of our own. Each road leaves
// at worst a state that recovery recognises: two names of the same file (link road) or an empty
// file at the target while the source still exists (reservation road).
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt_photo_core::platform {

enum class Creation { never, allowed };

struct RegularEntry;

// An open folder (O_DIRECTORY, read-only, close-on-exec). Move-only.
class Dir {
public:
    Dir() = default;

    // Opens a folder by path, following links on the way (for a root that is already canonical or
    // a folder of the system's own, such as the trash).
    static Result<Dir> open(const std::filesystem::path& path);

    // Opens the folder `name` inside this one without following a link; with `Creation::allowed`
    // makes it first when it is missing. A link or anything other than a folder at that name
    // fails with "{path}: не папка, а ссылка или файл".
    Result<Dir> open_child(const std::string& name, Creation creation) const;

    // A second descriptor of this same folder (not reopened by path).
    Result<Dir> duplicate() const;

    // The entry `name` without following a link (the record of sys.hpp); none when nothing is there.
    Result<std::optional<EntryStat>> stat_entry(const std::string& name) const;
    // This folder itself.
    Result<EntryStat> stat_self() const;

    // Opens the file `name` of this folder, never through a link (openat with O_NOFOLLOW).
    Result<File> open_file(const std::string& name, OpenMode how, mode_t mode = 0600) const;
    // Opens the file `name` of this folder for reading, never through a link and without waiting
    // (O_NONBLOCK: a FIFO or a device answers at once), and checks on the descriptor that it is a
    // regular file: anything else fails with "{path}: не обычный файл - не трогаю".
    Result<File> open_regular(const std::string& name) const;
    // An unnamed file in this folder (O_TMPFILE), or none where the file system cannot make one.
    Result<std::optional<File>> open_unnamed_file(mode_t mode) const;
    // Gives an unnamed file the name `name` (never replacing): 0, or the errno (EEXIST when taken).
    int link_unnamed(const File& file, const std::string& name) const;

    // renameat(2) inside this folder, replacing `to`: only for names that are our own.
    Result<void> rename_own(const std::string& from, const std::string& to) const;

    // unlinkat(2) of a file entry.
    Result<void> remove_file(const std::string& name) const;
    // Sets the modification time of the entry (not following a link), keeping its access time.
    Result<void> set_mtime(const std::string& name, const timespec& mtime) const;
    // fsync on the folder, so that names made or removed in it stay so after a crash.
    Result<void> sync() const;

    // The names in this folder, without "." and "..".
    Result<std::vector<std::string>> list() const;

    int fd() const { return file_.fd(); }
    const std::filesystem::path& path() const { return file_.path(); }
    // The path of an entry of this folder, for messages.
    std::filesystem::path entry_path(const std::string& name) const { return file_.path() / name; }

private:
    friend Result<RegularEntry> find_regular_below(const Dir& base, const std::filesystem::path& relative,
                                                   const std::filesystem::path& shown);
    explicit Dir(File file) : file_(std::move(file)) {}
    File file_;
};

// Opens (with `Creation::allowed`, creates) every folder of the plain relative path `folders`
// below `base`, one component at a time, none of them a link. An empty path answers `base` again.
Result<Dir> open_folders_below(const Dir& base, const std::filesystem::path& folders, Creation creation);

// A regular file reached from a folder's descriptor one component at a time, never through a link.
struct RegularEntry {
    Dir folder;        // the folder that holds it
    std::string name;  // its name there
    EntryStat stat;    // what it is (the entry itself, not followed)
};

// Finds the regular file at the plain relative path `relative` below `base`; nothing is opened but
// the folders on the way, so a FIFO or a device is never waited on. Errors name `shown` (the path
// as the caller knows it) once: "{shown}: No such file or directory (код 0x2)" when something on
// the way is missing, "{shown}: путь идёт через ссылку или файл ({name}) - не трогаю" when a folder
// on the way is a link or not a folder, "{shown}: не обычный файл - не трогаю" when the entry is a
// folder, a link, a FIFO, a socket or a device.
Result<RegularEntry> find_regular_below(const Dir& base, const std::filesystem::path& relative,
                                        const std::filesystem::path& shown);

// Opens a file by path (following links) for reading without waiting, and refuses anything but a
// regular file on the descriptor: for files reached otherwise than through the shoot's folders
// (the decoders, the cache). Errors: the system's text, or "{path}: не обычный файл - не трогаю".
Result<File> open_regular_file(const std::filesystem::path& path);

// Fails with "{path}: не обычный файл - не трогаю" when something other than a regular file lies at
// the path (following links): a folder, a FIFO, a socket, a device. Looks without opening, so
// nothing is waited on; a missing path passes (the caller's own open reports it).
Result<void> refuse_special_file(const std::filesystem::path& path);

// The whole of a file that is read and then replaced beside its photo (a sidecar): none when
// nothing lies at the path; a link at the last component is not followed, and anything but a
// regular file fails with "{path}: не обычный файл - не трогаю" without waiting on it.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

// Renames `from_name` in `from` to `to_name` in `to` without ever replacing an entry at the target
// (see above for the three roads). Answers 0 when renamed, EEXIST when the target is taken, else
// the errno of the call that refused.
int rename_no_replace_at(const Dir& from, const std::string& from_name, const Dir& to, const std::string& to_name);

// For tests: which road renames take (automatic: whichever the file system allows). The
// reservation road also behaves as a card does otherwise: no unnamed files (O_TMPFILE).
enum class RenameRoad { automatic, link, reservation };
void force_rename_road(RenameRoad road);
RenameRoad forced_rename_road();

// For crash tests: points inside a rename at which a hook may end the process.
enum class RenameStep {
    linked,    // link road: the new name exists, the old one not yet removed
    reserved,  // reservation road: the empty target exists, the file not yet renamed over it
};
using RenameStepHook = void (*)(RenameStep step);
void set_rename_step_hook(RenameStepHook hook);

}  // namespace vt_photo_core::platform
