/*
 * Checks the photo analysis from real files on disk: small JPEGs, and one DNG, are written to a
 * temporary folder, decoded, analysed and compared with the measures computed directly. A fake
 * face engine returns prepared faces or an error, so the choice of subject can be tested without a
 * model. Most fixtures share the same compressed pixels and differ only in EXIF, which lets the
 * luma of one file serve as the expected input for another. The last photo test compares the whole
 * chain, from pixels to score, with stored values.
 */
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/scoring/fusion.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/measures/content.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

// The longer side stays below 1600, so the face size limit is 40 pixels for this frame. The share
// of a subject is taken of 320 × 240 = 76800 pixels.
constexpr std::uint32_t photo_w = 320;
constexpr std::uint32_t photo_h = 240;

// A textured frame: a bright disc with stripes on a darker gradient, so that sharpness, exposure
// and the hash all have something to measure.
Image textured_image() {
    Image image = Image::make(photo_w, photo_h, PixelLayout::rgb8);
    auto px = image.u8();
    for (std::uint32_t y = 0; y < photo_h; ++y)
        for (std::uint32_t x = 0; x < photo_w; ++x) {
            const double dx = x - 120.0, dy = y - 110.0;
            // The background runs from 40 in the top row to 40 + 239 / 4 = 99 in the bottom one,
            // by integer division.
            int v = 40 + static_cast<int>(y / 4);
            // The disc has its centre at (120, 110) and a radius of 60, so the subject area below
            // lies inside it. Its stripes are six pixels wide, which gives the sharpness measure
            // strong vertical edges.
            if (dx * dx + dy * dy < 60.0 * 60.0) v = ((x / 6) % 2) ? 230 : 90;
            const std::size_t i = (std::size_t{y} * photo_w + x) * 3;
            // Equal channels make the frame grey, so its luma carries the whole pattern.
            px[i] = px[i + 1] = px[i + 2] = static_cast<std::uint8_t>(v);
        }
    return image;
}

// The EXIF subject area as stored: centre (120, 110), 60 × 40, usable as a crop of the frame.
TiffIfd with_subject_area() { return TiffIfd().child(tag_exif_ifd, TiffIfd().shorts(0x9214, {120, 110, 60, 40})); }
// The stored centre becomes a top left corner: 120 - 60 / 2 = 90 and 110 - 40 / 2 = 90. The crop
// is 2400 of 76800 pixels, about 0.03 of the frame, well under the 0.15 limit.
constexpr PixelRect subject_crop{90, 90, 60, 40};

// With no ifd0 the JPEG is written as encoded. Otherwise the EXIF block is added to the same
// encoded bytes, so files made from one image decode to the same samples unless the tags turn
// them.
std::filesystem::path write_photo(const TempDir& dir, std::string_view name, const std::optional<TiffIfd>& ifd0,
                                  const Image& image = textured_image()) {
    const std::string jpeg = jpeg_bytes(image);
    write_file(dir / name, ifd0 ? jpeg_with_exif(jpeg, write_tiff(*ifd0)) : jpeg);
    return dir / name;
}

DecodedPhoto decoded(const std::filesystem::path& path) {
    Result<DecodedPhoto> photo = decode_photo(path);
    // A failed decode is recorded but does not stop the test, since a function that returns a
    // value cannot use ASSERT. The caller then goes on with an empty photo, and later checks may
    // fail as a result.
    EXPECT_TRUE(photo) << (photo ? "" : photo.error().message());
    return photo ? std::move(*photo) : DecodedPhoto{};
}

PhotoAnalysis analysed(const std::filesystem::path& path, FaceAnalyzer* engine = nullptr) {
    // Decodes afresh on each call because analyze_photo consumes the decoded photo, so one path
    // can be analysed several times, with and without an engine.
    return analyze_photo(path, decoded(path), engine);
}

