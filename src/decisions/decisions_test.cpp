/*
 * Drives the decision commands by name through the router fixture and checks their JSON answers
 * together with the length of the session's history. Every test on the fixture class starts from a
 * shoot of three small photos without decisions, so expected counts and undo results are exact.
 * Stored verdicts, stars and labels are mostly observed through undo, which answers with the state
 * a frame goes back to. The last test uses a bare fixture with no folder open.
 */
#include "decisions/decisions.hpp"
#include "testing/router_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marlowen {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using vt_photo_core::testing::write_file;

class Decisions : public ::testing::Test, public testing::RouterFixture {
protected:
    void SetUp() override {
        open_shoot();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(root() / name, name);
    }

    // Read from the session itself, so a test can tell a change that wrote nothing from one that
    // did when both give the same answer.
    std::uint64_t history() { return session().history().size(); }
    // The JSON an undo answers for one frame. A null verdict with `human` false, 0 stars and a
    // null label is the state of a frame that was never decided.
    json entry(const char* name, json verdict, bool human, int stars, json label) {
        return {{"path", photo(name)}, {"verdict", verdict}, {"human", human}, {"stars", stars}, {"label", label}};
    }
};

TEST_F(Decisions, EqualChangeWritesNothingAndOneUndoTakesItBack) {
    EXPECT_EQ(result("set_verdict", {{"path", photo("a.jpg")}, {"verdict", "keep"}}), nullptr);
    // The repeated verdict still succeeds, but it adds no history step, so the length stays 1 and
    // a single undo clears the frame.
    EXPECT_EQ(result("set_verdict", {{"path", photo("a.jpg")}, {"verdict", "keep"}}), nullptr);
    EXPECT_EQ(history(), 1u);
    EXPECT_EQ(result("counts"), json::parse(R"({"keep":1,"maybe":0,"reject":0,"canUndo":true,"canRedo":false})"));

    // The first decision ever made for a frame undoes to the empty state.
    EXPECT_EQ(result("undo"), entry("a.jpg", nullptr, false, 0, nullptr));
    // With nothing left to undo the answer is null, not a failure.
    EXPECT_EQ(result("undo"), nullptr);
    EXPECT_EQ(result("counts"), json::parse(R"({"keep":0,"maybe":0,"reject":0,"canUndo":false,"canRedo":true})"));
}

TEST_F(Decisions, BatchesCountTheRecordsWrittenAndPassOverForeignPaths) {
    ASSERT_EQ(result("set_verdict", {{"path", photo("b.jpg")}, {"verdict", "reject"}}), nullptr);
    const std::uint64_t before = history();
    // Of these six paths two are written: a.jpg and c.jpg. b.jpg is rejected already, the second
    // a.jpg equals what the first one stored, and the last two are no photos of the shoot.
    const json paths = {
        photo("a.jpg"),      photo("b.jpg"), photo("c.jpg"), photo("a.jpg"), (temp / "elsewhere.jpg").string(),
        photo("missing.jpg")};
    // The file exists, so its path is passed over for lying outside the shoot and not for being
    // missing.
    write_file(temp / "elsewhere.jpg", "x");
    EXPECT_EQ(result("set_verdicts", {{"paths", paths}, {"verdict", "reject"}}), 2);
    EXPECT_EQ(history(), before + 2);
    // The two records of the batch plus b.jpg, rejected before it.
    EXPECT_EQ(result("counts")["reject"], 3);

    // The bulk undo takes back exactly the batch, the most recent step first.
    EXPECT_EQ(result("undo_many", {{"n", 2}}),
              json::array({entry("c.jpg", nullptr, false, 0, nullptr), entry("a.jpg", nullptr, false, 0, nullptr)}));
    EXPECT_EQ(result("counts")["reject"], 1);
    // Zero steps give an empty array, whereas a plain undo with nothing to do gives null.
    EXPECT_EQ(result("undo_many", {{"n", 0}}), json::array());
    EXPECT_EQ(result("undo_many", {{"n", 5}}).size(), 1u);  // only one step was left
}

