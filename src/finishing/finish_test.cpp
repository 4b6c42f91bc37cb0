/*
 * Checks the copying of photos and the writing of sidecars on files in the fixture's shoot folder,
 * mostly through the named commands. A test writes photos and sidecars, calls a command, then
 * compares the JSON answer, the files on disk and the progress events the app recorded. Reading
 * those events also clears them, so each check sees just the ones since the previous read. One
 * test calls `copy_keepers` directly in a child process, because that run has to die in the middle
 * of a copy.
 */
#include "finishing/finish.hpp"

#include "testing/router_fixture.hpp"

#include "forked_child.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marlowen::finishing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;
using vt_photo_core::testing::read_file;
using vt_photo_core::testing::write_file;

class Finishing : public ::testing::Test, public testing::RouterFixture {
protected:
    void SetUp() override { open_shoot(); }

    fs::path selected(std::string_view name) { return root() / "_Selected" / name; }

    // The "finish-progress" events so far as "done/total", then forgets them.
    std::vector<std::string> progress() {
        std::vector<std::string> seen;
        for (const auto& [event, payload] : app.recorded()) {
            if (event != "finish-progress") continue;
            const json body = json::parse(payload);
            // The raw text is compared with a rebuilt string because parsed objects would be equal
            // whatever the order of their keys.
            EXPECT_EQ(payload, fmt::format(R"({{"done":{},"total":{}}})", body["done"].get<int>(),
                                           body["total"].get<int>()));  // key order
            seen.push_back(fmt::format("{}/{}", body["done"].get<int>(), body["total"].get<int>()));
        }
        std::lock_guard lock(app.mutex);
        app.events.clear();
        return seen;
    }
};

TEST_F(Finishing, PhotosTravelWithTheirSidecars) {
    write_file(root() / "a.jpg", "jpeg");
    // The two photos cover both sidecar names: a.jpg keeps its extension in a.jpg.xmp, while B.CR2
    // gives it up for B.xmp.
    write_file(root() / "a.jpg.xmp", "x1");
    write_file(root() / "day/B.CR2", "raw raw");
    write_file(root() / "day/B.xmp", "x22");
    const json copied = result("copy_to_selected", {{"paths", {photo("a.jpg"), photo("day/B.CR2")}}});
    // The 16 bytes are photos and sidecars together: 4 for "jpeg", 2 for "x1", 7 for "raw raw" and
    // 3 for "x22".
    EXPECT_EQ(copied, json({{"dir", (root() / "_Selected").string()},
                            {"copied", 2},
                            {"existed", 0},
                            {"bytes", 16},
                            {"failed", json::array()}}));
    EXPECT_THAT(progress(), ElementsAre("1/2", "2/2"));
    EXPECT_EQ(read_file(selected("a.jpg.xmp")), "x1");
    // A photo from a subfolder lands directly in `_Selected`, without its `day` folder.
    EXPECT_EQ(read_file(selected("B.xmp")), "x22");
    EXPECT_EQ(fs::last_write_time(selected("B.xmp")), fs::last_write_time(root() / "day/B.xmp"));
}

// The sidecar follows the name its photo's copy got, never a free name of its own.
TEST_F(Finishing, SidecarFollowsTheRenamedCopy) {
    // Both first names are taken by files of other content. The photo moves on to `(2)` and its
    // sidecar with it, so IMG_1.xmp is never tried as a target and no failure is reported.
    write_file(selected("IMG_1.CR2"), "another shoot's photo");
    write_file(selected("IMG_1.xmp"), "another shoot's sidecar");
    write_file(root() / "IMG_1.CR2", "raw");
    write_file(root() / "IMG_1.xmp", "ours");
    const json copied = result("copy_to_selected", {{"paths", {photo("IMG_1.CR2")}}});
    EXPECT_EQ(copied["copied"], 1);
    EXPECT_EQ(copied["failed"], json::array());
    EXPECT_EQ(read_file(selected("IMG_1 (2).CR2")), "raw");
    EXPECT_EQ(read_file(selected("IMG_1 (2).xmp")), "ours");
    EXPECT_EQ(read_file(selected("IMG_1.xmp")), "another shoot's sidecar");
}

