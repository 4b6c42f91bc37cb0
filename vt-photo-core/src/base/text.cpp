#include "vt_photo_core/base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vt_photo_core {
namespace {

// ICU's own reading of UTF-8: a well-formed sequence gives its code point; an ill-formed one gives
// a negative value and is stepped over as one maximal subpart, as the "substitution of maximal
// subparts" practice counts it.
struct Utf8Reader {
    explicit Utf8Reader(std::string_view text) : text(text) {}
    bool done() const { return at >= text.size(); }
    // The code point at the reading position, or a negative value; moves past it. ICU counts in
    // 32 bits, so it is shown at most that much of the text from here: enough for any sequence.
    UChar32 next() {
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, INT32_MAX));
        std::int32_t length = 0;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + at), length, window, c);
        at += static_cast<std::size_t>(length);
        return c;
    }
    std::string_view text;
    std::size_t at = 0;
};

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    for (Utf8Reader reader(bytes); !reader.done();) {
        const std::size_t start = reader.at;
        if (reader.next() < 0) return start;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes).has_value(); }

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (Utf8Reader reader(bytes); !reader.done();) {
        const std::size_t start = reader.at;
        if (reader.next() < 0) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(bytes.substr(start, reader.at - start));
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lower_ascii(c);
    return lower;
}

std::string_view trim_white_space(std::string_view text) {
    Utf8Reader reader(text);
    std::size_t start = 0;
    while (!reader.done()) {
        const UChar32 c = reader.next();
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = reader.at;
    }
    std::size_t end = text.size();
    while (end > start) {
        // The last character ends within the last four bytes.
        const std::size_t window = std::min<std::size_t>(end - start, U8_MAX_LENGTH);
        const auto* tail = reinterpret_cast<const std::uint8_t*>(text.data() + end - window);
        auto from = static_cast<std::int32_t>(window);
        UChar32 c;
        U8_PREV(tail, 0, from, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end -= window - static_cast<std::size_t>(from);
    }
    return text.substr(start, end - start);
}

std::string to_lower_unicode(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace vt_photo_core