// Stands in for the face engine: answers a prepared analysis (or error) and checks its input.
class FakeFaces final : public FaceAnalyzer {
public:
    explicit FakeFaces(Result<FaceAnalysis> answer) : answer_(std::move(answer)) {}
    Result<FaceAnalysis> analyze_faces(const RgbImage& rgb, const LumaImage& luma) override {
        // The size checks run inside the call, so a test using this engine also verifies that the
        // RGB copy and the luma describe the same frame, with three bytes per pixel and no row
        // padding.
        ++calls;
        EXPECT_EQ(rgb.width, luma.width);
        EXPECT_EQ(rgb.height, luma.height);
        EXPECT_EQ(rgb.pixels.size(), std::size_t{luma.width} * luma.height * 3);
        // Returned as a copy, so the fake gives the same answer however often it is asked.
        return answer_;
    }
    int calls = 0;

private:
    Result<FaceAnalysis> answer_;
};

// The eye region and its focus are set together or not at all. Without them the face can still
// give the exposure, but not the subject rectangle.
FaceInfo face_at(PixelRect box, std::optional<PixelRect> eye_region = std::nullopt, double eye_score = 0) {
    FaceInfo face;
    face.face_box = box;
    face.score = 0.8f;
    if (eye_region) {
        face.eye_region = eye_region;
        face.eye_focus = Sharpness{.edge_width = 2.0, .score = eye_score, .peak = 1, .noise = 0, .coverage = 1};
    }
    return face;
}

FaceAnalysis analysis_of(std::vector<FaceInfo> faces, bool cropped = false) {
    FaceAnalysis a;
    a.faces = std::move(faces);
    // The recorded size feeds the face size limit in the analysis, so leaving it at zero would
    // hide the effect of a large frame.
    a.image_w = photo_w;
    a.image_h = photo_h;
    a.cropped_by_joint = cropped;
    return a;
}

// Makes the luma from the decoded image itself, so the expected values do not depend on a luma the
// decoder may have supplied.
LumaImage luma_of(const std::filesystem::path& path) { return to_luma8(decoded(path).image); }

TEST(AnalyzePhoto, WithoutEngineTheSubjectIsTheExifAreaOrTiles) {
    TempDir dir;
    const auto with_area = write_photo(dir, "area.jpg", with_subject_area());
    // 200 × 200 covers more than 0.15 of the frame: no crop, so no area at all.
    const auto too_big =
        write_photo(dir, "big.jpg", TiffIfd().child(tag_exif_ifd, TiffIfd().shorts(0x9214, {160, 120, 200, 200})));
    const auto plain = write_photo(dir, "plain.jpg", std::nullopt);
    // Taken from the plain file but used for the one with an area too: both hold the same
    // compressed image, and the subject tag does not alter its pixels.
    const LumaImage luma = luma_of(plain);

    const PhotoAnalysis a = analysed(with_area);
    EXPECT_EQ(a.subject_source, SubjectSource::exif_tag);
    EXPECT_EQ(a.subject_rect, subject_crop);
    EXPECT_EQ(a.signals.subject_sharpness, measure_sharpness(luma, subject_crop));
    // The expected value starts from the full luma, while the analysis starts from its reduced
    // working copy; equality shows that reusing the copy does not change the result.
    EXPECT_EQ(a.signals.subject_exposure, subject_exposure(luma, subject_crop));
    EXPECT_TRUE(a.signals.subject_exposure);

    // The large area is 200 × 200 = 40000 pixels, about 0.52 of the frame, so it must behave
    // exactly like a file with no area.
    for (const auto& path : {too_big, plain}) {
        const PhotoAnalysis b = analysed(path);
        EXPECT_EQ(b.subject_source, SubjectSource::tiles) << path;
        EXPECT_FALSE(b.subject_rect);
        EXPECT_FALSE(b.signals.subject_sharpness);
        EXPECT_FALSE(b.signals.subject_exposure);
    }

    EXPECT_TRUE(a.faces.faces.empty());
    // Zero is the recorded size of an analysis that did not run, which tells it apart from one
    // that ran and found no face.
    EXPECT_EQ(a.faces.image_w, 0u);
    EXPECT_FALSE(a.signals.face);
    EXPECT_FALSE(a.signals.cropped_by_joint);
    EXPECT_FALSE(a.signals.excluded);
    EXPECT_EQ(a.signals.subject_source, a.subject_source);
    EXPECT_EQ(a.signals.sharpness, a.measures.sharpness);
    EXPECT_EQ(a.signals.sharpness, measure_sharpness(luma));
    EXPECT_EQ(a.signals.motion, detect_motion_blur(luma));
    EXPECT_EQ(a.signals.luma, luma_histogram_stats(luma));
    EXPECT_EQ(a.signals.long_side, photo_w);
    EXPECT_EQ(a.phash, phash_of(luma));
}

