// The text forms of EXIF values, and the date and time texts the metadata reader turns into
// numbers: plain functions of bytes and texts, with no file and no EXIF reader behind them.
//
//   exif_ascii_text(std::string("Canon\0", 6));           // "\"Canon\""
//   exif_number_text(1000.0 / 3.0);                      // "333.3333333333333"
//   parse_exif_datetime_ms("2024:05:01 12:34:56");       // 1714566896000
//   exif_datetime_to_iso("2024:05:01 12:34:56");         // "2024-05-01T12:34:56"
//
// Nothing here fails: a text that does not parse gives none (or the text as it was, where said).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The text without leading and trailing ASCII white space (space, tab, line feed, carriage return,
// form feed, vertical tab).
std::string_view trim_exif_space(std::string_view text);
// A field text trimmed, stripped of the double quotes at either end, trimmed again.
std::string clean_exif_text(std::string_view text);
// The strings of an ASCII value: the bytes split at NUL, a last empty string dropped.
std::vector<std::string_view> exif_strings(std::string_view bytes);
// The parts joined by ", ".
std::string join_exif_parts(const std::vector<std::string>& parts);

// The name of an EXIF orientation value: "Top-left" (1) ... "Left-bottom" (8), else "Unknown".
std::string orientation_name(std::uint32_t orientation);
// A 64-bit float as the shortest decimal that reads back the same, no exponent, no trailing ".0";
// "inf", "-inf" and "NaN" for the rest.
std::string exif_number_text(double value);
// Bytes split at NUL, each string quoted and escaped, joined by ", ".
std::string exif_ascii_text(std::string_view bytes);

// "YYYY:MM:DD HH:MM:SS" (or with dashes in the date; white space around it and anything after the
// seconds ignored) as milliseconds since 1970 read as UTC; none when a number is out of range.
std::optional<std::int64_t> parse_exif_datetime_ms(std::string_view text);
// The signed whole number text[begin, end), white space around it allowed; none when the range cuts
// a UTF-8 character, is empty or overflows.
std::optional<std::int64_t> parse_datetime_field(std::string_view text, std::size_t begin, std::size_t end);
// A proleptic Gregorian date and time as milliseconds since 1970; a day past the month's end
// carries into the next month.
std::int64_t days_from_civil_ms(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                std::int64_t minute, std::int64_t second);
// The first three leading digits of a sub-second text as milliseconds ("5" is 500); 0 for none.
std::int64_t subsec_to_ms(std::optional<std::string_view> text);
std::string_view leading_digits(std::string_view text);
// "YYYY:MM:DD HH:MM:SS..." as "YYYY-MM-DDTHH:MM:SS"; any other text trimmed, as it was.
std::string exif_datetime_to_iso(std::string_view text);

}  // namespace vt_photo_core
