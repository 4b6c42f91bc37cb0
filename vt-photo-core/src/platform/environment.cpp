#include "vt_photo_core/platform/environment.hpp"

#include "vt_photo_core/base/text.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vt_photo_core::platform {
namespace {

std::optional<std::string> non_empty_text(const char* name) {
    std::optional<std::string> value = environment_text(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// The variable's bytes when they form an absolute path.
std::optional<std::filesystem::path> absolute_path_in(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

bool environment_is_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> user_data_folder() {
    if (const std::optional<std::string> data = non_empty_text("XDG_DATA_HOME")) {
        std::filesystem::path path(*data);
        if (path.is_absolute()) return path;
    }
    if (const std::optional<std::string> home = non_empty_text("HOME")) {
        return std::filesystem::path(*home) / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> home_folder() {
    if (std::optional<std::filesystem::path> home = absolute_path_in("HOME")) return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> user_folder(const char* variable, const char* below_home) {
    if (std::optional<std::filesystem::path> folder = absolute_path_in(variable)) return folder;
    if (std::optional<std::filesystem::path> home = home_folder()) return *home / below_home;
    return std::nullopt;
}

}  // namespace vt_photo_core::platform
