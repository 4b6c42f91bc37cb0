#include "vt_photo_core/fileops/trash.hpp"

#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

// How many names (NAME, NAME.2, ...) a file tries in its trash before giving up.
constexpr int max_trash_names = 100000;

// The longest file name, in bytes, that Linux file systems take.
constexpr std::size_t max_name_bytes = 255;

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

// The nearest existing folder at or above the path.
Result<fs::path> nearest_existing(const fs::path& path) {
    fs::path at = path;
    while (true) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) return at;
        if (errno != ENOENT && errno != ENOTDIR) {
            return make_error("{}: {}", path_text(at), errno_text(errno));
        }
        if (!at.has_relative_path()) return make_error("{}: {}", path_text(path), errno_text(ENOENT));
        at = at.parent_path();
    }
}

// A folder we may use as a trash folder: a real folder (not a link) owned by us.
bool is_own_folder(const fs::path& path, bool& exists) {
    struct stat info {};
    exists = ::lstat(path.c_str(), &info) == 0;
    return exists && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool can_create_in(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// Makes one folder with mode 0700 (an existing one is fine) and checks it is ours and not a link.
Result<void> make_own_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return make_error("не создать папку {}: {}", path_text(path), errno_text(errno));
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
        if (creation == TrashCreation::never && !can_create_in(dir)) {
            return make_error("Корзина {} закрыта для записи", path_text(dir));
        }
        return location;
    }
    if (exists) return make_error("Корзина {} не наша или не папка", path_text(dir));
    if (creation == TrashCreation::never) {
        Result<fs::path> base = nearest_existing(dir);
        if (!base) return std::move(base).error();
        if (!can_create_in(*base)) return make_error("Корзину {} не создать", path_text(dir));
        return location;
    }
    std::error_code error;
    fs::create_directories(dir.parent_path(), error);
    if (error) return make_error("не создать папку {}: {}", path_text(dir.parent_path()), errno_text(error.value()));
    VT_TRY(make_own_folder(dir));
    return location;
}

Result<TrashLocation> volume_trash(const fs::path& top, TrashCreation creation) {
    const std::string uid = std::to_string(::geteuid());

    // $topdir/.Trash/$uid, only when .Trash is a real sticky folder.
    const fs::path shared = top / ".Trash";
    struct stat shared_info {};
    if (::lstat(shared.c_str(), &shared_info) == 0 && S_ISDIR(shared_info.st_mode) &&
        (shared_info.st_mode & S_ISVTX) != 0) {
        const fs::path dir = shared / uid;
        bool exists = false;
        if (is_own_folder(dir, exists)) return TrashLocation{dir, top, TrashKind::volume_shared};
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

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Writes the whole text to a new file descriptor and flushes it to disk.
Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Error(errno_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) return Error(errno_text(errno));
    return {};
}

// The path as `Path=` records it: absolute for the home trash, below the top directory otherwise.
Result<fs::path> recorded_trash_path(const fs::path& file, const TrashLocation& location) {
    std::error_code error;
    const fs::path parent = fs::canonical(file.parent_path().empty() ? fs::path(".") : file.parent_path(), error);
    if (error) return make_error("{}: {}", path_text(file), errno_text(error.value()));
    fs::path recorded = parent / file.filename();
    if (location.kind == TrashKind::home) return recorded;
    std::optional<fs::path> below = path_below_root(location.top, recorded);
    if (!below) return make_error("{} не лежит на томе {}", path_text(recorded), path_text(location.top));
    return *below;
}

}  // namespace

std::string trash_entry_name(std::string_view name, int attempt) {
    const std::string suffix = attempt <= 1 ? std::string() : fmt::format(".{}", attempt);
    constexpr std::size_t longest = max_name_bytes - std::string_view(".trashinfo").size();
    if (name.size() + suffix.size() <= longest) return fmt::format("{}{}", name, suffix);
    // Too long for its info file: cut the stem (keeping a short extension), never inside a
    // UTF-8 character.
    const std::size_t dot = name.rfind('.');
    const bool short_extension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16;
    const std::string_view extension = short_extension ? name.substr(dot) : std::string_view();
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    std::size_t keep = longest - extension.size() - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return fmt::format("{}{}{}", stem.substr(0, keep), extension, suffix);
}