TEST(AnalyzePhoto, TheDecodedImageIsMovedIntoTheResult) {
    TempDir dir;
    const auto path = write_photo(dir, "p.jpg", std::nullopt);
    DecodedPhoto photo = decoded(path);
    const Image before = photo.image;
    // The address is taken before the photo is moved away. Finding it again in the result proves
    // that the buffer was handed over, since equal pixels alone would also pass after a copy.
    const std::uint8_t* pixels = photo.image.u8().data();
    const PhotoAnalysis a = analyze_photo(path, std::move(photo), nullptr);
    EXPECT_EQ(a.image.u8().data(), pixels);
    EXPECT_EQ(a.image.width, before.width);
    EXPECT_EQ(a.image.layout, before.layout);
    EXPECT_TRUE(std::ranges::equal(a.image.u8(), before.u8()));
}

TEST(AnalyzePhoto, AnEyeRegionMakesTheFaceTheSubject) {
    TempDir dir;
    const auto path = write_photo(dir, "eye.jpg", with_subject_area());  // the eye wins over the area
    const LumaImage luma = luma_of(path);
    const PixelRect box{90, 60, 80, 90};
    const PixelRect eyes{100, 80, 60, 20};
    // The first face has no eye region and comes earlier in the list, so the test also shows that
    // the subject is not simply the first face.
    FakeFaces engine(analysis_of({face_at({10, 10, 20, 20}), face_at(box, eyes, 4.5)}, true));

    const PhotoAnalysis a = analysed(path, &engine);
    EXPECT_EQ(engine.calls, 1);
    EXPECT_EQ(a.subject_source, SubjectSource::faces);
    EXPECT_EQ(a.subject_rect, eyes);
    ASSERT_TRUE(a.signals.subject_sharpness);
    // The prepared 4.5 has to come through untouched; a score measured again on the eye region
    // would replace it.
    EXPECT_EQ(a.signals.subject_sharpness->score, 4.5);
    // Sharpness follows the eye region, but exposure follows the whole face box, whose longer side
    // of 90 passes the limit of 40.
    EXPECT_EQ(a.signals.subject_exposure, subject_exposure(luma, box));
    EXPECT_EQ(a.faces.faces.size(), 2u);
    ASSERT_TRUE(a.signals.face);
    // The larger box covers 80 × 90 = 7200 of 76800 pixels, a share of 0.09375.
    EXPECT_EQ(a.signals.face->largest_area_share, 80.0 * 90.0 / (photo_w * photo_h));
    EXPECT_TRUE(a.signals.cropped_by_joint);
}

