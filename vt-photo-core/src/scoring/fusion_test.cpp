/*
 * Checks the fusion code from the inside out: terms, scores and bands, reason codes, the median,
 * then whole groups. Nearly every input starts from one faultless frame and changes a few signals,
 * so a result can be traced to those changes. Many values sit exactly on a threshold or just
 * beside it, to fix which side the limit belongs to. The group tests state rank, quality, best
 * flag, proposal and reasons together, because one pass of fuse_group produces them from shared
 * intermediate values.
 */
#include "vt_photo_core/scoring/fusion.hpp"

#include "frame_signals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace vt_photo_core {
namespace {

// A sharp, well exposed 4032-pixel frame without a face: every term 0, q1 = q2 = 1, green, 100.
FrameSignals good() { return testing::well_exposed_frame(12); }

// A face that triggers no face rule by itself.
FaceSummary plain_face() {
    // An area of 0.05 lies between the tiny limit of 0.03 and the 0.15 from which a face can be
    // unclear, and 0.95 is above the 0.88 detector limit.
    FaceSummary face;
    face.largest_area_share = 0.05;
    face.largest_score = 0.95f;
    return face;
}

FrameSignals with(const std::function<void(FrameSignals&)>& change) {
    // A fresh copy is changed on each call, so the rows of a table cannot affect one another.
    FrameSignals s = good();
    change(s);
    return s;
}

std::string words(const std::vector<Reason>& reasons) {
    std::string text;
    // Joining the words in list order makes a comparison check the order and any repeats as well
    // as the contents.
    for (const Reason r : reasons) text += std::string(text.empty() ? "" : " ") + std::string(reason_text(r));
    return text;
}

TEST(FusionTerms, EachTermFollowsItsRamp) {
    struct Case {
        const char* name;
        FrameSignals signals;
        FrameTerms expected;
    };
    // Expected terms are listed as motion, defocus, overexposed, underexposed, empty and face
    // unclear; an empty pair of braces stands for no fault.
    const std::vector<Case> cases = {
        {"good frame", good(), {}},
        {"edge width 26 at 4032", with([](auto& s) { s.sharpness.edge_width = 26; }), {}},
        {"edge width 38 at 4032",
         with([](auto& s) {
             // Halfway up the ramp: (38 - 26) / 24 = 0.5. Anisotropy 0 sends the whole blur to
             // defocus.
             s.sharpness.edge_width = 38;
             s.motion.anisotropy = 0;
         }),
         {0, 0.5, 0, 0, 0, 0}},
        {"edge width 50 at 4032, all motion",
         with([](auto& s) {
             // The top of the ramp gives a blur of 1, and anisotropy 1 leaves nothing for defocus.
             s.sharpness.edge_width = 50;
             s.motion.anisotropy = 1;
         }),
         {1, 0, 0, 0, 0, 0}},
        {"edge widths scale with the long side",
         with([](auto& s) {
             // Half of 4032 halves the ramp to 13 to 25 pixels, so 19 is the midpoint.
             s.sharpness.edge_width = 19;
             s.long_side = 2016;
             s.motion.anisotropy = 0;
         }),
         {0, 0.5, 0, 0, 0, 0}},
        {"long side 0 uses 26 to 50",
         with([](auto& s) {
             // The same width gives the same 0.5 as at 4032, since a long side of 0 leaves the
             // ramp unscaled.
             s.sharpness.edge_width = 38;
             s.long_side = 0;
             s.motion.anisotropy = 0;
         }),
         {0, 0.5, 0, 0, 0, 0}},
        {"no floor on a tiny long side",
         with([](auto& s) {
             // At 100 pixels the ramp ends at about 1.24, so a width of 2 is already full blur.
             s.sharpness.edge_width = 2;
             s.long_side = 100;
             s.motion.anisotropy = 0;
         }),
         {0, 1, 0, 0, 0, 0}},
        {"low score splits by direction",
         with([](auto& s) {
             // (7.5 - 6.75) / 1.5 gives a blur of 0.5, of which a quarter is motion.
             s.sharpness.score = 6.75;
             s.motion.anisotropy = 0.25;
         }),
         {0.125, 0.375, 0, 0, 0, 0}},
        {"subject edge width counts too",
         with([](auto& s) {
             // No subject source is set: the blur calculation reads the subject's edge width
             // without asking where the subject came from. The subject's score of 12 plays no part
             // in it.
             s.subject_sharpness = Sharpness{};
             s.subject_sharpness->score = 12;
             s.subject_sharpness->edge_width = 50;
             s.motion.anisotropy = 0;
         }),
         {0, 1, 0, 0, 0, 0}},
        {"anisotropy clamped",
         with([](auto& s) {
             // The score ramp would give 5 and is cut to 1; the anisotropy of 1.7 acts as 1, so
             // the blur is all motion.
             s.sharpness.score = 0;
             s.motion.anisotropy = 1.7;
         }),
         {1, 0, 0, 0, 0, 0}},
        {"no face: blown area", with([](auto& s) { s.clipping.blown_area = 0.55; }), {0, 0, 0.5, 0, 0, 0}},
        {"face: blown area ignored while the subject is not clipped",
         with([](auto& s) {
             // Without a subject exposure the subject's clipping stays 0, so the blown area is not
             // considered.
             s.face = plain_face();
             s.clipping.blown_area = 0.95;
         }),
         {}},
        {"face: subject clipped half way lets the frame count",
         with([](auto& s) {
             s.face = plain_face();
             s.subject_exposure = SubjectExposure{};
             s.subject_exposure->area_share = 0.01;
             // (0.095 - 0.07) / 0.05 is the 0.5 that lets the whole frame count; the blown area of
             // 0.65 then raises the term to 1.
             s.subject_exposure->clipped_share = 0.095;
             s.clipping.blown_area = 0.65;
         }),
         {0, 0, 1, 0, 0, 0}},
        {"face: subject too small to judge",
         with([](auto& s) {
             s.face = plain_face();
             s.subject_exposure = SubjectExposure{};
             // Just under the 0.006 needed to judge the subject, so neither its full clipping nor
             // the fully blown frame is counted.
             s.subject_exposure->area_share = 0.005;
             s.subject_exposure->clipped_share = 1;
             s.clipping.blown_area = 1;
         }),
         {}},
        {"no face: subject clipping not read",
         with([](auto& s) {
             // The clipping ramp is entered only when a face is present, so this large, fully
             // clipped subject has no effect.
             s.subject_exposure = SubjectExposure{};
             s.subject_exposure->area_share = 0.5;
             s.subject_exposure->clipped_share = 1;
         }),
         {}},
        {"dark mean", with([](auto& s) { s.luma.mean = 0.105; }), {0, 0, 0, 0.5, 0, 0}},
        {"clipped shadows", with([](auto& s) { s.luma.shadow_clip = 0.775; }), {0, 0, 0, 0.5, 0, 0}},
        {"entropy 1.25", with([](auto& s) { s.luma.entropy = 1.25; }), {0, 0, 0, 0, 0.5, 0}},
        {"entropy 2.5", with([](auto& s) { s.luma.entropy = 2.5; }), {}},
        {"excluded frame has no terms",
         with([](auto& s) {
             s.excluded = true;
             // These values would give several terms if the early return for excluded frames were
             // missing.
             s.sharpness.score = 0;
             s.luma = {};
             s.clipping.blown_area = 1;
         }),
         {}},
    };
    for (const auto& c : cases) {
        const FrameTerms t = frame_terms(c.signals);
        // The ramps divide decimal fractions that doubles cannot hold exactly, so these terms are
        // compared with a tolerance.
        EXPECT_NEAR(t.motion, c.expected.motion, 1e-12) << c.name;
        EXPECT_NEAR(t.defocus, c.expected.defocus, 1e-12) << c.name;
        EXPECT_NEAR(t.overexposed, c.expected.overexposed, 1e-12) << c.name;
        EXPECT_NEAR(t.underexposed, c.expected.underexposed, 1e-12) << c.name;
        EXPECT_NEAR(t.empty, c.expected.empty, 1e-12) << c.name;
        // Exact comparison fits here: this term is switched to 1, not computed by a ramp.
        EXPECT_EQ(t.face_unclear, c.expected.face_unclear) << c.name;
    }
}

TEST(FusionTerms, FaceUnclearAtScore088) {
    struct Case {
        float score;
        double area_share;
        bool touches_edge;
        double unclear;
    };
    // The first row meets both limits exactly: 0.88f widens to a double slightly below 0.88, so it
    // passes the <= test. The next three each miss one condition: detector score, area, or staying
    // clear of the edge.
    const std::vector<Case> cases = {
        {0.88f, 0.15, false, 1}, {0.89f, 0.15, false, 0}, {0.88f, 0.149, false, 0},
        {0.5f, 0.15, true, 0},   {0.0f, 1.0, false, 1},
    };
    for (const auto& c : cases) {
        const FrameSignals s = with([&](auto& s) {
            s.face = plain_face();
            s.face->largest_score = c.score;
            s.face->largest_area_share = c.area_share;
            s.face->touches_edge = c.touches_edge;
        });
        EXPECT_EQ(frame_terms(s).face_unclear, c.unclear) << c.score << " " << c.area_share;
    }
}

TEST(FusionScore, ScoreAndBand) {
    // quality_score hits 0.35 exactly with this pair (base 0.999928 from the entropy).
    const auto q1_at_035 = [](double score) {
        // The entropy gives an empty term of 0.0002 / 2.5 = 0.00008 and so a base of 1 - 0.9 ×
        // 0.00008. The sharpness quality stays above 0.95, which leaves the band to q1 alone.
        return with([score](auto& s) {
            s.luma.entropy = 2.4998;
            s.sharpness.score = score;
        });
    };
    // The boundary rows below mean something only if these inputs land exactly on the limits.
    // ASSERT therefore stops the test here if a change in the arithmetic moves them.
    ASSERT_EQ(quality_score(q1_at_035(8.100151210887184)), 0.35);
    // The empty term alone takes the sharpness quality to exactly 0.35 and 0.95.
    ASSERT_EQ(sharpness_quality(with([](auto& s) { s.luma.entropy = 0.6944444444444444; })), 0.35);
    // An empty term of about 0.0556 times the weight 0.9 takes off 0.05; the entropy above takes
    // off 0.65 in the same way.
    ASSERT_EQ(sharpness_quality(with([](auto& s) { s.luma.entropy = 2.361111111111111; })), 0.95);

    FaceSummary smiling = plain_face();
    smiling.smiling = true;
    FaceSummary not_smiling = plain_face();
    not_smiling.smiling = false;
    FaceSummary eyes_closed = plain_face();
    eyes_closed.eyes_closed = true;
    // This face also smiles, so that one row can combine the smile, closed-eyes and cropping
    // factors.
    eyes_closed.smiling = true;

    struct Case {
        const char* name;
        FrameSignals signals;
        int score;
        Band band;
    };
    const std::vector<Case> cases = {
        {"good frame", good(), 100, Band::green},
        {"q1 exactly 0.35 is not amber", q1_at_035(8.100151210887184), 35, Band::green},
        {"q1 just below 0.35", q1_at_035(8.10015121088718), 35, Band::amber},
        {"q2 exactly 0.35 is not red", with([](auto& s) { s.luma.entropy = 0.6944444444444444; }), 35, Band::amber},
        {"q2 just below 0.35", with([](auto& s) { s.luma.entropy = 0.6944444444444443; }), 35, Band::red},
        {"q2 exactly 0.95 is green", with([](auto& s) { s.luma.entropy = 2.361111111111111; }), 95, Band::green},
        {"q2 just below 0.95", with([](auto& s) { s.luma.entropy = 2.3611111111111107; }), 95, Band::amber},
        {"score below 6 gives 0", with([](auto& s) { s.sharpness.score = 5; }), 0, Band::red},
        {"half sharp", with([](auto& s) { s.sharpness.score = 9; }), 50, Band::green},
        {"cropped by joint", with([](auto& s) {
             // 0.5 × 0.85 gives 42.5, which rounds up to 43. The band stays green because the
             // factors do not reach it.
             s.sharpness.score = 9;
             s.cropped_by_joint = true;
         }),
         43, Band::green},
        {"smiling", with([&](auto& s) {
             // 0.5 × 1.05 gives 52.5, rounded to 53.
             s.sharpness.score = 9;
             s.face = smiling;
         }),
         53, Band::green},
        {"smile undecided", with([&](auto& s) {
             // plain_face leaves the smile unset, which must earn no bonus.
             s.sharpness.score = 9;
             s.face = plain_face();
         }),
         50, Band::green},
        {"not smiling", with([&](auto& s) {
             // A face known not to smile gets no penalty either; it scores the same as an
             // undecided one.
             s.sharpness.score = 9;
             s.face = not_smiling;
         }),
         50, Band::green},
        {"all three factors", with([&](auto& s) {
             // 50 × 0.85 × 1.05 × 0.95 is about 42.4.
             s.sharpness.score = 9;
             s.face = eyes_closed;
             s.cropped_by_joint = true;
         }),
         42, Band::green},
        {"factor above 1 is capped", with([&](auto& s) { s.face = smiling; }), 100, Band::green},
        // 0.25 × 0.5 = 0.125: 12.5 rounds away from zero.
        {"rounding half up", with([](auto& s) {
             s.sharpness.score = 7.5;
             s.long_side = 1200;
         }),
         13, Band::amber},
        {"long side 2399 is small", with([](auto& s) { s.long_side = 2399; }), 100, Band::amber},
        {"long side 2399 scales", with([](auto& s) {
             // The factor 2399 / 2400 gives 49.98, which rounds back to 50, so here the small size
             // shows in the band and not in the score.
             s.sharpness.score = 9;
             s.long_side = 2399;
         }),
         50, Band::amber},
        {"long side 2400 is not small", with([](auto& s) { s.long_side = 2400; }), 100, Band::green},
        {"long side 500 scales by 0.3", with([](auto& s) { s.long_side = 500; }), 30, Band::amber},
        {"long side 0 is not small", with([](auto& s) { s.long_side = 0; }), 100, Band::green},
        {"small and red stays red", with([](auto& s) {
             // A score of 6 is full blur, so q2 is 0 and red is chosen before the small-image test
             // is reached.
             s.long_side = 500;
             s.sharpness.score = 6;
         }),
         0, Band::red},
        {"dark frame halves q1", with([](auto& s) {
             // Both values are below their limits of 0.16 and 0.02; the frame is otherwise
             // perfect, so the score is exactly half.
             s.luma.median = 0.15;
             s.luma.bright_share = 0.01;
         }),
         50, Band::amber},
        {"dark needs both", with([](auto& s) {
             s.luma.median = 0.15;
             // 0.02 is not below 0.02, so the dark median alone changes nothing.
             s.luma.bright_share = 0.02;
         }),
         100, Band::green},
        {"excluded", with([](auto& s) { s.excluded = true; }), 0, Band::red},
    };
    for (const auto& c : cases) {
        const FinalScore result = final_score(c.signals);
        EXPECT_EQ(result.score, c.score) << c.name;
        // Comparing the band words makes a failure message readable.
        EXPECT_EQ(band_text(result.band), band_text(c.band)) << c.name;
    }
}

// The frame scores 12 throughout. At 9 the face subject is 3 lower, so q1 uses (9 - 6) / 6 = 0.5;
// at 10 the gap of 2 is below 2.4 and the frame's own score stands. The last two rows have the
// same gap as the first but lack a face source.
TEST(FusionScore, SoftFaceSubjectIsScoredOnTheSubject) {
    struct Case {
        const char* name;
        std::optional<SubjectSource> source;
        double subject_score;
        double q1;
        Band band;
    };
    const std::vector<Case> cases = {
        {"faces, 3 below the frame", SubjectSource::faces, 9, 0.5, Band::amber},
        {"faces, 2 below the frame", SubjectSource::faces, 10, 1, Band::green},
        {"exif subject is not a face", SubjectSource::exif_tag, 9, 1, Band::green},
        {"no source", std::nullopt, 9, 1, Band::green},
    };
    for (const auto& c : cases) {
        const FrameSignals s = with([&](auto& s) {
            s.subject_sharpness = Sharpness{};
            s.subject_sharpness->score = c.subject_score;
            // No face summary is set: the soft-subject rule looks at the source of the subject,
            // not at the face.
            s.subject_source = c.source;
        });
        EXPECT_DOUBLE_EQ(quality_score(s), c.q1) << c.name;
        EXPECT_EQ(final_score(s).band, c.band) << c.name;
    }
}

TEST(FusionReasons, OrderAndExclusions) {
    struct Case {
        FrameTerms terms;
        const char* expected;
    };
    // The terms are in the order motion, defocus, overexposed, underexposed, empty, face unclear.
    // With all at 1, overexposed hides underexposed and motion hides defocus. The 0.29 pair shows
    // that the soft limit of 0.3 applies to the larger term, not to the sum.
    const std::vector<Case> cases = {
        {{}, ""},
        {{1, 1, 1, 1, 1, 1}, "emptyFrame overexposed motionBlur faceUnclear"},
        {{0.4, 0.2, 0, 0, 0, 0}, "subjectSoft"},
        {{0.2, 0.3, 0, 0, 0, 0}, "subjectSoft"},
        {{0.29, 0.29, 0, 0, 0, 0}, ""},
        {{0.49, 0.5, 0, 0, 0, 0}, "defocus"},
        {{0.5, 0.5, 0, 0, 0, 0}, "motionBlur"},
        {{0, 0, 0.49, 0.5, 0, 0}, "underexposed"},
        {{0, 0, 0.5, 0.9, 0, 0}, "overexposed"},
        {{0, 0.6, 0, 0.7, 0.5, 0}, "emptyFrame underexposed defocus"},
        {{0, 0, 0, 0, 0.49, 0.5}, "faceUnclear"},
    };
    for (const auto& c : cases) EXPECT_EQ(words(reason_codes(c.terms)), c.expected) << c.expected;
}

TEST(FusionMedian, Table) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        double median;
    };
    // An empty list gives 0, and an even count averages the middle pair: 2 and 3 give 2.5. The NaN
    // sorts behind 2, which makes 2 the middle value.
    const std::vector<Case> cases = {
        {{}, 0}, {{7}, 7}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5}, 5}, {{-1, nan, 2}, 2}, {{9, -3}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(fusion_median(c.values), c.median) << c.values.size();
}

