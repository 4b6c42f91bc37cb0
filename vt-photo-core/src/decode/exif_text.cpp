/*
 * Converts EXIF bytes and strings into display text, ISO dates and millisecond timestamps. The
 * functions share no state; most text parsing starts by trimming, and dates are then cut at fixed
 * columns, converted field by field and turned into a day count. A malformed date yields an empty
 * optional on the timestamp path, but comes back as trimmed text on the ISO path. Functions
 * returning string views point into the caller's buffer, which must outlive the result.
 */
#include "vt_photo_core/decode/exif_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace vt_photo_core {

namespace {

// A fixed ASCII set, so the result does not depend on the locale as std::isspace does. NUL is not
// in it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// UTF-8 continuation bytes have the form 10xxxxxx, so an index pointing at one lies inside a
// character. Both ends of the text count as boundaries; an index past the end does not.
bool char_boundary(std::string_view text, std::size_t index) {
    if (index == 0 || index >= text.size()) return index <= text.size();
    return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
}

}  // namespace

std::string_view trim_exif_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A field text trimmed, stripped of the double quotes at either end, trimmed again.
std::string clean_exif_text(std::string_view text) {
    text = trim_exif_space(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(trim_exif_space(text));
}

// Splits at each NUL. "a\0b\0" gives "a" and "b", and empty input gives no parts.
std::vector<std::string_view> exif_strings(std::string_view bytes) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t nul = bytes.find('\0', start);
        if (nul == std::string_view::npos) {
            parts.push_back(bytes.substr(start));
            break;
        }
        parts.push_back(bytes.substr(start, nul - start));
        start = nul + 1;
    }
    // The piece after a final terminator is not a string of its own. Just one is dropped, so
    // "a\0\0" still gives "a" and an empty string.
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    return parts;
}

std::string join_exif_parts(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += ", ";
        text += parts[i];
    }
    return text;
}

// The name tells where the stored image's first row and first column belong: 6 puts row 0 at the
// right and column 0 at the top, which takes a quarter turn clockwise to show upright.
std::string orientation_name(std::uint32_t orientation) {
    switch (orientation) {
        case 1: return "Top-left";
        case 2: return "Top-right";
        case 3: return "Bottom-right";
        case 4: return "Bottom-left";
        case 5: return "Left-top";
        case 6: return "Right-top";
        case 7: return "Right-bottom";
        case 8: return "Left-bottom";
        default: return "Unknown";
    }
}

// Writes the shortest decimal that reads back as the same double, without an exponent: 1e-7
// becomes "0.0000001". NaN and infinities are named before the conversion.
std::string exif_number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation can be long: the largest double has 309 digits before the point, and tiny
    // values need over 300 after it.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

std::string exif_ascii_text(std::string_view bytes) {
    std::vector<std::string> parts;
    for (std::string_view piece : exif_strings(bytes)) {
        std::string quoted = "\"";
        for (char c : piece) {
            // Where char is signed, 0xE9 would be negative and be escaped with the wrong value;
            // the unsigned byte gives \xe9.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\' || c == '"') {
                quoted += '\\';
                quoted += c;
            } else if (byte < 0x20 || byte > 0x7E) {
                quoted += fmt::format("\\x{:02x}", byte);
            } else {
                quoted += c;
            }
        }
        quoted += '"';
        parts.push_back(std::move(quoted));
    }
    return join_exif_parts(parts);
}

// Reads the half-open range [begin, end) as a signed integer. Surrounding blanks and one sign are
// accepted, but everything left must be digits: " -7 " gives -7, "1y" gives nothing.
std::optional<std::int64_t> parse_datetime_field(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin > end || end > text.size() || !char_boundary(text, begin) || !char_boundary(text, end))
        return std::nullopt;
    std::string_view piece = trim_exif_space(text.substr(begin, end - begin));
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [next, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (error != std::errc() || next != piece.data() + piece.size()) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    // The negative range reaches one further than the positive, so its limit is max + 1. That one
    // magnitude is returned as min() below, because it has no positive int64 counterpart to
    // negate.
    if (magnitude > max + (negative ? 1 : 0)) return std::nullopt;
    if (negative)
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::int64_t days_from_civil_ms(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                std::int64_t minute, std::int64_t second) {
    // Days from 1970-01-01 to the first of the month (proleptic Gregorian), then the day and time on
    // top, so that a day beyond the month's length carries into the next month.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and
    // year_of_era 399, keeping the latter within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    // Counting months from March puts the leap day last in the year, so one formula fits each
    // month. May is 2 and gives (306 + 2) / 5 = 61, the 31 days of March plus the 30 of April.
    const std::int64_t day_of_year = (153 * shifted_month + 2) / 5;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 shifts day zero to 1970-01-01. For that
    // date, era 4 gives 584388 and day_of_era is 135080, which sum to 719468 and leave 0.
    const std::int64_t days = era * 146097 + day_of_era - 719468 + (day - 1);
    return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000;
}

// Reads the first 19 characters after trimming and ignores the rest, such as a fraction. No time
// zone is applied: the fields are counted as if they were UTC.
std::optional<std::int64_t> parse_exif_datetime_ms(std::string_view text) {
    text = trim_exif_space(text);
    if (text.size() < 19) return std::nullopt;
    if ((text[4] != ':' && text[4] != '-') || (text[7] != ':' && text[7] != '-')) return std::nullopt;
    const auto year = parse_datetime_field(text, 0, 4);
    const auto month = parse_datetime_field(text, 5, 7);
    const auto day = parse_datetime_field(text, 8, 10);
    const auto hour = parse_datetime_field(text, 11, 13);
    const auto minute = parse_datetime_field(text, 14, 16);
    const auto second = parse_datetime_field(text, 17, 19);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Day 31 and second 60 pass for any month and minute and carry over in the day count:
    // 2024:02:30 equals 2024:03:01, and 23:59:60 equals the next midnight.
    if (*year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 ||
        *minute < 0 || *minute > 59 || *second < 0 || *second > 60)
        return std::nullopt;
    return days_from_civil_ms(*year, *month, *day, *hour, *minute, *second);
}

std::string_view leading_digits(std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() && is_ascii_digit(text[count])) ++count;
    return text.substr(0, count);
}

// Treats the digits as a decimal fraction, so their count matters: "5" is 500 ms, "07" is 70 and
// "123456" is cut to 123. Missing text or no leading digit gives 0.
std::int64_t subsec_to_ms(std::optional<std::string_view> text) {
    if (!text) return 0;
    const std::string_view digits = leading_digits(trim_exif_space(*text));
    if (digits.empty()) return 0;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < 3 && i < digits.size(); ++i) value = value * 10 + (digits[i] - '0');
    if (digits.size() == 1) return value * 100;
    if (digits.size() == 2) return value * 10;
    return value;
}

std::string exif_datetime_to_iso(std::string_view text) {
    text = trim_exif_space(text);
    if (text.size() < 19 || text[4] != ':' || text[7] != ':') return std::string(text);
    // Each position where the text is sliced must not split a UTF-8 character, or the result would
    // hold broken text.
    for (std::size_t cut : {4u, 5u, 7u, 8u, 10u, 11u, 19u})
        if (!char_boundary(text, cut)) return std::string(text);
    return fmt::format("{}-{}-{}T{}", text.substr(0, 4), text.substr(5, 2), text.substr(8, 2), text.substr(11, 8));
}

}  // namespace vt_photo_core