// Faces without a usable eye region: the subject comes from the EXIF area (or is tiles), while
// the exposure is judged on the largest face whose longer side reaches t = 40 (the frame is under
// 1600 pixels), the later of equal areas.
TEST(AnalyzePhoto, FacesWithoutEyesStillGiveTheSubjectExposure) {
    TempDir dir;
    const auto with_area = write_photo(dir, "area.jpg", with_subject_area());
    const auto plain = write_photo(dir, "plain.jpg", std::nullopt);
    const LumaImage luma = luma_of(plain);

    struct Case {
        const char* name;
        std::vector<FaceInfo> faces;
        std::optional<PixelRect> exposure_box;
        std::uint32_t recorded_width = photo_w;  // the image width the face analysis records
    };
    // In the first case the 39 × 39 box has the largest area, 1521, but misses t by one pixel, so
    // 40 × 20 = 800 wins over 45 × 10 = 450. In the second both areas are 2000 and the later one
    // wins. In the last, 9801 loses to 5000 because its side is 99.
    const Case cases[] = {
        {"largest that reaches t",
         {face_at({0, 0, 39, 39}), face_at({200, 20, 40, 20}), face_at({200, 150, 45, 10})},
         PixelRect{200, 20, 40, 20}},
        {"later of equal areas",
         {face_at({10, 100, 40, 50}), face_at({200, 100, 50, 40})},
         PixelRect{200, 100, 50, 40}},
        // Small faces only: no face qualifies, and the EXIF area does not step in for them.
        {"none reaches t", {face_at({0, 0, 39, 39})}, std::nullopt},
        // M = 4000 gives t = 100: the larger face of side 99 falls short.
        {"t of a 4000-pixel frame",
         {face_at({0, 0, 99, 99}), face_at({100, 100, 100, 50})},
         PixelRect{100, 100, 100, 50},
         4000},
    };
    for (const Case& c : cases) {
        for (const auto& path : {with_area, plain}) {
            // Built anew for each file, because the engine takes the analysis over by move.
            FaceAnalysis faces = analysis_of(c.faces);
            // Only the recorded width changes; the photo stays 320 pixels wide. This shows that
            // the limit follows the size the face analysis reports, not that of the decoded image.
            faces.image_w = c.recorded_width;
            FakeFaces engine(std::move(faces));
            const PhotoAnalysis a = analysed(path, &engine);
            const bool area = path == with_area;
            EXPECT_EQ(a.subject_source, area ? SubjectSource::exif_tag : SubjectSource::tiles) << c.name;
            EXPECT_EQ(a.subject_rect, area ? std::optional(subject_crop) : std::nullopt) << c.name;
            // Small or eyeless faces do not block the EXIF area from giving the subject's
            // sharpness; only the exposure is withheld from it.
            EXPECT_EQ(a.signals.subject_sharpness.has_value(), area) << c.name;
            const std::optional<SubjectExposure> expected =
                c.exposure_box ? subject_exposure(luma, *c.exposure_box) : std::nullopt;
            EXPECT_EQ(a.signals.subject_exposure, expected) << c.name;
            // The summary is present even when no face reaches t, since that limit governs the
            // exposure alone.
            EXPECT_TRUE(a.signals.face) << c.name;
        }
    }
}

TEST(AnalyzePhoto, AFailingFaceAnalysisIsTheAnalysisWithoutEngineAndAWarning) {
    TempDir dir;
    const auto path = write_photo(dir, "area.jpg", with_subject_area());
    FakeFaces engine(make_error("yolox: сессия упала"));
    // The capture has to exist before the analysis runs, or the warning would be logged before
    // anything collects it.
    log::Capture capture;
    const PhotoAnalysis failed = analysed(path, &engine);
    // The run without an engine is the reference: the failed run is compared with it field by
    // field, so the test needs no fixed numbers of its own.
    const PhotoAnalysis plain = analysed(path);

    EXPECT_TRUE(
        capture.contains(log::Level::warn, "детект лиц не отработал на " + path_text(path) + ": yolox: сессия упала"));
    EXPECT_TRUE(failed.faces.faces.empty());
    EXPECT_EQ(failed.faces.image_w, 0u);
    EXPECT_EQ(failed.subject_source, plain.subject_source);
    EXPECT_EQ(failed.subject_rect, plain.subject_rect);
    EXPECT_EQ(failed.signals.subject_sharpness, plain.signals.subject_sharpness);
    EXPECT_EQ(failed.signals.subject_exposure, plain.signals.subject_exposure);
    EXPECT_FALSE(failed.signals.face);
    EXPECT_FALSE(failed.signals.cropped_by_joint);
    EXPECT_EQ(failed.phash, plain.phash);
    EXPECT_EQ(failed.measures.sharpness, plain.measures.sharpness);
}