// The expected values of a few fields of every frame of one group.
struct Expected {
    // Empty for an excluded frame, which takes no place in the ranking.
    std::optional<std::uint64_t> rank;
    double group_quality;
    bool best;
    Verdict proposal;
    const char* reasons;
};

void expect_group(const std::vector<FusedFrame>& fused, const std::vector<Expected>& expected, const char* name) {
    // ASSERT returns from this helper on a size mismatch, so the loop cannot index past the
    // shorter list.
    ASSERT_EQ(fused.size(), expected.size()) << name;
    for (std::size_t i = 0; i < fused.size(); ++i) {
        EXPECT_EQ(fused[i].rank, expected[i].rank) << name << " frame " << i;
        // The expected qualities come from the same exponentials written out separately, so the
        // last digits may differ.
        EXPECT_NEAR(fused[i].group_quality, expected[i].group_quality, 1e-12) << name << " frame " << i;
        EXPECT_EQ(fused[i].best, expected[i].best) << name << " frame " << i;
        EXPECT_EQ(verdict_text(fused[i].proposal), verdict_text(expected[i].proposal)) << name << " frame " << i;
        EXPECT_EQ(words(fused[i].reasons), expected[i].reasons) << name << " frame " << i;
    }
}

FrameSignals sharp(double score) {
    // Scores of 7.5 and above leave the base at 1, so only the relative sharpness varies. sharp(7)
    // already brings a blur of 1/3.
    return with([score](auto& s) { s.sharpness.score = score; });
}

