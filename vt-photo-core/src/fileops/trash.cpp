/*
 * Moves files to a trash laid out by the freedesktop.org scheme, with files/ for the contents and
 * info/ for where they came from. locate_trash picks the place: the home trash for files on its
 * device, otherwise a folder at the top of the file's own volume. move_to_trash then reserves a
 * name by creating its info file and moves the file in under that name. With TrashCreation::never
 * the lookup makes no folder and only tells where a trash is or could be made.
 * finish_interrupted_trash clears up after a move that stopped halfway.
 */
#include "vt_photo_core/fileops/trash.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/platform/environment.hpp"
#include "vt_photo_core/platform/sys.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;
using shoot::path_below_root;

namespace {

// How many names (NAME, NAME.2, ...) a file tries in its trash before giving up.
constexpr int max_trash_names = 100000;

// The longest file name, in bytes, that Linux file systems take.
constexpr std::size_t max_name_bytes = 255;

using platform::can_create_in;

// The nearest existing folder at or above the path, and what it is.
struct Existing {
    fs::path path;
    platform::EntryStat stat;
};
// Climbs one parent at a time, so a path whose last folders are still to be made gets an answer
// from the folder they would be made in.
Result<Existing> nearest_existing(const fs::path& path) {
    fs::path at = path;
    while (true) {
        if (const std::optional<platform::EntryStat> found = VT_TRY(platform::stat_path(at)))
            return Existing{at, *found};
        // Nothing is left to climb to: the root, or an empty path that a relative one has shrunk
        // to. The error names the path first asked for.
        if (!at.has_relative_path()) return make_error("{}: {}", path_text(path), errno_text(ENOENT));
        at = at.parent_path();
    }
}

// A folder we may use as a trash folder: a real folder (not a link) owned by us.
bool is_own_folder(const fs::path& path, bool& exists) {
    const Result<std::optional<platform::EntryStat>> info = platform::stat_entry_at(path);
    // Callers need the two apart: a missing folder may be made, while one that exists but is not
    // ours must be refused. A failed stat counts as missing.
    exists = info && *info;
    return exists && (*info)->is_folder && (*info)->owner == platform::user_id();
}

// Makes one folder with mode 0700 (an existing one is fine) and checks it is ours and not a link.
Result<void> make_own_folder(const fs::path& path) {
    // Only a failure stops here. Success may also mean that something was already there under this
    // name, so the owner and kind are checked afterwards in either case.
    if (Result<bool> made = platform::make_folder(path, 0700); !made) {
        return make_error("не создать папку {}", made.error().message());
    }
    bool exists = false;
    if (!is_own_folder(path, exists)) {
        return make_error("папка Корзины {} не наша или не папка", path_text(path));
    }
    return {};
}

Result<TrashLocation> home_trash(TrashCreation creation) {
    const fs::path dir = home_trash_dir();
    TrashLocation location{dir, {}, TrashKind::home};
    bool exists = false;
    if (is_own_folder(dir, exists)) {
        // A trash that cannot be written to is reported when only asking. With creation allowed,
        // the move itself runs into it.
        if (creation == TrashCreation::never && !can_create_in(dir)) {
            return make_error("Корзина {} закрыта для записи", path_text(dir));
        }
        return location;
    }
    if (exists) return make_error("Корзина {} не наша или не папка", path_text(dir));
    if (creation == TrashCreation::never) {
        // The trash is not there yet, so the answer hangs on whether the nearest existing folder
        // above it would let us make one.
        const Existing base = VT_TRY(nearest_existing(dir));
        if (!can_create_in(base.path)) return make_error("Корзину {} не создать", path_text(dir));
        return location;
    }
    std::error_code error;
    // The parents get the default mode; only the trash folder itself is made 0700, by
    // make_own_folder.
    fs::create_directories(dir.parent_path(), error);
    if (error) return make_error("не создать папку {}: {}", path_text(dir.parent_path()), errno_text(error.value()));
    VT_TRY(make_own_folder(dir));
    return location;
}

// Tries the shared .Trash first and then .Trash-$uid. A shared folder that cannot be used is no
// error, it only leads on to the second choice; trouble with the second is final.
Result<TrashLocation> volume_trash(const fs::path& top, TrashCreation creation) {
    const std::string uid = std::to_string(platform::user_id());

    // $topdir/.Trash/$uid, only when .Trash is a real sticky folder.
    const fs::path shared = top / ".Trash";
    // The sticky bit keeps users from removing or renaming each other's entries in a folder open
    // to all. Without it .Trash is passed over, as it is when it is a link or cannot be read.
    const Result<std::optional<platform::EntryStat>> shared_info = platform::stat_entry_at(shared);
    if (shared_info && *shared_info && (*shared_info)->is_folder && (*shared_info)->is_sticky) {
        const fs::path dir = shared / uid;
        bool exists = false;
        if (is_own_folder(dir, exists)) return TrashLocation{dir, top, TrashKind::volume_shared};
        // If $uid exists but is not our own folder, nothing is made in its place and .Trash-$uid
        // is tried instead.
        if (!exists) {
            if (creation == TrashCreation::never) {
                if (can_create_in(shared)) return TrashLocation{dir, top, TrashKind::volume_shared};
            } else if (make_own_folder(dir)) {
                return TrashLocation{dir, top, TrashKind::volume_shared};
            }
        }
    }

    // $topdir/.Trash-$uid.
    const fs::path own = top / (".Trash-" + uid);
    bool exists = false;
    if (is_own_folder(own, exists)) return TrashLocation{own, top, TrashKind::volume_own};
    if (exists) return make_error("папка Корзины {} не наша или не папка", path_text(own));
    if (creation == TrashCreation::never) {
        if (can_create_in(top)) return TrashLocation{own, top, TrashKind::volume_own};
        return make_error("Корзину на томе {} не создать", path_text(top));
    }
    VT_TRY(make_own_folder(own));
    return TrashLocation{own, top, TrashKind::volume_own};
}

// The slash stays as it is, so an encoded path keeps its folders readable. Ranges are spelled out
// because isalnum depends on the locale.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The path as `Path=` records it: absolute for the home trash, below the top directory otherwise.
Result<fs::path> recorded_trash_path(const fs::path& file, const TrashLocation& location) {
    std::error_code error;
    // Only the parent is resolved, never the file: a link sent to the trash is recorded under its
    // own name, not its target's. A bare file name has an empty parent, which stands for the
    // current folder.
    const fs::path parent = fs::canonical(file.parent_path().empty() ? fs::path(".") : file.parent_path(), error);
    if (error) return make_error("{}: {}", path_text(file), errno_text(error.value()));
    fs::path recorded = parent / file.filename();
    if (location.kind == TrashKind::home) return recorded;
    // The volume may be mounted elsewhere next time, so its trash records paths from the top down:
    // /mnt/card/shoot/a.jpg with top /mnt/card becomes shoot/a.jpg.
    std::optional<fs::path> below = path_below_root(location.top, recorded);
    if (!below) return make_error("{} не лежит на томе {}", path_text(recorded), path_text(location.top));
    return *below;
}

}  // namespace

