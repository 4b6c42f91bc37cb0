/*
 * Replaces files by way of a temporary one in the target's folder: it is written, synced and then
 * renamed over the target, so that a reader finds the old bytes or the new ones. A TemporaryFile
 * owns its name on disk while pending_ is set; dropping it unlinks that name, a successful rename
 * ends the ownership. Unique names carry the writer's process id, which read_unique_temporary_name
 * gets back from the name. The rest reads small files within a bound and stamps files to notice
 * changes.
 */
#include "vt_photo_core/platform/files.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace vt_photo_core::platform {
namespace {

// With O_EXCL an existing file or link under the name is never opened or cut short; the creation
// fails with EEXIST instead.
constexpr int temporary_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
// How many unique names are tried when one is taken (a leftover of an earlier process that had
// the same process id).
constexpr int unique_name_attempts = 100;

constexpr std::string_view unique_suffix = ".part";

// In process 4242 the first name for a.jpg is ".a.jpg.4242.0.part". The shared counter keeps
// threads apart, the process id keeps processes apart, and the common folder lets the rename stay
// within one file system.
std::filesystem::path unique_name(const std::filesystem::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    return target.parent_path() /
           fmt::format(".{}.{}.{}{}", target.filename().string(), ::getpid(), counter.fetch_add(1), unique_suffix);
}

// The number after the last dot of `rest`, which then keeps what lies before that dot; none when
// there are no digits there or they do not fit.
template <class Number>
std::optional<Number> take_last_number(std::string_view& rest) {
    // From "a.jpg.4242.0" it takes 0 and leaves "a.jpg.4242". When it finds no number, `rest`
    // stays as it was.
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = rest.substr(dot + 1);
    Number number{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars accepts a minus for signed types and stops quietly at the first foreign
    // character: "0x1" reads as 0 and ends at the x, hence the test of `end`.
    if (digits.starts_with('-') || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    rest = rest.substr(0, dot);
    return number;
}

Error creation_error(const std::filesystem::path& path, int error_number) {
    return make_error("{}: {}", path_text(path), errno_text(error_number));
}

// Only a taken name is worth another try, with the next counter value; any other error, or the
// hundredth taken name, ends the loop.
Result<File> create_unique(const std::filesystem::path& target, mode_t mode) {
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path temporary = unique_name(target);
        std::variant<File, int> file = File::open_or_error_number(temporary, temporary_flags, mode);
        if (File* created = std::get_if<File>(&file)) return std::move(*created);
        const int error_number = std::get<int>(file);
        if (error_number != EEXIST || attempt == unique_name_attempts) return creation_error(temporary, error_number);
    }
}

Result<File> create_with_tmp_suffix(const std::filesystem::path& target, mode_t mode) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    std::variant<File, int> file = File::open_or_error_number(temporary, temporary_flags, mode);
    if (File* created = std::get_if<File>(&file)) return std::move(*created);
    // Another writer or a leftover may hold the .tmp name; it is left alone and a unique name is
    // used.
    if (std::get<int>(file) == EEXIST) return create_unique(target, mode);
    return creation_error(temporary, std::get<int>(file));
}

}  // namespace

// Reads from the right, because the target may itself hold dots and numbers: ".7.12.3.4242.0.part"
// gives the target "7.12.3" and process 4242.
std::optional<UniqueTemporaryName> read_unique_temporary_name(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(unique_suffix)) return std::nullopt;
    // For ".part" alone the length wraps round to a huge value, substr cuts it to "part", and no
    // number is found there.
    std::string_view rest = name.substr(1, name.size() - 1 - unique_suffix.size());
    if (!take_last_number<std::uint64_t>(rest)) return std::nullopt;
    const std::optional<int> process = take_last_number<int>(rest);
    // An empty rest means a name such as "..4242.0.part", which has both numbers but no target.
    if (!process || *process <= 0 || rest.empty()) return std::nullopt;
    return UniqueTemporaryName{std::string(rest), *process};
}

Result<TemporaryFile> TemporaryFile::create(const std::filesystem::path& target, TemporaryName naming, mode_t mode) {
    File file =
        VT_TRY(naming == TemporaryName::unique ? create_unique(target, mode) : create_with_tmp_suffix(target, mode));
    return TemporaryFile(std::move(file), target);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(std::move(other.file_)), target_(std::move(other.target_)), pending_(other.pending_) {
    // Only one object may own the name, or the emptied one would unlink the file on its
    // destruction.
    other.pending_ = false;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // The temporary held so far goes first; once the members are overwritten its path would be
        // lost.
        remove();
        file_ = std::move(other.file_);
        target_ = std::move(other.target_);
        pending_ = other.pending_;
        other.pending_ = false;
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { remove(); }

// Does nothing once pending_ is cleared, so it may run after a rename, after a move or twice.
void TemporaryFile::remove() {
    if (!pending_) return;
    file_.close();
    // Nothing more can be done about a temporary file that will not go; the target is untouched.
    ::unlink(file_.path().c_str());
    pending_ = false;
}

// The sync belongs before the rename: otherwise a crash could leave the target's name on bytes
// that never reached the disk.
Result<void> TemporaryFile::write_synced(std::string_view bytes) {
    VT_TRY(file_.write_all(bytes));
    return file_.sync_all();
}

Result<void> TemporaryFile::rename_over_target() && {
    file_.close();
    if (::rename(file_.path().c_str(), target_.c_str()) != 0) {
        // Saved before remove(), whose own system calls may change errno.
        const int error_number = errno;
        remove();
        return make_error("{}: {}", path_text(target_), errno_text(error_number));
    }
    // The temporary name is gone now, so the destructor must not unlink it.
    pending_ = false;
    return {};
}

// When a step fails, the early return drops `file`, whose destructor removes the temporary; the
// target keeps its old content.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, TemporaryName naming,
                          mode_t mode) {
    TemporaryFile file = VT_TRY(TemporaryFile::create(target, naming, mode));
    VT_TRY(file.write_synced(bytes));
    return std::move(file).rename_over_target();
}

// Folders count as well, and any failure of stat reads as absent, not just a missing name.
bool file_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::optional<std::string>> read_small_regular_file(const std::filesystem::path& path, std::uint64_t largest) {
    std::variant<File, int> opened = File::open_or_error_number(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (const int* error_number = std::get_if<int>(&opened)) {
        if (*error_number == ENOENT) return std::optional<std::string>();
        if (*error_number == ELOOP) return make_error("{}: не обычный файл - не трогаю", path_text(path));
        return creation_error(path, *error_number);
    }
    const File& file = std::get<File>(opened);
    // The descriptor's own record: what was opened, not what the name holds by now.
    const EntryStat stat = VT_TRY(file.stat());
    if (!stat.is_regular) return make_error("{}: не обычный файл - не трогаю", path_text(path));
    const auto too_large = [&] { return make_error("{}: больше {} байт - не читаю", path_text(path), largest); };
    // Spares the reading of a file already known to be too large.
    if (stat.size > largest) return too_large();
    // One byte past the bound, for a file that grows meanwhile.
    std::string bytes = VT_TRY(file.read_up_to(static_cast<std::size_t>(largest) + 1));
    // With a bound of 10 up to 11 bytes are asked for; getting 11 shows that the file has outgrown
    // it since the stat.
    if (bytes.size() > largest) return too_large();
    return std::optional<std::string>(std::move(bytes));
}

// The change time moves with content and metadata alike and cannot be set back through utimensat,
// unlike the modification time. It is held in nanoseconds: 2 s and 5 ns make 2000000005.
std::optional<ChangeStamp> change_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return ChangeStamp{static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

}  // namespace vt_photo_core::platform
