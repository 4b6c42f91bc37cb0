/*
 * Checks the records both as exact JSON text and field by field. The full-text tests pin the key
 * names, their order and the number formats, so a change in what frame_json writes shows up there.
 * Most other tests start from red_analysis, a fixed analysis without faces, and alter just the
 * values they are about. Tables of cases cover the rules where several inputs compete, such as a
 * stored decision against the automatic verdict.
 */
#include "frames/frame_record.hpp"

#include "command_handlers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// The id is lower case and the path is not, so the expected text shows that the name is taken from
// the path and not from the id.
TEST(FrameRecord, PlaceholderText) {
    const FrameDto frame =
        new_frame_record("sub/img_01.jpg", "/shoot/sub/IMG_01.JPG", "/c/t/0a.jpg", 123456, 6000, 4000);
    // Absent values are written as null and empty lists as [], so the keys are present even before
    // the analysis.
    EXPECT_EQ(json_text(frame_json(frame)),
              R"({"id":"sub/img_01.jpg","path":"/shoot/sub/IMG_01.JPG","name":"IMG_01.JPG","thumb":"/c/t/0a.jpg",)"
              R"("thumbPath":"/c/t/0a.jpg","width":6000,"height":4000,"sizeBytes":123456,"score":0,"band":"amber",)"
              R"("verdict":"maybe","human":false,"aiVerdict":"maybe","stars":0,"label":null,"reasons":[],"faces":[],)"
              R"("hasPeople":false,"smiling":false,"aestheticNima":null,"aestheticClip":null,"subjectSource":"tiles",)"
              R"("takenMs":null,"exposureBiasEv":null,"phash":"","exif":null,"notPhotograph":false,"analyzing":true})");
    // A name that is not valid UTF-8 is mended, not refused.
    const FrameDto odd = new_frame_record("x", std::string("/shoot/a\xff.jpg"), "", 0, 0, 0);
    // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose UTF-8 form is the three
    // bytes EF BF BD. The dot after each escape also ends it; a hexadecimal digit there would be
    // read as part of the escape.
    EXPECT_EQ(odd.name, "a\xEF\xBF\xBD.jpg");
}

// A frame without faces whose own signals fuse to the red band (score 0, "defocus").
core::PhotoAnalysis red_analysis() {
    core::PhotoAnalysis analysis;
    // The record takes its width and height from the measures, while fusion is given the signals,
    // which carry their own long_side. Both are set so that they describe the same picture.
    analysis.measures.width = 6000;
    analysis.measures.height = 4000;
    analysis.signals.long_side = 6000;
    analysis.signals.sharpness.score = 6.0;
    analysis.signals.sharpness.edge_width = 2.0;
    analysis.signals.sharpness.coverage = 0.4;
    analysis.signals.luma.median = 0.45;
    analysis.signals.luma.p99 = 0.9;
    analysis.signals.luma.mean = 0.45;
    analysis.signals.luma.entropy = 7.0;
    // The bytes run 0, 8, 16 and so on up to 248, so the hash text starts with 000810 and ends
    // with f8. Because no two bytes are equal, a swapped or dropped byte changes the expected
    // text.
    for (std::size_t i = 0; i < analysis.phash.bytes.size(); ++i)
        analysis.phash.bytes[i] = static_cast<std::uint8_t>(i * 8);
    return analysis;
}

// Everything but the box keeps its default: eyes not evaluated, no expression, no eye focus. Such
// a face yields nulls in the record, as the second face of the next test shows.
core::FaceInfo face(core::PixelRect box) {
    core::FaceInfo info;
    info.face_box = box;
    return info;
}