TrashLeftover finish_interrupted_trash(const fs::path& file) {
    struct stat photo {};
    if (::lstat(file.c_str(), &photo) != 0 || !S_ISREG(photo.st_mode)) return TrashLeftover::none;
    Result<TrashLocation> location = locate_trash(file, TrashCreation::never);
    if (!location) return TrashLeftover::none;
    Result<platform::Dir> files = platform::Dir::open(location->dir / "files");
    Result<platform::Dir> info = platform::Dir::open(location->dir / "info");
    if (!files || !info) return TrashLeftover::none;
    Result<std::vector<std::string>> names = files->list();
    Result<fs::path> recorded = recorded_trash_path(file, *location);
    if (!names || !recorded) return TrashLeftover::none;
    const std::string path_line = "\nPath=" + trash_path_encode(recorded->native()) + "\n";
    for (const std::string& name : *names) {
        Result<std::optional<platform::EntryStat>> entry = files->stat_entry(name);
        if (!entry || !*entry || !(*entry)->is_regular) continue;
        if ((*entry)->device == static_cast<std::uint64_t>(photo.st_dev) &&
            (*entry)->inode == static_cast<std::uint64_t>(photo.st_ino) && photo.st_nlink > 1) {
            // Linked into the trash, the old name not yet removed.
            if (::unlink(file.c_str()) != 0) return TrashLeftover::none;
            return TrashLeftover::finished;
        }
        if ((*entry)->size != 0) continue;
        Result<std::optional<std::string>> text = platform::read_whole_file(info->entry_path(name + ".trashinfo"));
        if (!text || !*text || (*text)->find(path_line) == std::string::npos) continue;
        // Our empty reservation for this photo, which never arrived: both halves go.
        if (files->remove_file(name)) (void)info->remove_file(name + ".trashinfo");
        return TrashLeftover::reservation_removed;
    }
    return TrashLeftover::none;
}

namespace {
}  // namespace

fs::path home_trash_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') return fs::path(data_home) / "Trash";
    return fs::path(home_folder()) / ".local" / "share" / "Trash";
}

Result<std::uint64_t> device_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return static_cast<std::uint64_t>(info.st_dev);
    if (errno != ENOENT) return make_error("{}: {}", path_text(path), errno_text(errno));
    Result<fs::path> existing = nearest_existing(path.parent_path());
    if (!existing) return std::move(existing).error();
    if (::stat(existing->c_str(), &info) != 0) return make_error("{}: {}", path_text(*existing), errno_text(errno));
    return static_cast<std::uint64_t>(info.st_dev);
}

Result<fs::path> top_directory_of(const fs::path& path) {
    Result<fs::path> existing = nearest_existing(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    if (!existing) return std::move(existing).error();
    std::error_code error;
    fs::path at = fs::canonical(*existing, error);
    if (error) return make_error("{}: {}", path_text(*existing), errno_text(error.value()));
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0) return make_error("{}: {}", path_text(at), errno_text(errno));
    const dev_t device = info.st_dev;
    while (at.has_relative_path()) {
        const fs::path parent = at.parent_path();
        struct stat parent_info {};
        if (::stat(parent.c_str(), &parent_info) != 0 || parent_info.st_dev != device) break;
        at = parent;
    }
    return at;
}

Result<TrashLocation> locate_trash(const fs::path& file, TrashCreation creation) {
    Result<std::uint64_t> file_device = device_of(file);
    if (!file_device) return std::move(file_device).error();
    Result<std::uint64_t> home_device = device_of(home_trash_dir());
    if (home_device && *home_device == *file_device) return home_trash(creation);
    Result<fs::path> top = top_directory_of(file);
    if (!top) return std::move(top).error();
    return volume_trash(*top, creation);
}

std::string trash_path_encode(std::string_view path_bytes) {
    std::string encoded;
    encoded.reserve(path_bytes.size());
    for (const char c : path_bytes) {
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
    std::tm local {};
    ::localtime_r(&deleted_at, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_path_encode(path_bytes), date);
}

Result<fs::path> move_to_trash(const fs::path& file) {
    struct stat file_info {};
    if (::lstat(file.c_str(), &file_info) != 0) return make_error("{}: {}", path_text(file), errno_text(errno));
    Result<TrashLocation> location = locate_trash(file, TrashCreation::allowed);
    if (!location) return std::move(location).error();
    const fs::path files_dir = location->dir / "files";
    const fs::path info_dir = location->dir / "info";
    VT_TRY(make_own_folder(files_dir));
    VT_TRY(make_own_folder(info_dir));

    Result<fs::path> recorded = recorded_trash_path(file, *location);
    if (!recorded) return std::move(recorded).error();
    const std::string info_text = trash_info_text(recorded->native(), std::time(nullptr));

    const std::string name = file.filename().native();
    for (int attempt = 1; attempt <= max_trash_names; ++attempt) {
        const std::string candidate = trash_entry_name(name, attempt);
        const fs::path info_path = info_dir / (candidate + ".trashinfo");
        const int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return make_error("не записать {}: {}", path_text(info_path), errno_text(errno));
        }
        Result<void> written = write_all(fd, info_text);
        ::close(fd);
        if (!written) {
            ::unlink(info_path.c_str());
            return make_error("не записать {}: {}", path_text(info_path), written.error().message());
        }
        const fs::path target = files_dir / candidate;
        Result<void> moved = move_file_ex(file, target);
        if (moved) return target;
        ::unlink(info_path.c_str());
        // A leftover entry under this name in files/: take the next name.
        struct stat taken {};
        if (::lstat(target.c_str(), &taken) == 0) continue;
        return moved.error();
    }
    return make_error("в Корзине {} нет свободного имени для {}", path_text(location->dir), path_text(file));
}

}  // namespace vt_photo_core::fileops