// A key press sent behind a long batch is answered while the batch reads its frames; the batch's
// records still lie together, so the page's bulk undo of its count takes back exactly the batch.
TEST_F(Decisions, KeyPressDuringALongBatchStaysOutOfItsUndo) {
    json paths = json::array();
    for (int i = 0; i < 150; ++i) {
        const std::string name = fmt::format("p{:03}.jpg", i);
        write_file(root() / name, name);
        paths.push_back(photo(name));
    }
    // The answers are listed in the order they were finished: the key press is queued second but
    // comes first.
    const auto answers = call_queued(
        {{"set_ratings", {{"paths", paths}, {"stars", 2}}}, {"set_rating", {{"path", photo("a.jpg")}, {"stars", 4}}}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, "set_rating");
    EXPECT_EQ(answers[1].second.body, "150");

    // Undoing as many steps as the batch reported walks back from p149 to p000. The 4 stars of
    // a.jpg must survive it, because their record lies before the whole batch.
    const json undone = result("undo_many", {{"n", 150}});
    ASSERT_EQ(undone.size(), 150u);
    EXPECT_EQ(undone.front(), entry("p149.jpg", nullptr, false, 0, nullptr));
    EXPECT_EQ(result("undo"), entry("a.jpg", nullptr, false, 0, nullptr));  // the key press, undone last
    EXPECT_EQ(result("undo"), nullptr);
}

TEST_F(Decisions, StarsAndLabelsKeptAcrossEachOther) {
    const std::string a = photo("a.jpg");
    ASSERT_EQ(result("set_verdict", {{"path", a}, {"verdict", "keep"}}), nullptr);
    // Stars and label given in one call form one history step, so the third undo below takes both
    // back at once.
    ASSERT_EQ(result("set_rating", {{"path", a}, {"stars", 9}, {"label", 3}}), nullptr);
    EXPECT_EQ(result("set_ratings", {{"paths", {a}}, {"stars", 2}}), 1);
    EXPECT_EQ(result("set_labels", {{"paths", {a}}, {"label", 3}}), 0);  // already that label
    EXPECT_EQ(result("set_verdicts", {{"paths", {a}}, {"verdict", "maybe"}}), 1);

    // Each step undone shows the frame as it stood before it.
    EXPECT_EQ(result("undo"), entry("a.jpg", "keep", true, 2, 3));
    EXPECT_EQ(result("undo"), entry("a.jpg", "keep", true, 5, 3));  // stars 9 were stored as 5
    EXPECT_EQ(result("undo"), entry("a.jpg", "keep", true, 0, nullptr));
    // Three redos bring the frame back to maybe, 2 stars and label 3, the starting point for the
    // label removal.
    ASSERT_EQ(result("redo"), true);
    ASSERT_EQ(result("redo"), true);
    ASSERT_EQ(result("redo"), true);

    // Label null removes the label, keeping verdict and stars.
    EXPECT_EQ(result("set_labels", {{"paths", {a}}}), 1);
    EXPECT_EQ(result("undo"), entry("a.jpg", "maybe", true, 2, 3));
    ASSERT_EQ(result("redo"), true);
    // The label is gone already, so this step changes only the stars, and its undo shows 2 stars
    // and still no label.
    ASSERT_EQ(result("set_rating", {{"path", a}, {"stars", 4}, {"label", nullptr}}), nullptr);
    EXPECT_EQ(result("undo"), entry("a.jpg", "maybe", true, 2, nullptr));
}

// A frame without a record differs from one whose record is empty. Removing a label that was never
// set therefore writes two records, after which 0 stars for the same frames change nothing, while
// 0 stars for the untouched c.jpg write one.
TEST_F(Decisions, FramesWithoutDecisionGetTheirEmptyStateWritten) {
    const json paths = {photo("a.jpg"), photo("b.jpg")};
    EXPECT_EQ(result("set_labels", {{"paths", paths}}), 2);
    EXPECT_EQ(result("set_ratings", {{"paths", paths}, {"stars", 0}}), 0);  // equal to what was just stored
    EXPECT_EQ(result("set_ratings", {{"paths", {photo("c.jpg")}}, {"stars", 0}}), 1);
    // A frame given only stars or labels is not counted under any verdict.
    EXPECT_EQ(result("counts"), json::parse(R"({"keep":0,"maybe":0,"reject":0,"canUndo":true,"canRedo":false})"));
}

TEST_F(Decisions, RedoAndTheCutOfTheHistory) {
    EXPECT_EQ(result("redo"), false);
    ASSERT_EQ(result("set_verdict", {{"path", photo("a.jpg")}, {"verdict", "keep"}}), nullptr);
    ASSERT_EQ(result("set_verdict", {{"path", photo("b.jpg")}, {"verdict", "keep"}}), nullptr);
    ASSERT_NE(result("undo"), nullptr);
    EXPECT_EQ(result("redo"), true);
    EXPECT_EQ(result("redo"), false);
    // Takes back the verdict of b.jpg. The new decision on c.jpg then cuts that step off, so it
    // can no longer be redone.
    ASSERT_NE(result("undo"), nullptr);
    ASSERT_EQ(result("set_verdict", {{"path", photo("c.jpg")}, {"verdict", "maybe"}}), nullptr);
    EXPECT_EQ(result("counts")["canRedo"], false);
    EXPECT_EQ(result("redo"), false);
}

TEST_F(Decisions, KeyFailuresOfSingleFrameCommands) {
    write_file(temp / "elsewhere.jpg", "x");
    for (const char* command : {"set_verdict", "set_rating"}) {
        // Verdict and stars are both sent, so the same arguments serve either command.
        const Answer outside =
            call(command, {{"path", (temp / "elsewhere.jpg").string()}, {"verdict", "keep"}, {"stars", 1}});
        EXPECT_FALSE(outside.ok) << command;
        EXPECT_THAT(outside.body, HasSubstr("лежит вне съёмки")) << command;
        const Answer missing = call(command, {{"path", photo("missing.jpg")}, {"verdict", "keep"}, {"stars", 1}});
        EXPECT_FALSE(missing.ok) << command;
    }
    // Neither kind of refused path may leave a step in the history.
    EXPECT_EQ(history(), 0u);
}

// No shoot is opened here, so every command must answer with the folder error, even those given an
// empty list of paths.
TEST(DecisionCommands, NeedAnOpenFolder) {
    testing::RouterFixture fixture;
    const std::vector<std::pair<std::string, json>> calls = {
        {"set_verdict", {{"path", "/a.jpg"}, {"verdict", "keep"}}},
        {"set_verdicts", {{"paths", {"/a.jpg"}}, {"verdict", "keep"}}},
        {"set_rating", {{"path", "/a.jpg"}, {"stars", 1}}},
        {"set_ratings", {{"paths", json::array()}, {"stars", 1}}},
        {"set_labels", {{"paths", json::array()}}},
        {"counts", json::object()},
        {"undo", json::object()},
        {"undo_many", {{"n", 1}}},
        {"redo", json::object()},
    };
    for (const auto& [command, args] : calls) {
        const Answer answer = fixture.call(command, args);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.body, "папка не открыта") << command;
    }
}

}  // namespace
}  // namespace marlowen
