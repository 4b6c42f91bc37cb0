/*
 * Checks the EXIF text conversions against literal results, from number formatting and byte
 * escaping to dates and sub-seconds. Each case calls a function directly, needs no files and
 * leaves nothing behind for the next.
 */
#include "vt_photo_core/decode/exif_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt_photo_core {
namespace {

// 19844 days of 86400 seconds make 1714521600; 12:34:56 adds 45296 seconds, and the sum is scaled
// to milliseconds.
constexpr std::int64_t may_first_utc_ms = 1714566896000;  // 2024-05-01 12:34:56 UTC

TEST(ExifText, NumbersAreShortestDecimalsWithoutExponent) {
    EXPECT_EQ(exif_number_text(250.0), "250");
    EXPECT_EQ(exif_number_text(1000.0 / 3.0), "333.3333333333333");
    EXPECT_EQ(exif_number_text(2.5), "2.5");
    EXPECT_EQ(exif_number_text(1e-7), "0.0000001");
    EXPECT_EQ(exif_number_text(1e17), "100000000000000000");
    EXPECT_EQ(exif_number_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(exif_number_text(std::nan("")), "NaN");
    // The explicit length 11 keeps both NULs in the input: the first ends the text, the second
    // ends an empty string, hence the trailing "".
    EXPECT_EQ(exif_ascii_text(std::string("Ca\"n\\on\x01\xE9\0\0", 11)), R"("Ca\"n\\on\x01\xe9", "")");
}

TEST(ExifText, DatesAndSubSeconds) {
    EXPECT_EQ(parse_exif_datetime_ms("2024:05:01 12:34:56"), may_first_utc_ms);
    EXPECT_EQ(parse_exif_datetime_ms("  2024-05-01 12:34:56.789 "), may_first_utc_ms);
    // February 2024 has 29 days, so its 30th carries to March 1.
    EXPECT_EQ(parse_exif_datetime_ms("2024:02:30 00:00:00"), parse_exif_datetime_ms("2024:03:01 00:00:00"));
    EXPECT_EQ(parse_exif_datetime_ms("2023:12:31 23:59:60"), parse_exif_datetime_ms("2024:01:01 00:00:00"));
    EXPECT_EQ(parse_exif_datetime_ms("1969:12:31 23:59:59"), -1000);
    // In "12:+ :56" the minute field trims to a lone sign with no digits after it.
    for (const char* bad : {"2024:13:01 00:00:00", "0000:05:01 00:00:00", "2024:05:01 24:00:00", "2024:05:01 12:34",
                            "2024/05/01 12:34:56", "2024:05:0x 12:34:56", "2024:05:01 12:+ :56", "unknown"})
        EXPECT_FALSE(parse_exif_datetime_ms(bad)) << bad;
    EXPECT_EQ(parse_datetime_field("x+1y", 1, 4), std::nullopt);
    EXPECT_EQ(parse_datetime_field(" -7 ", 0, 4), -7);
    EXPECT_EQ(parse_datetime_field("a\xC3\xA9", 0, 2), std::nullopt);  // cuts a character in two

    EXPECT_EQ(subsec_to_ms(std::nullopt), 0);
    EXPECT_EQ(subsec_to_ms("5"), 500);
    EXPECT_EQ(subsec_to_ms(" 07 "), 70);
    EXPECT_EQ(subsec_to_ms("123456"), 123);
    EXPECT_EQ(subsec_to_ms("abc"), 0);
    EXPECT_EQ(leading_digits("12ab3"), "12");

    // The zone suffix lies past the 19th character and is dropped.
    EXPECT_EQ(exif_datetime_to_iso(" 2024:05:01 12:34:56+02 "), "2024-05-01T12:34:56");
    EXPECT_EQ(exif_datetime_to_iso("2024-05-01 12:34:56"), "2024-05-01 12:34:56");
    EXPECT_EQ(exif_datetime_to_iso("unknown"), "unknown");
}

}  // namespace
}  // namespace vt_photo_core