TEST(FrameRecord, CompleteText) {
    core::PhotoAnalysis analysis = red_analysis();
    // In milliseconds since 1970 this is 2024-05-01 12:34:56.070 UTC, the same moment as the date
    // text below. The value does not fit in 32 bits.
    analysis.measures.taken_ms = 1714566896070;
    // The expected text holds sixteen digits of this double. Passing the value through a float on
    // the way would change them.
    analysis.measures.exposure_bias_ev = -2.0 / 3.0;
    core::ExifSummary exif;
    exif.f_number = 2.8;
    exif.make = "Canon";
    exif.model = "EOS R5";
    exif.date_taken = "2024-05-01T12:34:56";
    exif.exposure_time = "1/250";
    exif.focal_length = "24.3 mm";
    exif.iso = 400;
    analysis.measures.exif = exif;
    // Differs from the default, tiles, so the expected text proves that the field is copied.
    analysis.subject_source = core::SubjectSource::faces;
    core::FaceInfo first = face({10, 20, 30, 40});
    first.eyes_evaluated = true;
    // Written as 0.95 in the expected text; widened to a double first, it would show the float's
    // rounding error in further digits.
    first.closed_score = 0.95f;
    // geometric_smile is not set on this face, so the expected smile can come from the expression
    // alone.
    first.fer = core::ai::FerResult{1, 0.8f, 0.8f};
    // The optional needs a value before its score can be assigned on the next line.
    first.eye_focus = core::Sharpness{};
    first.eye_focus->score = 0.37;
    analysis.faces.faces = {first, face({100, 200, 50, 60})};
    // The inputs are filled by position, in the order of the struct's members: the braces after
    // analysis are the NIMA and CLIP scores, then one crop per face. The struct refers to the
    // analysis without copying it, so the analysis has to live until the call returns.
    const FrameDto frame = build_frame_record({"a.jpg",
                                               "/shoot/a.jpg",
                                               "/c/t.jpg",
                                               99,
                                               analysis,
                                               {5.25f, std::nullopt},
                                               {"/c/f0.jpg", std::nullopt},
                                               core::Decision{core::Verdict::keep, 3, 2, core::Actor::human}});
    // The red band gives aiVerdict "reject" while the stored decision gives verdict "keep"; both
    // must appear, with human true.
    EXPECT_EQ(
        json_text(frame_json(frame)),
        R"({"id":"a.jpg","path":"/shoot/a.jpg","name":"a.jpg","thumb":"/c/t.jpg","thumbPath":"/c/t.jpg",)"
        R"("width":6000,"height":4000,"sizeBytes":99,"score":0,"band":"red","verdict":"keep","human":true,)"
        R"("aiVerdict":"reject","stars":3,"label":2,"reasons":["defocus"],"faces":[{"x":10,"y":20,"w":30,"h":40,)"
        R"("eyesClosed":0.95,"eyesLookClosed":true,"smiling":true,"eyeFocus":4,"crop":"/c/f0.jpg",)"
        R"("cropPath":"/c/f0.jpg"},{"x":100,"y":200,"w":50,"h":60,"eyesClosed":null,"eyesLookClosed":false,)"
        R"("smiling":null,"eyeFocus":null,"crop":null,"cropPath":null}],"hasPeople":true,"smiling":true,)"
        R"("aestheticNima":5.25,"aestheticClip":null,"subjectSource":"faces","takenMs":1714566896070,)"
        R"("exposureBiasEv":-0.6666666666666666,)"
        R"("phash":"0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8","exif":{"camera":"Canon EOS R5",)"
        R"("lens":"24.3 mm","dateTaken":"2024-05-01T12:34:56","iso":400,"fNumber":2.8,"exposureTime":"1/250"},)"
        R"("notPhotograph":false,"analyzing":false})");
}

TEST(FrameRecord, CompleteTextWithoutFacesOrDecision) {
    core::PhotoAnalysis analysis = red_analysis();
    // Score, band and reasons stay as measured, red with "defocus"; the flag changes the verdict
    // alone, from reject to maybe.
    analysis.measures.not_photograph = true;
    analysis.measures.exif = core::ExifSummary{};
    // The expected text has no position in it, and its exif is an object of nulls, not null
    // itself, because the summary is present.
    analysis.measures.exif->gps_lat = 51.5;
    const FrameDto frame =
        build_frame_record({"a.jpg", "/shoot/a.jpg", "/c/t.jpg", 99, analysis, {}, {}, std::nullopt});
    EXPECT_EQ(json_text(frame_json(frame)),
              R"({"id":"a.jpg","path":"/shoot/a.jpg","name":"a.jpg","thumb":"/c/t.jpg","thumbPath":"/c/t.jpg",)"
              R"("width":6000,"height":4000,"sizeBytes":99,"score":0,"band":"red","verdict":"maybe","human":false,)"
              R"("aiVerdict":"maybe","stars":0,"label":null,"reasons":["defocus"],"faces":[],"hasPeople":false,)"
              R"("smiling":false,"aestheticNima":null,"aestheticClip":null,"subjectSource":"tiles","takenMs":null,)"
              R"("exposureBiasEv":null,"phash":"0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8",)"
              R"("exif":{"camera":null,"lens":null,"dateTaken":null,"iso":null,"fNumber":null,"exposureTime":null},)"
              R"("notPhotograph":true,"analyzing":false})");
}