// A face at 0.2 of the image that the detector doubts: face-unclear 1, base 0.1, a hard frame.
FrameSignals unclear_face(double score) {
    return with([score](auto& s) {
        s.sharpness.score = score;
        s.face = plain_face();
        s.face->largest_area_share = 0.2;
        s.face->largest_score = 0.5f;
    });
}

TEST(FusionGroup, SingleFrames) {
    // An empty group must return before any frame is looked up.
    EXPECT_TRUE(fuse_group({}).empty());

    FaceSummary tiny = plain_face();
    // Below the 0.03 limit, but tiny_face also needs a small image, so the same face is used with
    // both outcomes.
    tiny.largest_area_share = 0.02;
    struct Case {
        const char* name;
        FrameSignals signals;
        Expected expected;
    };
    // A lone frame has rank 0 and is best, and its relative sharpness is fixed at 0.5, so its
    // group quality is half its base. A blown area of 0.55 gives the term 0.5 and the base 1 -
    // 0.85 × 0.5 = 0.575.
    const std::vector<Case> cases = {
        {"good", good(), {0, 0.5, true, Verdict::keep, ""}},
        {"hard: unclear face", unclear_face(12), {0, 0.05, true, Verdict::reject, "faceUnclear"}},
        {"hard: overexposed",
         with([](auto& s) { s.clipping.blown_area = 0.55; }),
         {0, 0.5 * 0.575, true, Verdict::reject, "overexposed"}},
        {"hard: dark frame with a face",
         with([](auto& s) {
             // The mean is unchanged, so the underexposed term stays at 0. The dark median and the
             // face together cause the rejection, and the reason comes from the second pass.
             s.face = plain_face();
             s.luma.median = 0.1;
             s.luma.bright_share = 0;
         }),
         {0, 0.5, true, Verdict::reject, "underexposed"}},
        {"dark frame without a face is not hard",
         with([](auto& s) {
             // Same darkness, but without a face it is no hard fault, and q2 is still 1, so the
             // frame is kept with its reason.
             s.luma.median = 0.1;
             s.luma.bright_share = 0;
         }),
         {0, 0.5, true, Verdict::keep, "underexposed"}},
        {"hard: soft face subject below 6.5",
         with([](auto& s) {
             s.subject_sharpness = Sharpness{};
             // The base stays 1, since a subject's low score affects no term. The rejection comes
             // from being far below the frame and under 6.5.
             s.subject_sharpness->score = 6.4;
             s.subject_source = SubjectSource::faces;
         }),
         {0, 0.5, true, Verdict::reject, "subjectSoft"}},
        {"severe: empty and blurred",
         with([](auto& s) {
             // Empty and defocus are both 1, which leaves a base of 0.25 × 0.1 and meets each part
             // of the severe rule.
             s.luma.entropy = 0;
             s.sharpness.score = 0;
             s.motion.anisotropy = 0;
         }),
         {0, 0.5 * 0.25 * 0.1, true, Verdict::reject, "emptyFrame defocus"}},
        {"blurred but not empty is only maybe",
         with([](auto& s) {
             // Defocus is 1 but the frame is not empty, so it is not severe; the sharpness quality
             // of 0 makes it a maybe.
             s.sharpness.score = 0;
             s.motion.anisotropy = 0;
         }),
         {0, 0.5 * 0.25, true, Verdict::maybe, "defocus"}},
        {"tiny face on a small image",
         with([&](auto& s) {
             s.face = tiny;
             s.long_side = 2000;
         }),
         {0, 0.5, true, Verdict::maybe, ""}},
        {"small face on a large image", with([&](auto& s) { s.face = tiny; }), {0, 0.5, true, Verdict::keep, ""}},
        {"excluded",
         with([](auto& s) {
             // The low score yields no blur reason because the terms are skipped, while the
             // cropping reason is still added.
             s.excluded = true;
             s.cropped_by_joint = true;
             s.sharpness.score = 0;
         }),
         {std::nullopt, 0, false, Verdict::keep, "croppedByJoint"}},
    };
    for (const auto& c : cases) expect_group(fuse_group({&c.signals, 1}), {c.expected}, c.name);
}

