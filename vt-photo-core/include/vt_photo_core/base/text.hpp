// Text helpers shared by the modules: paths shown or journalled as UTF-8 text.
//
// Linux paths are byte strings. Wherever a path becomes text (a message, a journal record, a JSON
// answer) the bytes that are not valid UTF-8 are replaced by U+FFFD, one replacement per
// maximal invalid subsequence.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core {

bool is_valid_utf8(std::string_view bytes);

// Where the first byte that is not part of a well-formed UTF-8 sequence lies, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A-Z as a-z; every other byte, UTF-8 included, as it is.
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_lower_ascii(std::string_view text);

// The same bytes but for the case of A-Z: "_rejected" equals "_Rejected", "é" does not equal "É".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The text without the Unicode White_Space characters (spaces, tabs, line ends, no-break and
// ideographic spaces, ...) at either end. A byte that is not valid UTF-8 counts as text and stops
// the trimming on its side.
std::string_view trim_white_space(std::string_view text);

// Unicode default lower-case mapping of a whole UTF-8 text (invalid bytes replaced first).
std::string to_lower_unicode(std::string_view text);

}  // namespace vt_photo_core