std::string trash_entry_name(std::string_view name, int attempt) {
    const std::string suffix = attempt <= 1 ? std::string() : fmt::format(".{}", attempt);
    // 255 - 10 = 245 bytes, so that the name still fits once .trashinfo is added in info/.
    constexpr std::size_t longest = max_name_bytes - std::string_view(".trashinfo").size();
    if (name.size() + suffix.size() <= longest) return fmt::format("{}{}", name, suffix);
    // Too long for its info file: cut the stem (keeping a short extension), never inside a
    // UTF-8 character.
    const std::size_t dot = name.rfind('.');
    // The 16 bytes include the dot. A dot at the very start, as in .hidden, begins no extension.
    const bool short_extension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16;
    const std::string_view extension = short_extension ? name.substr(dot) : std::string_view();
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    // The stem is longer than this, so stem[keep] below stays in range; a long name.jpg at attempt
    // 12 keeps 245 - 4 - 3 = 238 bytes. Bytes of the form 10xxxxxx continue a UTF-8 character, so
    // the loop steps back to where that character starts.
    std::size_t keep = longest - extension.size() - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return fmt::format("{}{}{}", stem.substr(0, keep), extension, suffix);
}

// Looks for two traces of a broken move of this file: a second link to it in files/, where only
// the old name still has to go, or an empty entry whose info names this path, where the photo
// never arrived. Failing to look anything up gives none.
TrashLeftover finish_interrupted_trash(const fs::path& file) {
    const Result<std::optional<platform::EntryStat>> photo_stat = platform::stat_entry_at(file);
    if (!photo_stat || !*photo_stat || !(*photo_stat)->is_regular) return TrashLeftover::none;
    const platform::EntryStat& photo = **photo_stat;
    Result<TrashLocation> location = locate_trash(file, TrashCreation::never);
    if (!location) return TrashLeftover::none;
    Result<platform::Dir> files = platform::Dir::open(location->dir / "files");
    Result<platform::Dir> info = platform::Dir::open(location->dir / "info");
    if (!files || !info) return TrashLeftover::none;
    Result<std::vector<std::string>> names = files->list();
    Result<fs::path> recorded = recorded_trash_path(file, *location);
    if (!names || !recorded) return TrashLeftover::none;
    // The line breaks on both sides make the whole line match, so a.jpg is not found in the entry
    // of a.jpg.bak.
    const std::string path_line = "\nPath=" + trash_path_encode(recorded->native()) + "\n";
    for (const std::string& name : *names) {
        Result<std::optional<platform::EntryStat>> entry = files->stat_entry(name);
        if (!entry || !*entry || !(*entry)->is_regular) continue;
        // With more than one link, removing the old name leaves the contents reachable through the
        // trash entry.
        if ((*entry)->same_file(photo) && photo.links > 1) {
            // Linked into the trash, the old name not yet removed.
            if (!platform::remove_file(file)) return TrashLeftover::none;
            return TrashLeftover::finished;
        }
        // An entry with contents is a trashed file, perhaps an earlier one from the same path, and
        // must stay.
        if ((*entry)->size != 0) continue;
        Result<std::optional<std::string>> text = platform::read_whole_file(info->entry_path(name + ".trashinfo"));
        if (!text || !*text || (*text)->find(path_line) == std::string::npos) continue;
        // Our empty reservation for this photo, which never arrived: both halves go.
        if (files->remove_file(name)) (void)info->remove_file(name + ".trashinfo");
        return TrashLeftover::reservation_removed;
    }
    return TrashLeftover::none;
}