TEST(FrameMeasuresRules, NotAPhotographAndTheExifSummary) {
    PhotoMeta none;
    PhotoMeta make;
    make.make = "Nikon";
    PhotoMeta model;
    model.model = "Z 6";
    PhotoMeta dated;
    dated.date_taken = "2024-05-01T12:34:56";
    PhotoMeta gps;
    gps.gps_lat = -51.5;
    // Paired with the latitude case: a latitude alone earns a summary, a longitude alone does not.
    PhotoMeta gps_lon_only;
    gps_lon_only.gps_lon = 7.5;
    PhotoMeta exposure_and_iso;
    exposure_and_iso.exposure_time = "1/250";
    exposure_and_iso.iso = 400;

    struct Case {
        const char* name;
        const PhotoMeta* meta;
        bool flat_is_graphic;  // at a flat fraction of 0.6
        bool summary;
    };
    // The two flags are independent. A date gives a summary yet leaves a flat frame a graphic,
    // while a make or a model changes both answers.
    const Case cases[] = {
        {"nothing", &none, true, false},
        {"make", &make, false, true},
        {"model", &model, false, true},
        {"date only", &dated, true, true},
        {"GPS latitude only", &gps, true, true},
        {"GPS longitude only", &gps_lon_only, true, false},
        {"exposure and ISO", &exposure_and_iso, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_not_photograph(0.6, *c.meta), c.flat_is_graphic) << c.name;
        // The nearest double below 0.6 must already fail for every record, which together with the
        // line above fixes the limit at exactly 0.6, inclusive.
        EXPECT_FALSE(is_not_photograph(std::nextafter(0.6, 0.0), *c.meta)) << c.name;
        EXPECT_EQ(exif_presence(*c.meta).has_value(), c.summary) << c.name;
    }
    const std::optional<ExifSummary> summary = exif_presence(gps);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->gps_lat, -51.5);
}

TEST(FrameMeasuresRules, MeasuredFromTheFile) {
    TempDir dir;
    Image grey = Image::make(64, 48, PixelLayout::rgb8);
    // A uniform frame has a flat fraction of 1.0, so whether it counts as a photograph depends on
    // the make and model alone.
    std::ranges::fill(grey.u8(), std::uint8_t{128});
    TiffIfd camera;
    camera.text(0x010F, "Nikon").shorts(0x0112, {3}).rationals(0x011A, {{300, 1}});
    camera.child(tag_exif_ifd, TiffIfd().text(0x9003, "2024:05:01 12:34:56").shorts(0x8827, {800}));
    TiffIfd dated_only;
    dated_only.child(tag_exif_ifd, TiffIfd().text(0x9003, "2024:05:01 12:34:56").shorts(0x8827, {800}));
    TiffIfd iso_only;
    iso_only.child(tag_exif_ifd, TiffIfd().shorts(0x8827, {800}));

    // Writes the grey frame with the given tags and checks what is common to all four files; the
    // measures are returned so that each caller can test its own tags.
    const auto check = [&](const char* name, const std::optional<TiffIfd>& ifd0, bool not_photo, bool exif) {
        const auto path = write_photo(dir, name, ifd0, grey);
        const DecodedPhoto photo = decoded(path);
        const LumaImage luma = to_luma8(photo.image);
        EXPECT_EQ(flat_fraction(luma), 1.0);
        const FrameMeasures m = measure_frame(path, photo, luma);
        EXPECT_EQ(m.not_photograph, not_photo) << name;
        EXPECT_EQ(m.exif.has_value(), exif) << name;
        EXPECT_EQ(m.width, 64u);
        EXPECT_EQ(m.height, 48u);
        EXPECT_EQ(m.bits_per_pixel, 24u) << name;
        EXPECT_EQ(m.sharpness_x10, 10 * m.sharpness.score);
        return m;
    };
    const FrameMeasures nikon = check("camera.jpg", camera, false, true);
    // The stored value 3 comes out as this text. It is a half turn, so the width and height
    // checked above remain 64 and 48.
    EXPECT_EQ(nikon.orientation, "Bottom-right");
    EXPECT_EQ(nikon.resolution, 300u);
    EXPECT_EQ(nikon.iso, 800u);
    // This is 2024-05-01 12:34:56 read as UTC, in milliseconds: the tag carries no zone and none
    // is applied, so the result does not depend on the machine's time zone.
    EXPECT_EQ(nikon.taken_ms, 1714566896000);
    check("dated.jpg", dated_only, true, true);
    const FrameMeasures bare = check("iso.jpg", iso_only, true, false);
    EXPECT_EQ(bare.iso, 800u);  // the ISO still comes through without a summary
    const FrameMeasures nothing = check("none.jpg", std::nullopt, true, false);
    EXPECT_EQ(nothing.orientation, "Top-left");
    EXPECT_EQ(nothing.resolution, 72u);
    EXPECT_FALSE(nothing.taken_ms);
}

