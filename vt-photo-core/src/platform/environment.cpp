#include "vt_photo_core/platform/environment.hpp"

#include "vt_photo_core/base/text.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vt_photo_core::platform {
namespace {

// The variable's bytes when they form an absolute path (and, for a reading as text, valid UTF-8).
std::optional<std::filesystem::path> absolute_path_in(const char* name, bool text_only) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    if (text_only && !is_valid_utf8(value)) return std::nullopt;
    return std::filesystem::path(value);
}

// The home folder of the user's entry in the password database, when it is an absolute path.
std::optional<std::filesystem::path> password_home(bool text_only) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
    if (text_only && !is_valid_utf8(entry.pw_dir)) return std::nullopt;
    return std::filesystem::path(entry.pw_dir);
}

std::optional<std::filesystem::path> home(bool text_only) {
    if (std::optional<std::filesystem::path> named = absolute_path_in("HOME", text_only)) return named;
    return password_home(text_only);
}

// The one reading of every per-user folder: $`variable` when absolute, else `below_home` in the
// home. A relative or empty value counts as unset (it would name a folder below whatever the
// working folder is), and nothing stands in for a missing home: a shared folder such as /tmp is
// one that another user may have prepared first.
std::optional<std::filesystem::path> per_user_folder(const char* variable, const char* below_home, bool text_only) {
    if (std::optional<std::filesystem::path> folder = absolute_path_in(variable, text_only)) return folder;
    if (std::optional<std::filesystem::path> found = home(text_only)) return *found / below_home;
    return std::nullopt;
}

}  // namespace

bool environment_is_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> user_data_folder() {
    return per_user_folder("XDG_DATA_HOME", ".local/share", true);
}

std::optional<std::filesystem::path> home_folder() { return home(false); }

std::optional<std::filesystem::path> user_folder(const char* variable, const char* below_home) {
    return per_user_folder(variable, below_home, false);
}

}  // namespace vt_photo_core::platform
