// Crash safety of the journalled file actions: a forked child runs a real action and ends itself
// with _exit at a named point inside it; the test then opens the shoot again, lets recovery settle
// what was cut off and checks every file is in exactly one place.
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"
#include "vt_photo_core/fileops/slices.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using vt_photo_core::testing::read_file;
using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

// Where the child ends: the n-th time it passes `kill_stage`. With `tear_journal` set it first
// leaves half a line at the end of the journal, as a write cut off mid-way would.
FileOpStage kill_stage = FileOpStage::after_intent;
int kill_countdown = 1;
bool tear_journal = false;
std::string journal_to_tear;

void kill_hook(FileOpStage stage) {
    if (stage != kill_stage || --kill_countdown > 0) return;
    if (tear_journal) {
        const int fd = ::open(journal_to_tear.c_str(), O_WRONLY | O_APPEND);
        const char torn[] = "{\"seq\":99,\"ts\":1,\"ev\":{\"type\":\"done\",\"op\":";
        if (fd >= 0 && ::write(fd, torn, sizeof torn - 1) > 0) ::fsync(fd);
    }
    ::_exit(0);
}

enum class Action { to_rejected, restore, recycle };

struct Case {
    const char* name;
    Action action;
    FileOpStage stage;
    int nth;
    bool tear;
    platform::RenameRoad road;
    std::vector<RecoveryCode> codes;  // per settled intent, in order
    // Where each of a.jpg and b.jpg ends: 's' shoot, 'r' _Rejected, 't' trash, 'B' shoot and _Rejected.
    const char* places;
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "shoot");
        root_ = fs::canonical(dir_ / "shoot");
        write_file(root_ / "a.jpg", "a");
        write_file(root_ / "b.jpg", "b");
    }

    Result<Session> open() { return Session::open_in(root_, dir_ / "sessions"); }

    // Where the photo with these bytes is now: counted in the shoot, in _Rejected and in the trash.
    std::string place_of(const std::string& name) {
        const fs::path trash = dir_ / "data" / "Trash" / "files" / name;
        const bool shoot = fs::exists(root_ / name), rejected = fs::exists(root_ / "_Rejected" / name);
        const bool trashed = fs::exists(trash);
        if (shoot + rejected + trashed != 1) return shoot && rejected && !trashed ? "B" : "?";
        return shoot ? "s" : rejected ? "r" : "t";
    }

    // Runs `action` on the shoot opened afresh in a child that ends itself the `nth` time it passes
    // `stage` (first tearing the journal's last line with `tear`); fails the test unless it did.
    void kill_during(FileOpStage stage, int nth, bool tear, const std::function<void(Session&)>& action) {
        const int status = vt_photo_core::testing::run_child_until_exit([&] {
            Result<Session> session = open();
            if (!session) ::_exit(3);
            kill_stage = stage;
            kill_countdown = nth;
            tear_journal = tear;
            journal_to_tear = session->journal_path().string();
            set_file_op_stage_hook(kill_hook);
            action(*session);
            ::_exit(4);  // the kill point was never reached
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    // Opens the shoot again into `session` and lets recovery settle what was cut off: its notes.
    std::vector<RecoveryNote> reopen_and_recover(Result<Session>& session) {
        session = open();
        if (!session) {
            ADD_FAILURE() << session.error().message();
            return {};
        }
        Result<std::vector<RecoveryNote>> notes = recover_interrupted(*session);
        if (!notes) ADD_FAILURE() << notes.error().message();
        return notes ? std::move(*notes) : std::vector<RecoveryNote>();
    }

    TempDir dir_;
    fs::path root_;
};

std::vector<RecoveryCode> codes_of(const std::vector<RecoveryNote>& notes) {
    std::vector<RecoveryCode> codes;
    for (const RecoveryNote& note : notes) codes.push_back(note.code);
    return codes;
}

TEST_F(KillTest, RecoverySettlesEveryCutOffAction) {
    using enum RecoveryCode;
    constexpr auto usual = platform::RenameRoad::automatic;
    constexpr auto link = platform::RenameRoad::link;
    constexpr auto card = platform::RenameRoad::reservation;
    const Case cases[] = {
        // The intents of a slice are written together before any of its files moves.
        {"move, killed after the intents",
         Action::to_rejected,
         FileOpStage::after_intent,
         1,
         false,
         usual,
         {not_started, not_started},
         "ss"},
        {"move, killed after the first move",
         Action::to_rejected,
         FileOpStage::after_move,
         1,
         false,
         usual,
         {completed, not_started},
         "rs"},
        {"move, killed before the done records",
         Action::to_rejected,
         FileOpStage::before_done,
         2,
         false,
         usual,
         {completed, completed},
         "rr"},
        {"move, done record torn",
         Action::to_rejected,
         FileOpStage::before_done,
         1,
         true,
         usual,
         {completed, not_started},
         "rs"},
        // Both names are one file: recovery finishes the move instead of leaving two names.
        {"move by link, killed between link and unlink",
         Action::to_rejected,
         FileOpStage::after_link,
         1,
         false,
         link,
         {completed, not_started},
         "rs"},
        {"restore by link, killed between link and unlink",
         Action::restore,
         FileOpStage::after_link,
         1,
         false,
         link,
         {completed, not_started},
         "sr"},
        // An empty reservation at the target while the photo is still at its source is ours.
        {"move on a card, killed after the reservation",
         Action::to_rejected,
         FileOpStage::after_reservation,
         1,
         false,
         card,
         {not_started, not_started},
         "ss"},
        {"move on a card, killed after the second move",
         Action::to_rejected,
         FileOpStage::after_move,
         2,
         false,
         card,
         {completed, completed},
         "rr"},
        {"restore, killed after the first move",
         Action::restore,
         FileOpStage::after_move,
         1,
         false,
         usual,
         {completed, not_started},
         "sr"},
        {"restore, killed before the second move",
         Action::restore,
         FileOpStage::after_intent,
         2,
         false,
         usual,
         {completed, not_started},
         "sr"},
        {"recycle, killed after the intents",
         Action::recycle,
         FileOpStage::after_recycle_intents,
         1,
         false,
         usual,
         {not_started, not_started},
         "ss"},
        {"recycle, killed after the first file",
         Action::recycle,
         FileOpStage::after_trash,
         1,
         false,
         usual,
         {probably_in_bin, not_started},
         "ts"},
        {"recycle by link, killed between link and unlink",
         Action::recycle,
         FileOpStage::after_link,
         1,
         false,
         link,
         {completed, not_started},
         "ts"},
        {"recycle on a card, killed after the reservation",
         Action::recycle,
         FileOpStage::after_reservation,
         1,
         false,
         card,
         {not_started, not_started},
         "ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove_all(dir_.path());
        SetUp();
        vt_photo_core::testing::ScopedEnvironment data_home("XDG_DATA_HOME", (dir_ / "data").string());
        const std::vector<fs::path> photos = {root_ / "a.jpg", root_ / "b.jpg"};
        if (c.action == Action::restore) {
            Result<Session> session = open();
            ASSERT_TRUE(session);
            ASSERT_TRUE(move_to_rejected(*session, photos));
        }

        kill_during(c.stage, c.nth, c.tear, [&](Session& session) {
            platform::force_rename_road(c.road);
            switch (c.action) {
                case Action::to_rejected: (void)move_to_rejected(session, photos); break;
                case Action::restore: (void)restore_rejected(session, rejected_view(session)); break;
                case Action::recycle: (void)recycle(session, photos); break;
            }
        });
        ASSERT_FALSE(HasFatalFailure());

        Result<Session> session = make_error("not open");
        EXPECT_EQ(codes_of(reopen_and_recover(session)), c.codes);
        ASSERT_TRUE(session);
        EXPECT_TRUE(open_intents(*session).empty());
        EXPECT_EQ(place_of("a.jpg") + place_of("b.jpg"), c.places);
        EXPECT_EQ(read_file(c.places[0] == 't'   ? dir_ / "data" / "Trash" / "files" / "a.jpg"
                            : c.places[0] == 'r' ? root_ / "_Rejected" / "a.jpg"
                                                 : root_ / "a.jpg"),
                  "a");

        // No reservation is left behind, in the shoot or in the trash.
        for (const fs::path& place : {root_, dir_ / "data" / "Trash"}) {
            if (!fs::exists(place)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(place)) {
                EXPECT_FALSE(entry.is_regular_file() && entry.file_size() == 0) << entry.path();
            }
        }

        // The view follows the settled records: a photo in _Rejected is listed, one back in the shoot is not.
        std::size_t in_rejected = 0;
        for (const char* p = c.places; *p; ++p) in_rejected += *p == 'r';
        EXPECT_EQ(rejected_view(*session).size(), in_rejected);

        // A second recovery, after another opening, writes nothing.
        session = Result<Session>(make_error("closed"));
        session = open();
        ASSERT_TRUE(session);
        const std::uint64_t seq = session->seq();
        const Result<std::vector<RecoveryNote>> again = recover_interrupted(*session);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->empty());
        EXPECT_EQ(session->seq(), seq);
    }
}

// A Trash batch of more than one slice cut off in a later slice: the slices before it are settled
// by their own done records, the open intents by recovery, each by what is on disk, and the photos
// after it were never journalled nor touched. How many photos a later slice takes follows the pace
// of the one before, so the open slice is found in the journal, not assumed.
TEST_F(KillTest, RecoverySettlesTheOpenSliceOfALongTrashBatch) {
    using enum RecoveryCode;
    constexpr std::size_t count = 100;  // more than the first two slices can hold
    constexpr std::size_t first = first_slice_files;
    struct LongCase {
        const char* name;
        FileOpStage stage;
        std::size_t nth;
        std::size_t trashed;  // the photos that had gone to the trash when the batch was killed
    };
    const LongCase cases[] = {
        {"killed after the second slice's intents", FileOpStage::after_recycle_intents, 2, first},
        {"killed after the second photo past the first slice", FileOpStage::after_trash, first + 2, first + 2},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove_all(dir_.path());
        SetUp();
        vt_photo_core::testing::ScopedEnvironment data_home("XDG_DATA_HOME", (dir_ / "data").string());
        std::vector<fs::path> photos;
        for (std::size_t i = 0; i < count; ++i) {
            photos.push_back(root_ / fmt::format("p{:03}.jpg", i));
            write_file(photos.back(), std::to_string(i));
        }
        kill_during(c.stage, static_cast<int>(c.nth), false, [&](Session& session) { (void)recycle(session, photos); });
        ASSERT_FALSE(HasFatalFailure());

        Result<Session> session = make_error("not open");
        const std::vector<RecoveryNote> notes = reopen_and_recover(session);
        ASSERT_TRUE(session);
        const auto& [op, intents] = *session->intents().begin();
        // The open slice: the last intents journalled, after every photo of the first slice.
        const std::size_t open = notes.size();
        ASSERT_GE(open, 1u);
        ASSERT_LE(open, SliceClock::most_files);
        ASSERT_GE(intents.size(), first + open);
        const std::size_t settled = intents.size() - open;
        ASSERT_LE(settled, c.trashed);
        const std::size_t sent_of_open = c.trashed - settled;
        ASSERT_LE(sent_of_open, open);
        if (c.stage == FileOpStage::after_recycle_intents) {
            EXPECT_EQ(settled, first);
        }
        if (c.stage == FileOpStage::after_trash) {
            EXPECT_GE(sent_of_open, 1u);
        }
        // The open slice's intents, in order, each settled by where its photo is.
        std::vector<RecoveryCode> expected(open, not_started);
        std::fill_n(expected.begin(), sent_of_open, probably_in_bin);
        EXPECT_EQ(codes_of(notes), expected);
        for (std::size_t i = 0; i < open; ++i) {
            EXPECT_EQ(notes[i].intent.src, photos[settled + i]);
            EXPECT_EQ(notes[i].intent.kind, IntentKind::recycle);
        }
        EXPECT_TRUE(open_intents(*session).empty());
        // Every photo is in exactly one place, with its bytes.
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const std::string name = photos[i].filename().string();
            EXPECT_EQ(place_of(name), i < c.trashed ? "t" : "s") << name;
            EXPECT_EQ(read_file(i < c.trashed ? dir_ / "data" / "Trash" / "files" / name : photos[i]),
                      std::to_string(i));
        }
        // The slices before the open one were settled by the batch itself, all sent; nothing after
        // the open one was journalled.
        const std::vector<DoneEntry>& dones = session->dones().at(op);
        ASSERT_EQ(dones.size(), intents.size());
        for (std::size_t i = 0; i < settled; ++i) EXPECT_EQ(dones[i].outcome, Outcome{Outcome::Recycled{}}) << i;
    }
}

TEST_F(KillTest, FileAtNeitherPlaceIsLost) {
    vt_photo_core::testing::ScopedEnvironment data_home("XDG_DATA_HOME", (dir_ / "data").string());
    kill_during(FileOpStage::after_move, 1, false,
                [&](Session& session) { (void)move_to_rejected(session, {root_ / "a.jpg"}); });
    ASSERT_FALSE(HasFatalFailure());
    fs::remove(root_ / "_Rejected" / "a.jpg");  // someone took it away meanwhile
    Result<Session> session = open();
    ASSERT_TRUE(session);
    Result<std::vector<RecoveryNote>> notes = recover_interrupted(*session);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ((*notes)[0].code, RecoveryCode::lost);
    EXPECT_EQ(recovery_code_name((*notes)[0].code), "Lost");
    EXPECT_EQ(*session->dones().rbegin()->second.back().outcome.failed_error(),
              "прервано, файл не найден ни на исходном пути, ни в цели");
}

}  // namespace
}  // namespace vt_photo_core::fileops
