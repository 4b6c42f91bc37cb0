/*
 * Checks how photo metadata is read along two paths: from EXIF tags in a file, through
 * read_exif_file and exif_subject_area, and from a raw file's RawMetaBlock, through meta_from_raw.
 * The EXIF tests build TIFF directories in memory, put them into a small JPEG in a temporary
 * directory and compare the fields read back. The two paths give different text for the same
 * stored value, so each has its own expectations. The last test needs no file: it turns a subject
 * area, given in stored coordinates, into a crop of the turned picture.
 */
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

// The date texts below carry no zone and are expected to count as UTC, so the result must not
// change with the machine's time zone. Sub-second cases add their milliseconds to this value.
constexpr std::int64_t may_first_ms = 1714566896000;  // 2024-05-01 12:34:56 UTC

std::string jpeg_with(const TiffIfd& ifd0) {
    return jpeg_with_exif(jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)), write_tiff(ifd0));
}

// Each call writes into its own TempDir, so a case cannot pick up the file of another.
PhotoMeta meta_of(const TiffIfd& ifd0) {
    TempDir dir;
    write_file(dir / "m.jpg", jpeg_with(ifd0));
    return read_exif_file(dir / "m.jpg");
}

TEST(MetaExif, ReadsEveryFieldOfAJpeg) {
    TiffIfd exif;
    // Sub-seconds are the digits after the decimal point, so "07" means 0.07 s and adds 70 ms, not
    // 7. The exposure 10/2500 must come out reduced, as 1/250.
    exif.text(0x9003, "2024:05:01 12:34:56").text(0x9291, "07").rationals(0x829A, {{10, 2500}});
    exif.rationals(0x829D, {{0, 0}}).rationals(0x920A, {{243, 10}}).shorts(0x8827, {1600});
    exif.srationals(0x9204, {{-2, 3}});
    TiffIfd gps;
    // The lower-case "s" must still make the latitude negative, and the 0/0 seconds count as zero:
    // 51 + 30/60 gives -51.5.
    gps.text(1, "s").rationals(2, {{51, 1}, {30, 1}, {0, 0}}).text(3, "E").rationals(4, {{13, 1}, {24, 1}, {36, 1}});
    TiffIfd ifd0;
    // The explicit length keeps the closing NUL inside the string; a plain literal would stop at
    // it. The spaces around the model are there to be trimmed.
    ifd0.ascii(0x010F, std::string("Canon\0", 6)).text(0x0110, "  EOS R5 ").shorts(0x0112, {6});
    // The resolution 1/0 is infinite and must stop at the largest 32-bit value, 4294967295. The
    // 2020 DateTime is a decoy: the original date in the Exif directory has to win.
    ifd0.rationals(0x011A, {{1, 0}}).text(0x0132, "2020:01:01 00:00:00");
    ifd0.child(tag_exif_ifd, exif).child(tag_gps_ifd, gps);

    const PhotoMeta meta = meta_of(ifd0);
    EXPECT_EQ(meta.make, "Canon");
    EXPECT_EQ(meta.model, "EOS R5");
    EXPECT_EQ(meta.date_taken, "2024-05-01 12:34:56");
    EXPECT_EQ(meta.taken_ms, may_first_ms + 70);
    EXPECT_EQ(meta.exposure_time, "1/250");
    EXPECT_EQ(meta.focal_length, "24.3");
    EXPECT_EQ(meta.f_number, 0.0);
    EXPECT_EQ(meta.iso, 1600u);
    EXPECT_DOUBLE_EQ(*meta.exposure_bias_ev, -2.0 / 3.0);
    EXPECT_DOUBLE_EQ(*meta.gps_lat, -51.5);
    EXPECT_DOUBLE_EQ(*meta.gps_lon, 13.0 + 24.0 / 60 + 36.0 / 3600);
    EXPECT_EQ(meta.orientation, "Right-top");
    EXPECT_EQ(meta.x_resolution, 4294967295u);

    const ExifSummary summary = exif_summary(meta);
    EXPECT_EQ(summary.make, "Canon");
    EXPECT_EQ(summary.iso, 1600u);
}