fs::path home_trash_dir() {
    // With no home at all, the root stands in for it, as the desktop's own lookup does.
    return platform::user_folder("XDG_DATA_HOME", ".local/share").value_or("/.local/share") / "Trash";
}

// Lists the home trash and those at the top of the folder's volume, whoever owns them. Errors
// shorten the list, they are not reported.
std::vector<fs::path> trash_folders_near(const fs::path& folder) {
    std::vector<fs::path> found;
    const auto keep = [&found](const fs::path& dir) {
        const Result<std::optional<platform::EntryStat>> entry = platform::stat_entry_at(dir);
        if (entry && *entry && (*entry)->is_folder) found.push_back(dir);
    };
    keep(home_trash_dir());
    // top_directory_of starts from the parent of its path; the added dot makes that parent the
    // folder itself.
    const Result<fs::path> top = top_directory_of(folder / ".");
    if (!top) return found;
    Result<platform::Dir> listed = platform::Dir::open(*top);
    if (!listed) return found;
    const Result<std::vector<std::string>> names = listed->list();
    if (!names) return found;
    for (const std::string& name : *names) {
        if (name == ".Trash" || name.starts_with(".Trash-")) keep(*top / name);
    }
    return found;
}

// A path that does not exist yet counts by the nearest folder above it, so the home trash has a
// device before it is first made.
Result<std::uint64_t> device_of(const fs::path& path) {
    if (const std::optional<platform::EntryStat> entry = VT_TRY(platform::stat_entry_at(path))) return entry->device;
    const Existing existing = VT_TRY(nearest_existing(path.parent_path()));
    return existing.stat.device;
}