TEST(FrameMeasuresRules, BitsPerPixel) {
    // Lists the same ten layouts as the switch in bits_per_pixel, so a layout added there needs a
    // row here as well.
    const std::pair<PixelLayout, std::uint32_t> table[] = {
        {PixelLayout::luma8, 8},   {PixelLayout::luma_alpha8, 16},  {PixelLayout::rgb8, 24},  {PixelLayout::rgba8, 32},
        {PixelLayout::luma16, 16}, {PixelLayout::luma_alpha16, 32}, {PixelLayout::rgb16, 48}, {PixelLayout::rgba16, 64},
        {PixelLayout::rgb32f, 96}, {PixelLayout::rgba32f, 128},
    };
    for (const auto& [layout, bits] : table) EXPECT_EQ(bits_per_pixel(layout), bits) << static_cast<int>(layout);

    // A developed RAW (no usable preview) is 16-bit RGB; its metadata comes from the RAW block.
    TempDir dir;
    write_file(dir / "dev.dng", dng_bytes({.preview_width = 0, .orientation = 1}));
    const DecodedPhoto raw = decoded(dir / "dev.dng");
    ASSERT_EQ(raw.image.layout, PixelLayout::rgb16);
    // The file is not a JPEG with EXIF added but a generated DNG, so this also exercises the RAW
    // branch of the metadata lookup.
    const FrameMeasures m = measure_frame(dir / "dev.dng", raw, to_luma8(raw.image));
    EXPECT_EQ(m.bits_per_pixel, 48u);
    EXPECT_EQ(m.iso, 400u);
    EXPECT_TRUE(m.exif);
    EXPECT_FALSE(m.not_photograph);
}

// What the decode, the thumbnail and the analysis gave for a few small photos (stored as they
// are, turned by EXIF, turned with a subject area) before their faster roads were written: the
// pixels and the thumbnail's bytes exactly, the measures to within the last bits of a double.
std::uint64_t siphash_of(std::string_view bytes) {
    SipHash13 hasher(0, 0);
    hasher.write(bytes);
    return hasher.finish();
}