TEST(FrameRecord, StoredDecisionOverTheAutomaticVerdict) {
    struct Case {
        bool not_photograph;
        std::optional<core::Decision> decision;
        const char* verdict;
        bool human;
        int stars;
        std::optional<int> label;
    };
    // Computed from the same signals, so the rows that expect the automatic verdict do not depend
    // on which band fusion chooses.
    const core::Verdict automatic = automatic_verdict(core::final_score(red_analysis().signals).band, false);
    // The table stores pointers into this string, so it has to outlive the table.
    const std::string own(core::verdict_text(automatic));
    // Stars and label alone leave the automatic verdict and human false. A stored keep wins even
    // over a frame that is not a photograph. A decision by the AI replaces the verdict but does
    // not count as human.
    const Case cases[] = {
        {false, std::nullopt, own.c_str(), false, 0, std::nullopt},
        {false, core::Decision{std::nullopt, 3, 2, core::Actor::human}, own.c_str(), false, 3, 2},
        {true, core::Decision{core::Verdict::keep, 0, std::nullopt, core::Actor::human}, "keep", true, 0, std::nullopt},
        {false, core::Decision{core::Verdict::reject, 5, 4, core::Actor::ai}, "reject", false, 5, 4},
        {true, std::nullopt, "maybe", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        core::PhotoAnalysis analysis = red_analysis();
        analysis.measures.not_photograph = c.not_photograph;
        const FrameDto frame = build_frame_record({"a", "/a", "", 0, analysis, {}, {}, c.decision});
        EXPECT_EQ(core::verdict_text(frame.verdict), c.verdict);
        EXPECT_EQ(frame.human, c.human);
        EXPECT_EQ(frame.stars, c.stars);
        // Presence is compared first, so a missing label is reported here and an empty optional is
        // never dereferenced below.
        EXPECT_EQ(frame.label.has_value(), c.label.has_value());
        if (c.label && frame.label) {
            EXPECT_EQ(*frame.label, *c.label);
        }
        // A stored decision must not reach this field, whatever verdict the row carries.
        EXPECT_EQ(frame.ai_verdict, c.not_photograph ? core::Verdict::maybe : automatic);
    }
}

TEST(FrameRecord, AutomaticVerdictByBand) {
    EXPECT_EQ(automatic_verdict(core::Band::green, false), core::Verdict::keep);
    EXPECT_EQ(automatic_verdict(core::Band::amber, false), core::Verdict::maybe);
    EXPECT_EQ(automatic_verdict(core::Band::red, false), core::Verdict::reject);
    // The flag outranks the band at both ends: red is not rejected and green is not kept.
    EXPECT_EQ(automatic_verdict(core::Band::red, true), core::Verdict::maybe);
    EXPECT_EQ(automatic_verdict(core::Band::green, true), core::Verdict::maybe);
}

TEST(FrameRecord, FaceFields) {
    // 0.04 scales to 0.4 and rounds down. Further on, 0.95 reaches 10 by rounding 9.5, while 7.2
    // scales to 72 and reaches it through the cap.
    EXPECT_EQ(eye_focus_of(0.04), 0);
    EXPECT_EQ(eye_focus_of(0.05), 1);  // 0.5 rounds away from zero
    EXPECT_EQ(eye_focus_of(0.37), 4);
    EXPECT_EQ(eye_focus_of(0.95), 10);
    EXPECT_EQ(eye_focus_of(7.2), 10);
    EXPECT_EQ(eye_focus_of(-3), 0);
    EXPECT_EQ(eye_focus_of(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(eye_focus_of(std::numeric_limits<double>::infinity()), 10);

    // The smile cue: a confident expression decides, else the geometric cue (true or absent).
    core::FaceInfo geometric = face({0, 0, 10, 10});
    geometric.geometric_smile = true;
    core::FaceInfo confident_other = geometric;
    confident_other.fer = core::ai::FerResult{3, 0.1f, 0.8f};
    core::FaceInfo unsure_other = geometric;
    unsure_other.fer = core::ai::FerResult{3, 0.1f, 0.3f};
    core::FaceInfo nan_confidence = geometric;
    // A NaN compares false with any threshold, so this expression must count as unsure and leave
    // the choice to the geometric cue.
    nan_confidence.fer = core::ai::FerResult{3, 0.1f, std::nanf("")};
    // An empty optional does not equal false, so this line tells a definite "not smiling" from an
    // unknown one.
    EXPECT_EQ(build_face_record(confident_other, std::nullopt).smiling, false);
    EXPECT_EQ(build_face_record(unsure_other, std::nullopt).smiling, true);
    EXPECT_EQ(build_face_record(nan_confidence, std::nullopt).smiling, true);
    EXPECT_EQ(build_face_record(face({0, 0, 1, 1}), std::nullopt).smiling, std::nullopt);

    // Eyes: the probability only when evaluated; "look closed" from 0.9 on.
    core::FaceInfo eyes = face({0, 0, 10, 10});
    // The score is high but the eyes are not marked as evaluated, so neither field may show it.
    eyes.closed_score = 0.95f;
    EXPECT_EQ(build_face_record(eyes, std::nullopt).eyes_closed, std::nullopt);
    EXPECT_FALSE(build_face_record(eyes, std::nullopt).eyes_look_closed);
    eyes.eyes_evaluated = true;
    EXPECT_TRUE(build_face_record(eyes, std::nullopt).eyes_look_closed);
    // The limit itself counts as closed. As a float, 0.9 lies slightly below the double 0.9, so
    // this case would fail against a threshold held as a double.
    eyes.closed_score = 0.9f;
    EXPECT_TRUE(build_face_record(eyes, std::nullopt).eyes_look_closed);
    eyes.closed_score = 0.89999f;
    EXPECT_FALSE(build_face_record(eyes, std::nullopt).eyes_look_closed);
}

TEST(FrameRecord, ThirtyFacesTwentyFourCrops) {
    core::PhotoAnalysis analysis = red_analysis();
    // The faces are identical, so position is the one thing that can decide which of them has a
    // crop.
    analysis.faces.faces.assign(30, face({1, 2, 3, 4}));
    std::vector<std::optional<std::string>> crops(24, std::string("/c/f.jpg"));
    crops[5] = std::nullopt;  // one that could not be written
    const FrameDto frame = build_frame_record({"a", "/a", "", 0, analysis, {}, crops, std::nullopt});
    // An assertion, because the loop below would index past the end of a shorter list.
    ASSERT_EQ(frame.faces.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
        // Face 5 has an empty entry in the list and faces 24 to 29 have no entry at all. Both come
        // out without a crop, yet their face records remain.
        const bool cropped = i < 24 && i != 5;
        EXPECT_EQ(frame.faces[i].crop.has_value(), cropped) << i;
        EXPECT_EQ(frame.faces[i].crop, frame.faces[i].crop_path) << i;
    }
    EXPECT_TRUE(frame.has_people);
}

TEST(FrameRecord, PeopleAndCamera) {
    struct People {
        std::uint64_t heads_without_face, small_heads, implausible;
        bool people;
    };
    // A head without a face or a head too small to search is enough on its own, but three
    // implausible faces alone are not.
    for (const People& c :
         {People{0, 0, 0, false}, People{1, 0, 0, true}, People{0, 1, 0, true}, People{0, 0, 3, false}}) {
        core::PhotoAnalysis analysis = red_analysis();
        analysis.faces.heads_without_face = c.heads_without_face;
        analysis.faces.small_heads = c.small_heads;
        analysis.faces.implausible_faces = c.implausible;
        const FrameDto frame = build_frame_record({"a", "/a", "", 0, analysis, {}, {}, std::nullopt});
        EXPECT_EQ(frame.has_people, c.people);
        EXPECT_FALSE(frame.smiling);
        EXPECT_TRUE(frame.faces.empty());
    }

    struct Camera {
        std::optional<std::string> make, model, expected;
    };
    for (const Camera& c : {Camera{"Nikon", "Z 8", "Nikon Z 8"}, Camera{std::nullopt, "Z 8", "Z 8"},
                            Camera{"Nikon", std::nullopt, "Nikon"}, Camera{std::nullopt, std::nullopt, std::nullopt}}) {
        core::PhotoAnalysis analysis = red_analysis();
        // An empty summary rather than none, so the record has an exif part even in the row where
        // make and model are both missing.
        analysis.measures.exif = core::ExifSummary{};
        analysis.measures.exif->make = c.make;
        analysis.measures.exif->model = c.model;
        const FrameDto frame = build_frame_record({"a", "/a", "", 0, analysis, {}, {}, std::nullopt});
        ASSERT_TRUE(frame.exif);
        EXPECT_EQ(frame.exif->camera, c.expected);
    }
}

// Non-finite floats are written as null, never as a bare NaN that the page could not parse.
TEST(FrameRecord, NonFiniteAsNull) {
    // The fields are set directly on the record, without build_frame_record, so the test covers
    // the JSON writer alone. It puts in NaN and both infinities, as float and as double.
    FrameDto frame = new_frame_record("a", "/a", "", 0, 0, 0);
    frame.aesthetic_nima = std::numeric_limits<float>::quiet_NaN();
    frame.aesthetic_clip = std::numeric_limits<float>::infinity();
    frame.exposure_bias_ev = -std::numeric_limits<double>::infinity();
    FaceDto face_dto;
    face_dto.eyes_closed = std::numeric_limits<float>::quiet_NaN();
    frame.faces = {face_dto};
    const std::string text = json_text(frame_json(frame));
    // Fragments are enough here, since other tests pin the full text; the whole text is printed on
    // failure.
    EXPECT_NE(text.find(R"("aestheticNima":null,"aestheticClip":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("exposureBiasEv":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("eyesClosed":null)"), std::string::npos) << text;
}

}  // namespace
}  // namespace marlowen