TEST_F(Finishing, IdenticalCopiesAreNotMadeAgainAndOtherSidecarsNotReplaced) {
    write_file(root() / "a.jpg", "jpeg");
    write_file(root() / "a.jpg.xmp", "x1");
    ASSERT_EQ(result("copy_to_selected", {{"paths", {photo("a.jpg")}}})["copied"], 1);

    // Photo and sidecar are both found identical. Only new copies add to the bytes, so the sum is
    // 0.
    const json again = result("copy_to_selected", {{"paths", {photo("a.jpg")}}});
    EXPECT_EQ(again["copied"], 0);
    EXPECT_EQ(again["existed"], 1);
    EXPECT_EQ(again["bytes"], 0);
    EXPECT_EQ(again["failed"], json::array());

    // The new text is 13 bytes long against 2 in the copy, so the size alone makes the sidecar a
    // different file. The photo has not changed and still counts as existing.
    write_file(root() / "a.jpg.xmp", "changed stars");
    const json changed = result("copy_to_selected", {{"paths", {photo("a.jpg")}}});
    EXPECT_EQ(changed["existed"], 1);
    ASSERT_EQ(changed["failed"].size(), 1u);
    EXPECT_THAT(changed["failed"][0].get<std::string>(),
                ::testing::StartsWith(photo("a.jpg.xmp") + ": на месте " + selected("a.jpg.xmp").string()));
    EXPECT_EQ(read_file(selected("a.jpg.xmp")), "x1");
    // The sidecar must not dodge to a free name, where it would no longer belong to the photo's
    // copy.
    EXPECT_FALSE(fs::exists(selected("a.jpg (2).xmp")));
    // A refused copy leaves nothing extra behind, so no name containing `.part` may be in the
    // folder.
    for (const auto& entry : fs::directory_iterator(root() / "_Selected")) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".part")));
    }
}

TEST_F(Finishing, SidecarCopyKilledOnACardIsMadeWholeNextTime) {
    // On a card a name is first taken by an empty file, then the copy is renamed over it. A run
    // killed in between leaves that empty file under the sidecar's name; the next run knows it for
    // its own and copies the sidecar there.
    namespace platform = vt_photo_core::platform;
    write_file(root() / "a.jpg", "jpeg");
    // The photo is copied before its sidecar exists. The child then finds the photo in place, and
    // the first name it reserves is the sidecar's.
    ASSERT_EQ(result("copy_to_selected", {{"paths", {photo("a.jpg")}}})["copied"], 1);
    write_file(root() / "a.jpg.xmp", "rating 4");
    // The rename road and the hook are set inside the child, so they end with it and the parent
    // has to force the road again for its own run.
    const int status = vt_photo_core::testing::run_child_until_exit([&] {
        platform::force_rename_road(platform::RenameRoad::reservation);
        platform::set_rename_step_hook([](platform::RenameStep step) {
            // `_exit` skips destructors and exit handlers, so the copy gets no chance to tidy up,
            // as with a killed process. Status 7 proves that the hook was reached; a run that
            // finished would give 0.
            if (step == platform::RenameStep::reserved) ::_exit(7);
        });
        (void)copy_keepers(root(), {root() / "a.jpg"}, {}, root() / "_Selected", [](std::uint64_t, std::uint64_t) {});
        ::_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    // Confirms the state under test: the sidecar's name is taken, but its content has not arrived.
    ASSERT_EQ(read_file(selected("a.jpg.xmp")), "");

    platform::force_rename_road(platform::RenameRoad::reservation);
    const json again = result("copy_to_selected", {{"paths", {photo("a.jpg")}}});
    // Puts the automatic choice back, so the forced road does not carry over into later tests.
    platform::force_rename_road(platform::RenameRoad::automatic);
    EXPECT_EQ(again["existed"], 1);
    EXPECT_EQ(again["failed"], json::array());
    EXPECT_EQ(read_file(selected("a.jpg.xmp")), "rating 4");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root() / "_Selected")) {
        names.push_back(entry.path().filename().string());
    }
    // The exact list shows that the interrupted run left no further file and that the sidecar got
    // no second name.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("a.jpg", "a.jpg.xmp"));
}

TEST_F(Finishing, FailedPhotoLeavesItsSidecarBehind) {
    // Only the sidecar exists. Its photo is refused by the filter, so the copying never gets to
    // look at it.
    write_file(root() / "gone.jpg.xmp", "orphan");
    write_file(root() / "b.jpg", "b");
    const json copied = result("copy_to_selected", {{"paths", {photo("gone.jpg"), photo("b.jpg")}}});
    EXPECT_EQ(copied["copied"], 1);
    ASSERT_EQ(copied["failed"].size(), 1u);
    EXPECT_THAT(copied["failed"][0].get<std::string>(), ::testing::StartsWith(photo("gone.jpg") + ": "));
    EXPECT_FALSE(fs::exists(selected("gone.jpg.xmp")));
    EXPECT_THAT(progress(), ElementsAre("1/1"));  // a missing photo is refused before the copying
}