TEST(AnalyzePhoto, TheOutputsOfAFewSmallPhotosStayWhatTheyWere) {
    // The two subject numbers are compared only when subject is set; the zeros in the other rows
    // are fillers. The floating point fields allow a tiny difference, while the hashes, the score,
    // the band and the rectangle must match exactly.
    struct Expected {
        const char* name;
        std::uint64_t samples, thumbnail;
        double sharpness, motion_direction, motion_anisotropy, luma_mean, luma_entropy, blown;
        std::optional<PixelRect> subject;
        double subject_sharpness, subject_gap;
        int score;
        const char* band;
        const char* phash;
    };
    const Expected cases[] = {
        {"plain.jpg", 0xd98426be14115550, 0xcf6579f2d793b847, 11.532183440194533, 102.5, 0.9839784893153174,
         0.55976284495279593, 6.770320889566646, 0.0018981481481481482, std::nullopt, 0, 0, 21, "amber",
         "00000010fdffffffff82e383c38383c3c1c3c3c3c3c3c7c300000000ffffffff"},
        {"turned6.jpg", 0x3d34ecf955b54998, 0xb36c493f1f1b674b, 11.532183440194533, 12.5, 0.98216741458374579,
         0.55976284495279593, 6.770320889566646, 0.0018981481481481482, std::nullopt, 0, 0, 21, "amber",
         "fff0fd70f030f000f000f010fef0fff0fff0ffd0e010e006e010e010fff0fff0"},
        {"turned7.jpg", 0x42e55782a0cff60a, 0x0078276e31976157, 11.532183440194533, 167.5, 0.98216741458374579,
         0.55976284495279593, 6.770320889566646, 0.0018981481481481482, PixelRect{59, 219, 60, 80}, 10.179122554162005,
         0.47537441661264923, 7, "red", "fff0fff0e010e010e006e010ffd0fff0fff0fef0f010f000f000f030fd70fff0"},
    };
    TempDir dir;
    // All three files carry this one encoding, so their differences come from the EXIF tags. The
    // sharpness and luma figures are therefore equal in every row, while the motion direction
    // turns with the picture, from 102.5 to 12.5 degrees for orientation 6.
    const std::string jpeg = jpeg_bytes(to_image(synthetic_frame(5, 360, 240)), 90);
    write_file(dir / "plain.jpg", jpeg);
    write_file(dir / "turned6.jpg", jpeg_with_exif(jpeg, write_tiff(TiffIfd().shorts(0x0112, {6}))));
    // The area is stored for the unturned 360 × 240 frame. Orientation 7 takes its centre (100,
    // 150) to (239 - 150, 359 - 100) = (89, 259) and swaps the sides to 60 × 80, so the corner is
    // (89 - 30, 259 - 40) = (59, 219), as in the table.
    write_file(
        dir / "turned7.jpg",
        jpeg_with_exif(
            jpeg,
            write_tiff(
                TiffIfd().shorts(0x0112, {7}).child(tag_exif_ifd, TiffIfd().shorts(0x9214, {100, 150, 80, 60})))));
    const auto near = [](double value, double expected) {
        // The tolerance is relative, so an expected value of zero would be met only by exactly
        // zero.
        return std::fabs(value - expected) <= 1e-12 * std::fabs(expected);
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPhoto photo = decoded(dir / c.name);
        // A view into the photo's own buffer: the hash and the thumbnail must both be finished
        // before the photo is moved into analyze_photo.
        const auto samples = photo.image.u8();
        EXPECT_EQ(siphash_of(std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size())),
                  c.samples);
        const Result<PreviewPicture> thumbnail = make_preview(photo.image, 320);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(siphash_of(thumbnail->jpeg), c.thumbnail);

        const PhotoAnalysis a = analyze_photo(dir / c.name, std::move(photo), nullptr);
        EXPECT_PRED2(near, a.measures.sharpness.score, c.sharpness);
        // A missing direction becomes -1, which matches no row, so it fails as an ordinary
        // mismatch instead of reading an empty optional.
        EXPECT_PRED2(near, a.measures.motion.direction_deg.value_or(-1), c.motion_direction);
        EXPECT_PRED2(near, a.measures.motion.anisotropy, c.motion_anisotropy);
        EXPECT_PRED2(near, a.measures.luma.mean, c.luma_mean);
        EXPECT_PRED2(near, a.measures.luma.entropy, c.luma_entropy);
        EXPECT_PRED2(near, a.measures.clipping.blown, c.blown);
        EXPECT_EQ(a.subject_rect, c.subject);
        if (c.subject) {
            ASSERT_TRUE(a.signals.subject_sharpness && a.signals.subject_exposure);
            EXPECT_PRED2(near, a.signals.subject_sharpness->score, c.subject_sharpness);
            EXPECT_PRED2(near, a.signals.subject_exposure->ev_gap, c.subject_gap);
        }
        // Scored from the signals alone, so a signal left unfilled by the analysis can show up
        // here even if the measures above agree.
        const FinalScore score = final_score(a.signals);
        EXPECT_EQ(score.score, c.score);
        EXPECT_EQ(band_text(score.band), c.band);
        EXPECT_EQ(phash_to_hex(a.phash), c.phash);
    }
}

}  // namespace
}  // namespace vt_photo_core