TEST(FusionGroup, ExtraReasonsInOrderWithoutRepeats) {
    const FrameSignals s = with([](auto& s) {
        s.sharpness.score = 12;
        s.subject_sharpness = Sharpness{};
        // A gap of 5.8 below the frame, so this rule would name subjectSoft a second time if the
        // list were not searched first.
        s.subject_sharpness->score = 6.2;  // a soft face subject below 6.5
        s.subject_source = SubjectSource::faces;
        s.subject_sharpness->edge_width = 26 + 24 * 0.4;  // blur 0.4 from the subject's edges
        s.motion.anisotropy = 1;                          // motion 0.4: subjectSoft from the terms
        s.face = plain_face();
        s.face->eyes_closed = true;
        s.subject_exposure = SubjectExposure{};
        // Both values sit exactly on their silhouette limits, which include the limit itself.
        s.subject_exposure->area_share = 0.03;
        s.subject_exposure->ev_gap = 1.2;
        s.cropped_by_joint = true;
        s.luma.median = 0.1;  // dark, with an underexposed term below 0.5
        s.luma.bright_share = 0;
    });
    // If the term reached 0.5, the first pass would list underexposed near the front, and its
    // place at the end would no longer show where it came from.
    ASSERT_LT(frame_terms(s).underexposed, 0.5);
    const auto fused = fuse_group({&s, 1});
    EXPECT_EQ(words(fused[0].reasons), "subjectSoft eyesLookClosed silhouette croppedByJoint underexposed");

    // Already underexposed by its terms: the dark frame adds it no second time.
    const FrameSignals dim = with([](auto& s) {
        // A mean of 0.01 drives the underexposed term to 1, so the first pass lists the reason
        // before the dark-frame rule runs.
        s.luma.mean = 0.01;
        s.luma.median = 0.01;
        s.luma.bright_share = 0;
    });
    EXPECT_EQ(words(fuse_group({&dim, 1})[0].reasons), "underexposed");

    struct Case {
        double area_share, dark_share, ev_gap;
        bool silhouette;
    };
    // In the first row the dark share is enough with no exposure gap. The second has extreme
    // values but too small an area, and the third misses both limits narrowly.
    for (const auto& c : std::vector<Case>{{0.03, 0.06, 0, true}, {0.029, 1, 5, false}, {0.5, 0.059, 1.19, false}}) {
        const FrameSignals lit = with([&](auto& s) {
            s.subject_exposure = SubjectExposure{};
            s.subject_exposure->area_share = c.area_share;
            s.subject_exposure->dark_share = c.dark_share;
            s.subject_exposure->ev_gap = c.ev_gap;
        });
        EXPECT_EQ(words(fuse_group({&lit, 1})[0].reasons), c.silhouette ? "silhouette" : "") << c.area_share;
    }
}

