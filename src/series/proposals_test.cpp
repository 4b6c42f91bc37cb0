/*
 * Checks which frames of a group `propose` names as candidates and which it demotes. The fixture
 * fills a map of signals before each test; a test then makes a group from ids, runs it through
 * `proposed` and compares the two lists. A group refers to its frames by id only, so a frame
 * counts as not analysed simply by being absent from the map.
 */
#include "series/proposals.hpp"

#include "frame_signals.hpp"

#include "vt_photo_core/scoring/fusion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marlowen::series {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vt_photo_core::Band;
using vt_photo_core::FrameSignals;

// A well exposed 4032-pixel frame without a face whose whole-frame sharpness is `score`.
FrameSignals sharp(double score) { return vt_photo_core::testing::well_exposed_frame(score); }

// Nearly black and flat: never green on its own.
FrameSignals dark() {
    // Starts from the same sharpness as frame b, so the luma values alone cost it the green band.
    FrameSignals s = sharp(10);
    s.luma.mean = 0.02;
    s.luma.median = 0.01;
    s.luma.entropy = 1;
    s.luma.bright_share = 0;
    return s;
}

SeriesDto group(std::vector<std::string> ids, bool is_protected = false) {
    SeriesDto dto;
    dto.ids = std::move(ids);
    dto.is_protected = is_protected;
    return dto;
}

SeriesDto proposed(SeriesDto dto, const SignalsById& signals) {
    // `propose` writes into the group it is given; the by-value parameter lets tests pass
    // temporaries.
    propose(dto, signals);
    return dto;
}

class Proposals : public ::testing::Test {
protected:
    void SetUp() override {
        // Five green frames, e the sharpest, then a, c, b, d.
        signals = {{"a", sharp(11)}, {"b", sharp(10)}, {"c", sharp(10.5)}, {"d", sharp(9.5)}, {"e", sharp(12)}};
        // A fatal failure here skips the test body: the demotion tests mean nothing unless these
        // frames are green.
        for (const auto& [id, s] : signals) ASSERT_EQ(vt_photo_core::final_score(s).band, Band::green) << id;
    }
    SignalsById signals;
};

TEST_F(Proposals, OrdinarySeriesNamesAtMostThreeAndDemotesTheOtherGreenFrames) {
    const SeriesDto five = proposed(group({"a", "b", "c", "d", "e"}), signals);
    EXPECT_THAT(five.candidates, ElementsAre("e", "a", "c"));
    EXPECT_THAT(five.demoted, ElementsAre("b", "d"));

    const SeriesDto two = proposed(group({"b", "e"}), signals);
    EXPECT_THAT(two.candidates, ElementsAre("e"));
    EXPECT_THAT(two.demoted, ElementsAre("b"));
}

TEST_F(Proposals, BracketKeepsItsBestThreeAndDemotesNothing) {
    // Same frames as the ordinary series, so the protected flag alone explains the empty demoted
    // list.
    const SeriesDto bracket = proposed(group({"a", "b", "c", "d", "e"}, true), signals);
    EXPECT_THAT(bracket.candidates, ElementsAre("e", "a", "c"));
    EXPECT_THAT(bracket.demoted, IsEmpty());
}

TEST_F(Proposals, OnlyAnalysedFramesTakePart) {
    EXPECT_THAT(proposed(group({"x", "y"}), signals).candidates, IsEmpty());
    EXPECT_THAT(proposed(group({"a", "b"}), {}).candidates, IsEmpty());

    // Three ids of which one is analysed behave as a group of one; ids match by exact text.
    const SeriesDto one = proposed(group({"x", "A", "a"}), signals);
    EXPECT_THAT(one.candidates, ElementsAre("a"));
    EXPECT_THAT(one.demoted, IsEmpty());
}

TEST_F(Proposals, FramesNotGreenOnTheirOwnAreNeverDemoted) {
    // The fixture is rebuilt for each test, so this extra entry does not reach the others.
    signals["dark"] = dark();
    ASSERT_NE(vt_photo_core::final_score(signals["dark"]).band, Band::green);
    const SeriesDto mixed = proposed(group({"dark", "a", "b", "c", "d", "e"}), signals);
    EXPECT_EQ(mixed.candidates.size(), 3u);
    EXPECT_EQ(mixed.candidates.front(), "e");
    for (const std::string& id : mixed.demoted) {
        EXPECT_NE(id, "dark");
        EXPECT_THAT(mixed.candidates, ::testing::Not(::testing::Contains(id)));
    }
}

}  // namespace
}  // namespace marlowen::series
