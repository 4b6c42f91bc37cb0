#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vt_photo_core {
namespace {

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"Съёмка", "Съёмка"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},                  // truncated three-byte sequence: one replacement
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: each byte replaced
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\xF0\x9F\x93"
         "a\x80",
         "\uFFFD"
         "a\uFFFD"},                                       // cut four-byte sequence; a lone trail byte
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},          // a camera, four bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Text, UnicodeLowerCase) {
    EXPECT_EQ(to_lower_unicode("Shoot/IMG_0001.JPG"), "shoot/img_0001.jpg");
    EXPECT_EQ(to_lower_unicode("СЪЁМКА Ä"), "съёмка ä");
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n", ""},
        {"\u00A0\u3000 0a1b2c3d \u2028\u0085", "0a1b2c3d"},  // no-break, ideographic, line separator, NEL
        {"a b\u2003c", "a b\u2003c"},                        // white space inside stays
        {"\u3000съёмка\u3000\u3000", "съёмка"},              // several-byte letters beside several-byte space
        {"\u200B0a\uFEFF", "\u200B0a\uFEFF"},                // zero-width space and BOM are not white space
        {"\xFF 0a \xE2\x80", "\xFF 0a \xE2\x80"},            // an invalid byte stops the trimming
        {" \xC2 ", "\xC2"},                                  // a cut sequence is text, not space
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"_Rejected", "_rejected", true},
        {"_REJECTED", "_rejected", true},
        {"_Rejected", "_Rejecte", false},
        {"Съёмка", "съёмка", false},  // only A-Z fold
        {"@[`{", "@[`{", true},       // the neighbours of A-Z and a-z do not fold
        {"@", "`", false},
        {"[", "{", false},
        {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(to_lower_ascii("IMG_0001.JPG Ä @[Z"), "img_0001.jpg Ä @[z");
}

TEST(Numeric, SaturatingConversions) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(saturate_u32(nan), 0u);
    EXPECT_EQ(saturate_u32(-3.7), 0u);
    EXPECT_EQ(saturate_u32(3.99), 3u);
    EXPECT_EQ(saturate_u32(4294967295.5), 4294967295u);
    EXPECT_EQ(saturate_u32(1e30), 4294967295u);
    EXPECT_EQ(saturate_u32(std::numeric_limits<double>::infinity()), 4294967295u);
    EXPECT_EQ(saturate_cast<std::uint32_t>(5e9f), 4294967295u);
    EXPECT_EQ(saturate_u64(1e300), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturate_i64(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(nan_max(1.0f, std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

}  // namespace
}  // namespace vt_photo_core