TEST(FusionGroup, Groups) {
    // z is about ∓0.67, which makes low about 0.25 and high about 0.75. Groups with deviations of
    // 1 and a MAD of 1 give the same two values, because only the ratio counts.
    const double low = 1 / (1 + std::exp(-1.6 * (-2 / (1.4826 * 2))));
    const double high = 1 / (1 + std::exp(-1.6 * (2 / (1.4826 * 2))));
    // Score 7: blur 1/3, a tenth of it motion.
    const double soft_rel = 1 / (1 + std::exp(-1.6 * (-3 / (1.4826 * 2))));
    // Motion 1/30 and defocus 0.3 give a base of about 0.756; times soft_rel, about 0.165, the
    // group quality is near 0.125.
    const double soft_base = (1 - 0.75 * (0.1 / 3)) * (1 - 0.75 * (0.9 / 3));
    const FrameSignals excluded = with([](auto& s) {
        s.excluded = true;
        // By far the sharpest score, so if it counted it would take rank 0 and make this a group
        // of three.
        s.sharpness.score = 30;
    });
    const auto subject = [](double whole, double subject, SubjectSource source) {
        return with([=](auto& s) {
            s.sharpness.score = whole;
            s.subject_sharpness = Sharpness{};
            s.subject_sharpness->score = subject;
            s.subject_source = source;
        });
    };
    struct Case {
        const char* name;
        std::vector<FrameSignals> frames;
        Proposals proposals;
        std::vector<Expected> expected;
    };
    // Frames at about 0.25 can still be kept: a maybe also needs a sharpness quality below 0.95,
    // and these frames have 1. In the clamped row the median is 10.5 and the MAD 0.5, so the score
    // of 100 would reach a z of about 121 without the limit.
    const std::vector<Case> cases = {
        // Two active frames: rel 0.5 each, so group_quality is half the base.
        {"two frames",
         {sharp(10), sharp(12)},
         Proposals::on,
         {{1, 0.5, false, Verdict::keep, ""}, {0, 0.5, true, Verdict::keep, ""}}},
        {"two hard frames: best keep, other reject",
         {unclear_face(12), unclear_face(10)},
         Proposals::on,
         {{0, 0.05, true, Verdict::keep, "faceUnclear"}, {1, 0.05, false, Verdict::reject, "faceUnclear"}}},
        {"an excluded frame does not count",
         {sharp(10), excluded, sharp(12)},
         Proposals::on,
         {{1, 0.5, false, Verdict::keep, ""},
          {std::nullopt, 0, false, Verdict::keep, ""},
          {0, 0.5, true, Verdict::keep, ""}}},
        // Median 10, MAD 2: z = -1.01, +0.67 and 0; the blurred frame falls below 0.35 and is a maybe.
        {"robust z-scores",
         {sharp(7), sharp(12), sharp(10)},
         Proposals::on,
         {{2, soft_rel * soft_base, false, Verdict::maybe, "subjectSoft"},
          {0, high, true, Verdict::keep, ""},
          {1, 0.5, false, Verdict::keep, ""}}},
        {"identical values: MAD 0, ranked by base, ties in input order",
         {sharp(9), with([](auto& s) {
              s.sharpness.score = 9;
              // An empty term of 0.4 gives the base 0.64. Its ranking value of 9 × 0.64 falls
              // behind the three equal frames, and a group quality of 0.32 makes it a maybe.
              s.luma.entropy = 1.5;
          }),
          sharp(9), sharp(9)},
         Proposals::on,
         {{0, 0.5, true, Verdict::keep, ""},
          {3, 0.5 * 0.64, false, Verdict::maybe, ""},
          {1, 0.5, false, Verdict::keep, ""},
          {2, 0.5, false, Verdict::keep, ""}}},
        {"z clamped at 3",
         {sharp(10), sharp(10), sharp(11), sharp(100)},
         Proposals::on,
         {{2, 1 / (1 + std::exp(-1.6 * (-0.5 / (1.4826 * 0.5)))), false, Verdict::keep, ""},
          {3, 1 / (1 + std::exp(-1.6 * (-0.5 / (1.4826 * 0.5)))), false, Verdict::keep, ""},
          {1, 1 / (1 + std::exp(-1.6 * (0.5 / (1.4826 * 0.5)))), false, Verdict::keep, ""},
          {0, 1 / (1 + std::exp(-1.6 * 3)), true, Verdict::keep, ""}}},
        // All measured on faces: compared on the subjects (the second frame is the sharpest face).
        {"subjects when all share a source",
         {subject(12, 8, SubjectSource::faces), subject(10, 9, SubjectSource::faces),
          subject(11, 7, SubjectSource::faces)},
         Proposals::on,
         {{1, 0.5, false, Verdict::keep, ""}, {0, high, true, Verdict::keep, ""}, {2, low, false, Verdict::keep, ""}}},
        {"whole frames when the sources differ",
         {subject(12, 8, SubjectSource::faces), subject(10, 9, SubjectSource::exif_tag),
          subject(11, 7, SubjectSource::faces)},
         Proposals::on,
         {{0, high, true, Verdict::keep, ""}, {2, low, false, Verdict::keep, ""}, {1, 0.5, false, Verdict::keep, ""}}},
        {"whole frames when one subject is missing",
         {subject(12, 8, SubjectSource::faces), sharp(10), subject(11, 7, SubjectSource::faces)},
         Proposals::on,
         {{0, high, true, Verdict::keep, ""}, {2, low, false, Verdict::keep, ""}, {1, 0.5, false, Verdict::keep, ""}}},
        // Median 10, MAD 2: a tiny face on a small image is a maybe beside the best frame, and the
        // empty, blurred frame (z clamped at -3, base 0.25 × 0.1) is severe and rejected.
        {"tiny face and severe frame in a group",
         {sharp(12), with([](auto& s) {
              s.sharpness.score = 10;
              // Small image and an area of 0.02 make the face tiny; the quality of 0.5 alone would
              // have kept the frame.
              s.long_side = 2000;
              s.face = plain_face();
              s.face->largest_area_share = 0.02;
          }),
          with([](auto& s) {
              // The score of 0 lies 10 below the median, a z of about -3.4, which is cut to -3.
              s.luma.entropy = 0;
              s.sharpness.score = 0;
              s.motion.anisotropy = 0;
          })},
         Proposals::on,
         {{0, high, true, Verdict::keep, ""},
          {1, 0.5, false, Verdict::maybe, ""},
          {2, 0.025 / (1 + std::exp(1.6 * 3)), false, Verdict::reject, "emptyFrame defocus"}}},
        {"protected group keeps everything",
         {unclear_face(12), unclear_face(10), sharp(8)},
         Proposals::off,
         {{1, 0.1 * high, false, Verdict::keep, "faceUnclear"},
          {2, 0.1 * 0.5, false, Verdict::keep, "faceUnclear"},
          {0, low, true, Verdict::keep, ""}}},
    };
    // In the last row the least sharp frame wins: ranking multiplies sharpness by base, so 8 × 1
    // beats 12 × 0.1 and 10 × 0.1. With proposals off, the two hard frames are still ranked and
    // given reasons but are not rejected.
    for (const auto& c : cases) expect_group(fuse_group(c.frames, c.proposals), c.expected, c.name);
}

}  // namespace
}  // namespace vt_photo_core