// Each case writes one small directory and compares one text field, picked by a pointer to member.
// A nullopt expectation means the field must be absent, which differs from the texts "unknown" and
// "Unknown".
TEST(MetaExif, FieldTextForms) {
    struct Case {
        const char* label;
        TiffIfd ifd0;
        std::optional<std::string> PhotoMeta::*field;
        std::optional<std::string> expected;
    };
    // Exposure, focal length and the original date belong in the Exif child directory, while make,
    // DateTime and orientation sit directly in the first one.
    const auto exif = [](TiffIfd photo) { return TiffIfd().child(tag_exif_ifd, std::move(photo)); };
    // A fraction below one stays a fraction (1/3), others become decimal (13/10 gives 1.3), and
    // zero over five is left as 0/5. A blank original date still blocks the fallback to DateTime;
    // only a missing one lets DateTime through.
    const Case cases[] = {
        {"1/250", exif(TiffIfd().rationals(0x829A, {{1, 250}})), &PhotoMeta::exposure_time, "1/250"},
        {"1/3", exif(TiffIfd().rationals(0x829A, {{1, 3}})), &PhotoMeta::exposure_time, "1/3"},
        {"13/10", exif(TiffIfd().rationals(0x829A, {{13, 10}})), &PhotoMeta::exposure_time, "1.3"},
        {"2/1", exif(TiffIfd().rationals(0x829A, {{2, 1}})), &PhotoMeta::exposure_time, "2"},
        {"0/5", exif(TiffIfd().rationals(0x829A, {{0, 5}})), &PhotoMeta::exposure_time, "0/5"},
        {"0/0", exif(TiffIfd().rationals(0x829A, {{0, 0}})), &PhotoMeta::exposure_time, "NaN"},
        {"exposure as SHORT", exif(TiffIfd().shorts(0x829A, {4})), &PhotoMeta::exposure_time, "4"},
        {"focal 50/1", exif(TiffIfd().rationals(0x920A, {{50, 1}})), &PhotoMeta::focal_length, "50"},
        {"focal two parts", exif(TiffIfd().rationals(0x920A, {{50, 1}, {1, 0}})), &PhotoMeta::focal_length, "50, inf"},
        {"make with three NULs", TiffIfd().ascii(0x010F, std::string("Canon\0\0\0", 8)), &PhotoMeta::make,
         R"(Canon", "",)"},
        {"make of spaces", TiffIfd().text(0x010F, "   "), &PhotoMeta::make, std::nullopt},
        {"blank original date, DateTime ignored",
         exif(TiffIfd().text(0x9003, "    :  :     :  :  ")).text(0x0132, "2024:05:01 12:34:56"),
         &PhotoMeta::date_taken, "unknown"},
        {"DateTime when the original is missing", TiffIfd().text(0x0132, "2024:05:01 12:34:56"), &PhotoMeta::date_taken,
         "2024-05-01 12:34:56"},
        {"odd date text", exif(TiffIfd().text(0x9003, "May 1st")), &PhotoMeta::date_taken, R"("May 1st")"},
        {"orientation 9", TiffIfd().shorts(0x0112, {9}), &PhotoMeta::orientation, "Unknown"},
        {"orientation RATIONAL", TiffIfd().rationals(0x0112, {{6, 1}}), &PhotoMeta::orientation, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(meta_of(c.ifd0).*c.field, c.expected) << c.label;
}

TEST(MetaExif, DatesNumbersAndAbsentFields) {
    const auto exif = [](TiffIfd photo) { return TiffIfd().child(tag_exif_ifd, std::move(photo)); };
    // Nineteen spaces have the length of a real date but no digits: the text becomes "unknown",
    // there is no time stamp, and DateTime is not used instead.
    const PhotoMeta blank =
        meta_of(exif(TiffIfd().text(0x9003, std::string(19, ' '))).text(0x0132, "2024:05:01 12:34:56"));
    EXPECT_EQ(blank.date_taken, "unknown");
    EXPECT_FALSE(blank.taken_ms);
    EXPECT_EQ(meta_of(TiffIfd().text(0x0132, "2024:05:01 12:34:56")).taken_ms, may_first_ms);
    // Digits past the third are cut off, so "123456" gives 123 ms, and text that is no number adds
    // nothing without losing the date itself.
    for (auto [sub, ms] : {std::pair{"5", 500}, {"07", 70}, {"123", 123}, {"123456", 123}, {"abc", 0}}) {
        const PhotoMeta meta = meta_of(exif(TiffIfd().text(0x9003, "2024:05:01 12:34:56").text(0x9291, sub)));
        EXPECT_EQ(meta.taken_ms, may_first_ms + ms) << sub;
    }
    // Month 13 has the right shape but is no date, so no time stamp may come of it.
    EXPECT_EQ(meta_of(exif(TiffIfd().text(0x9003, "2024:13:01 12:34:56"))).taken_ms, std::nullopt);
    EXPECT_EQ(meta_of(TiffIfd().rationals(0x011A, {{72, 1}})).x_resolution, 72u);
    EXPECT_EQ(meta_of(TiffIfd().rationals(0x011A, {{0, 0}})).x_resolution, 0u);
    // 145/2 is 72.5 and rounds up to 73.
    EXPECT_EQ(meta_of(TiffIfd().rationals(0x011A, {{145, 2}})).x_resolution, 73u);
    // A tag that is present with a count of zero must read as absent.
    EXPECT_FALSE(meta_of(exif(TiffIfd().bytes(0x8827, tiff_short, 0, ""))).iso);
    EXPECT_FALSE(meta_of(exif(TiffIfd().rationals(0x9204, {{1, 3}}))).exposure_bias_ev);  // must be SRATIONAL
    // Degrees and minutes without the seconds part are not enough for a position.
    EXPECT_FALSE(meta_of(TiffIfd().child(tag_gps_ifd, TiffIfd().rationals(2, {{51, 1}, {30, 1}}))).gps_lat);

    TempDir dir;
    write_file(dir / "plain.jpg", jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    write_file(dir / "junk.jpg", "not an image");
    // No EXIF data, no image and no file at all end alike: an empty PhotoMeta and no subject area.
    for (const char* name : {"plain.jpg", "junk.jpg", "missing.jpg"}) {
        const PhotoMeta meta = read_exif_file(dir / name);
        EXPECT_FALSE(meta.make || meta.date_taken || meta.iso || meta.orientation || meta.taken_ms) << name;
        EXPECT_FALSE(exif_subject_area(dir / name)) << name;
    }
}

// Reads one DNG by both paths. The raw block keeps 10/2500 unreduced, writes the focal length as
// "24 mm" and puts a T in the date, where the EXIF reader gives 1/250, 24.3 and a space. The time
// stamp must agree in both.
TEST(MetaRaw, BlockFromTheDngDecode) {
    TempDir dir;
    write_file(dir / "m.dng", dng_bytes({.preview_width = 1600, .preview_height = 1067, .orientation = 6}));
    Result<DecodedPhoto> photo = decode_photo(dir / "m.dng");
    ASSERT_TRUE(photo) << photo.error().message();
    ASSERT_TRUE(photo->raw_meta);
    const PhotoMeta meta = meta_from_raw(*photo->raw_meta);
    EXPECT_EQ(meta.make, "Marlowen");
    EXPECT_EQ(meta.date_taken, "2024-05-01T12:34:56");
    EXPECT_EQ(meta.taken_ms, may_first_ms + 70);
    EXPECT_EQ(meta.exposure_time, "10/2500");
    EXPECT_EQ(meta.focal_length, "24 mm");
    EXPECT_DOUBLE_EQ(*meta.f_number, 2.8);
    EXPECT_EQ(meta.iso, 400u);
    EXPECT_DOUBLE_EQ(*meta.exposure_bias_ev, -2.0 / 3.0);
    EXPECT_DOUBLE_EQ(*meta.gps_lat, -51.5);
    EXPECT_DOUBLE_EQ(*meta.gps_lon, -(7.0 / 60 + 30.0 / 3600));
    EXPECT_EQ(meta.orientation, "Right-top");
    EXPECT_FALSE(meta.x_resolution);

    // The same file through the EXIF reader: the EXIF text forms.
    const PhotoMeta exif = read_exif_file(dir / "m.dng");
    EXPECT_EQ(exif.exposure_time, "1/250");
    EXPECT_EQ(exif.focal_length, "24.3");
    EXPECT_EQ(exif.date_taken, "2024-05-01 12:34:56");
    EXPECT_EQ(exif.taken_ms, may_first_ms + 70);
}

TEST(MetaRaw, NoDateFromDateTime) {
    TempDir dir;
    // With no Exif directory, DateTime is the only date in the file. The raw path must leave the
    // date empty rather than take it, since DateTime need not be the capture time.
    write_file(dir / "d.dng", dng_bytes({.raw_width = 64,
                                         .raw_height = 48,
                                         .preview_width = 0,
                                         .exif = false,
                                         .date_time = "2024:05:01 12:34:56"}));
    Result<DecodedPhoto> photo = decode_photo(dir / "d.dng");
    ASSERT_TRUE(photo) << photo.error().message();
    ASSERT_TRUE(photo->raw_meta);
    const PhotoMeta meta = meta_from_raw(*photo->raw_meta);
    // The streamed value is evaluated only when the check fails, which is when the optional holds
    // a date.
    EXPECT_FALSE(meta.date_taken) << *meta.date_taken;
    EXPECT_FALSE(meta.taken_ms);
    EXPECT_EQ(meta.make, "Marlowen");
}

TEST(MetaRaw, FallbacksOfTheBlock) {
    // Filled by hand to reach combinations a file seldom has. With no iso_speed_ratings, iso_speed
    // (800) goes before recommended_exposure_index (100). A focal length of 0/0 gives "0 mm" here,
    // not NaN.
    RawMetaBlock block;
    block.make = "  ";
    block.iso_speed = 800;
    block.recommended_exposure_index = 100;
    block.focal_length = RawRational{0, 0};
    block.f_number = RawRational{0, 0};
    block.gps = RawGps{{RawRational{51, 1}, {30, 1}, {0, 0}}, "s", {RawRational{1, 1}, {0, 1}, {0, 1}}, ""};
    block.date_time_original = "2024:05:01 12:34:56";
    const PhotoMeta meta = meta_from_raw(block);
    EXPECT_FALSE(meta.make);
    EXPECT_EQ(meta.iso, 800u);
    EXPECT_EQ(meta.focal_length, "0 mm");
    EXPECT_EQ(meta.f_number, 0.0);
    EXPECT_DOUBLE_EQ(*meta.gps_lat, -51.5);
    EXPECT_DOUBLE_EQ(*meta.gps_lon, 1.0);
    EXPECT_EQ(meta.taken_ms, may_first_ms);
    EXPECT_FALSE(meta.exposure_time);
    EXPECT_FALSE(meta.orientation);
}

TEST(MetaSubject, AreaShapesFromTheExifField) {
    struct Case {
        std::vector<std::uint16_t> values;
        std::optional<SubjectArea> expected;
    };
    // Two values are a point, three a circle whose diameter serves as width and height, four a
    // rectangle; a fifth is ignored and one alone is too few. The last member is the orientation,
    // 6 from the tag written below.
    const Case cases[] = {
        {{2000, 1500}, SubjectArea{2000, 1500, 0, 0, 6}},
        {{2000, 1500, 300}, SubjectArea{2000, 1500, 300, 300, 6}},
        {{2000, 1500, 300, 200}, SubjectArea{2000, 1500, 300, 200, 6}},
        {{2000, 1500, 300, 200, 9}, SubjectArea{2000, 1500, 300, 200, 6}},
        {{2000}, std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "s.jpg",
                   jpeg_with(TiffIfd().shorts(0x0112, {6}).child(tag_exif_ifd, TiffIfd().shorts(0x9214, c.values))));
        EXPECT_EQ(exif_subject_area(dir / "s.jpg"), c.expected) << c.values.size();
    }
    // LONG values are taken as well as SHORT, and without an orientation tag the area gets 1.
    // RATIONAL values are refused.
    write_file(dir / "s.jpg", jpeg_with(TiffIfd().child(tag_exif_ifd, TiffIfd().longs(0x9214, {10, 20}))));
    EXPECT_EQ(exif_subject_area(dir / "s.jpg"), (SubjectArea{10, 20, 0, 0, 1}));
    write_file(dir / "s.jpg", jpeg_with(TiffIfd().child(tag_exif_ifd, TiffIfd().rationals(0x9214, {{1, 1}, {2, 1}}))));
    EXPECT_FALSE(exif_subject_area(dir / "s.jpg"));
}

TEST(MetaSubject, AreaToCrop) {
    struct Case {
        SubjectArea area;
        std::uint32_t width, height;
        std::optional<PixelRect> expected;
    };
    // Width and height are those of the turned picture, the area's centre is in stored
    // coordinates. For orientation 6 in 4000×6000, centre (2000, 1500) turns to (4000 - 1 - 1500,
    // 2000) = (2499, 2000); less half of 500 that gives (2249, 1750). Tiny areas grow to 500×500.
    // Near the left or top edge the square starts at 0 at full size, at the right edge it is cut.
    // A centre outside the picture gives none.
    const Case cases[] = {
        {{2000, 1500, 0, 0, 1}, 6000, 4000, PixelRect{1750, 1250, 500, 500}},
        {{2000, 1500, 0, 0, 6}, 4000, 6000, PixelRect{2249, 1750, 500, 500}},
        {{3000, 2000, 3000, 2000, 1}, 6000, 4000, std::nullopt},
        {{3000, 2000, 2400, 1500, 1}, 6000, 4000, PixelRect{1800, 1250, 2400, 1500}},
        {{5, 5, 0, 0, 1}, 6000, 4000, PixelRect{0, 0, 500, 500}},
        {{95, 95, 0, 0, 1}, 100, 100, std::nullopt},
        {{6000, 10, 0, 0, 1}, 6000, 4000, std::nullopt},
        // Turned: the stored width is 6000 and the height 4000; the square is cut at the right edge.
        {{4500, 10, 0, 0, 6}, 4000, 6000, PixelRect{3739, 4250, 261, 500}},
        {{6000, 10, 0, 0, 6}, 4000, 6000, std::nullopt},
        {{10, 10, 1, 1, 1}, 0, 100, std::nullopt},
        {{2000, 1500, 1, 1, 3}, 6000, 4000, PixelRect{3749, 2249, 500, 500}},
        {{2000, 1500, 600, 300, 8}, 4000, 6000, PixelRect{1350, 3699, 300, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subject_area_to_crop(c.area, c.width, c.height), c.expected)
            << c.area.x << "," << c.area.y << " o" << c.area.orientation;
}

}  // namespace
}  // namespace vt_photo_core