Result<fs::path> top_directory_of(const fs::path& path) {
    const Existing existing = VT_TRY(nearest_existing(path.parent_path().empty() ? fs::path(".") : path.parent_path()));
    std::error_code error;
    // Links are resolved first, since climbing by parent_path is only right on the real path.
    fs::path at = fs::canonical(existing.path, error);
    if (error) return make_error("{}: {}", path_text(existing.path), errno_text(error.value()));
    const std::optional<platform::EntryStat> info = VT_TRY(platform::stat_path(at));
    if (!info) return make_error("{}: {}", path_text(at), errno_text(ENOENT));
    while (at.has_relative_path()) {
        const fs::path parent = at.parent_path();
        const Result<std::optional<platform::EntryStat>> parent_info = platform::stat_path(parent);
        // A parent on another device means that a mount point has been reached. A parent that
        // cannot be read ends the climb as well.
        if (!parent_info || !*parent_info || (*parent_info)->device != info->device) break;
        at = parent;
    }
    return at;
}

Result<TrashLocation> locate_trash(const fs::path& file, TrashCreation creation) {
    const std::uint64_t file_device = VT_TRY(device_of(file));
    // A failure here is not passed on: with no usable home device, the file's own volume is tried.
    Result<std::uint64_t> home_device = device_of(home_trash_dir());
    if (home_device && *home_device == file_device) return home_trash(creation);
    const fs::path top = VT_TRY(top_directory_of(file));
    return volume_trash(top, creation);
}

std::string trash_path_encode(std::string_view path_bytes) {
    std::string encoded;
    encoded.reserve(path_bytes.size());
    for (const char c : path_bytes) {
        // char may be signed; without the cast a byte such as 0xD0 would be formatted as a
        // negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded += fmt::format("%{:02X}", byte);
        }
    }
    return encoded;
}

std::string trash_info_text(std::string_view path_bytes, std::time_t deleted_at) {
    std::tm local{};
    ::localtime_r(&deleted_at, &local);
    // The date takes 19 characters and a terminator, as in 2024-05-01T12:00:00.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_path_encode(path_bytes), date);
}

// Returns where the file ended up in files/, which may be under another name than its own.
Result<fs::path> move_to_trash(const fs::path& file) {
    // Checked before anything is made, so a missing file leaves neither a new trash nor an info
    // file behind.
    if (!VT_TRY(platform::stat_entry_at(file))) return make_error("{}: {}", path_text(file), errno_text(ENOENT));
    const TrashLocation location = VT_TRY(locate_trash(file, TrashCreation::allowed));
    const fs::path files_dir = location.dir / "files";
    const fs::path info_dir = location.dir / "info";
    VT_TRY(make_own_folder(files_dir));
    VT_TRY(make_own_folder(info_dir));

    const fs::path recorded = VT_TRY(recorded_trash_path(file, location));
    const std::string info_text = trash_info_text(recorded.native(), std::time(nullptr));

    const std::string name = file.filename().native();
    for (int attempt = 1; attempt <= max_trash_names; ++attempt) {
        const std::string candidate = trash_entry_name(name, attempt);
        const fs::path info_path = info_dir / (candidate + ".trashinfo");
        // The info file reserves the name: a taken one moves on to the next.
        Result<bool> written = platform::write_new_file(info_path, info_text, 0600);
        // A write error ends the search, as another name would not help; false only means that
        // this name is taken.
        if (!written) return make_error("не записать {}", written.error().message());
        if (!*written) continue;
        const fs::path target = files_dir / candidate;
        // The info file is already in place, so the file never lies in the trash without a record
        // of its origin. If the move fails, the record is taken back.
        Result<void> moved = move_file_ex(file, target);
        if (moved) return target;
        (void)platform::remove_file(info_path);
        // A leftover entry under this name in files/: take the next name.
        if (const Result<std::optional<platform::EntryStat>> taken = platform::stat_entry_at(target); taken && *taken) {
            // The occupied target is what tells a name clash from a real failure, such as a full
            // disk, which is returned below.
            continue;
        }
        return moved.error();
    }
    return make_error("в Корзине {} нет свободного имени для {}", path_text(location.dir), path_text(file));
}

}  // namespace vt_photo_core::fileops