TEST_F(Finishing, NothingInsideTheShootCreatesNothing) {
    // One path lies elsewhere, the other climbs out of the shoot with `..`. No photo is kept, so
    // the folder is named in the answer but not made, and no progress is sent.
    const json copied = result("copy_to_selected", {{"paths", {"/elsewhere/a.jpg", photo("../a.jpg")}}});
    EXPECT_EQ(copied, json({{"dir", (root() / "_Selected").string()},
                            {"copied", 0},
                            {"existed", 0},
                            {"bytes", 0},
                            {"failed",
                             {"/elsewhere/a.jpg: кадр не из этой съёмки — пропущен",
                              photo("../a.jpg") + ": кадр не из этой съёмки — пропущен"}}}));
    EXPECT_FALSE(fs::exists(root() / "_Selected"));
    EXPECT_THAT(progress(), ::testing::IsEmpty());
}

TEST_F(Finishing, SelectedFolderThatCannotBeMadeFailsTheCall) {
    // A regular file sits where the folder should be. The error returns before the first photo's
    // progress call, so no event is seen.
    write_file(root() / "_Selected", "a file in the way");
    write_file(root() / "a.jpg", "a");
    const Answer answer = call("copy_to_selected", {{"paths", {photo("a.jpg")}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.body, ::testing::StartsWith("папка " + (root() / "_Selected").string() + ": "));
    EXPECT_THAT(progress(), ::testing::IsEmpty());
}

TEST_F(Finishing, SidecarProgressFirstEveryTwentyFifthAndLast) {
    json items = json::array();
    for (int i = 0; i < 60; ++i) {
        const std::string name = fmt::format("p{:02}.jpg", i);
        write_file(root() / name, "p");
        items.push_back({{"path", photo(name)}, {"stars", 3}, {"label", "Green"}});
    }
    EXPECT_EQ(result("write_xmp", {{"items", items}}), json::parse(R"({"created":60,"merged":0,"failed":[]})"));
    EXPECT_THAT(progress(), ElementsAre("1/60", "26/60", "51/60", "60/60"));
    // The same items again find all 60 sidecars in place, so each one is merged.
    EXPECT_EQ(result("write_xmp", {{"items", items}})["merged"], 60);
    // Drops the events of the second run, which would otherwise mix with those of the third.
    progress();
    EXPECT_THAT(read_file(root() / "p07.jpg.xmp"), HasSubstr(R"(xmp:Label="Green")"));

    // Items outside the shoot count in the total but send no event of their own.
    items[59] = {{"path", "/elsewhere/z.jpg"}};
    // Indexes 25 and 59 are both due to send an event, so 26/60 and 60/60 are missing below. The
    // failure lines follow the order of the items, not the order of these assignments.
    items[25] = {{"path", photo("../p25.jpg")}};
    const json written = result("write_xmp", {{"items", items}});
    EXPECT_EQ(written["merged"], 58);
    EXPECT_EQ(written["failed"], json::array({photo("../p25.jpg") + ": кадр не из этой съёмки — пропущен",
                                              "/elsewhere/z.jpg: кадр не из этой съёмки — пропущен"}));
    EXPECT_THAT(progress(), ElementsAre("1/60", "51/60"));
}

TEST_F(Finishing, SidecarRatingsAndItemForms) {
    write_file(root() / "a.jpg", "a");
    write_file(root() / "b.jpg", "b");
    write_file(root() / "c.jpg.xmp", "<not xml");
    // An item is either an object with named fields, of which the label may be left out, or an
    // array of path, stars and label in that order.
    const json items = {{{"path", photo("a.jpg")}, {"stars", 7}},
                        json::array({photo("b.jpg"), 0, nullptr}),
                        json::array({photo("c.jpg"), 3, nullptr})};
    const json written = result("write_xmp", {{"items", items}});
    EXPECT_EQ(written["created"], 2);
    ASSERT_EQ(written["failed"].size(), 1u);
    EXPECT_THAT(written["failed"][0].get<std::string>(), ::testing::StartsWith(photo("c.jpg") + ": "));
    // 7 stars are stored as 5.
    EXPECT_THAT(read_file(root() / "a.jpg.xmp"), HasSubstr(R"(xmp:Rating="5")"));
    // 0 stars create the sidecar but put no rating into it.
    EXPECT_THAT(read_file(root() / "b.jpg.xmp"), ::testing::Not(HasSubstr("Rating")));
    // A failed item leaves the sidecar on disk byte for byte as it was.
    EXPECT_EQ(read_file(root() / "c.jpg.xmp"), "<not xml");
}

TEST(FinishingCommands, NeedAnOpenFolder) {
    testing::RouterFixture fixture;
    for (const char* command : {"copy_to_selected", "write_xmp"}) {
        // One set of arguments serves both commands: `paths` for the copying, `items` for the
        // sidecars.
        const Answer answer = fixture.call(command, {{"paths", {"/a.jpg"}}, {"items", json::array()}});
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.body, "папка не открыта") << command;
    }
}

}  // namespace
}  // namespace marlowen::finishing
