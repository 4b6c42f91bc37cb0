// The process environment and the per-user folders it names. Reading a variable goes through
// here, so that the rest of the core never holds a raw `char*` from the environment and text that
// is not UTF-8 is turned away in one place.
//
//   if (std::optional<std::string> models = platform::environment_text("VT_PHOTO_MODELS")) use(*models);
//   std::optional<std::filesystem::path> data = platform::user_data_folder();  // ~/.local/share
//   if (!data) return make_error("no folder for the user's data");
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt_photo_core::platform {

// Whether the variable is set at all, to any value (the empty one included).
bool environment_is_set(const char* name);

// The variable's value when it is set and valid UTF-8 (possibly empty); none otherwise.
std::optional<std::string> environment_text(const char* name);

// The folder for the user's application data, by the XDG base-directory rules: $XDG_DATA_HOME when
// it is an absolute path, else .local/share in the home folder as `home_folder` finds it. Values
// that are relative, empty or not UTF-8 count as unset (so does a home of the password database
// that is not UTF-8); none when neither gives a folder. The folder may not exist yet.
std::optional<std::filesystem::path> user_data_folder();

// The user's home folder as the desktop finds it: $HOME when it is an absolute path (whatever its
// bytes), else the home folder of the real user's entry in the password database when that is
// absolute; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

// A per-user folder of the XDG base-directory rules, as the desktop finds it: $`variable` when it
// is an absolute path (whatever its bytes), else `below_home` inside `home_folder()`; none when
// there is no home, and never a stand-in such as a folder in /tmp, which every user shares.
// `user_folder("XDG_CACHE_HOME", ".cache")` is the user's cache folder.
//
// `user_data_folder` above is the stricter reading for the session's own files (text that is
// not UTF-8 is refused there); this one reaches folders the desktop shares, such as the trash,
// which must be the very folder other programs use.
std::optional<std::filesystem::path> user_folder(const char* variable, const char* below_home);

}  // namespace vt_photo_core::platform
