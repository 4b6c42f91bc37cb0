/*
 * Exercises moving photos into `_Rejected`, restoring them, undoing decisions and sending files to
 * the Trash, using real files in a temporary folder and a real session journal. `Shoot` sets up
 * that ground, and its `reopen` makes a test read the journal back from disk instead of trusting
 * memory. The usual pattern is to read `seq()`, `next_op()` or `cursor()` first, run an operation,
 * then compare the counters, the journal entries and the bytes on disk, so a refusal is shown to
 * have left no trace. The Trash tests run either against the real system trash, redirected by an
 * environment variable, or against `ScriptedSystem`, which replays chosen disk states and errors.
 * User messages are compared word for word in many places, so rewording one breaks the tests here.
 */
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/copy.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using vt_photo_core::testing::read_file;
using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

// A shoot with a session opened on it, sessions and the Trash kept inside the temporary folder.
class Shoot {
public:
    // The folder has to exist before `fs::canonical`, which fails on a missing path. The canonical
    // form matters because expected paths and messages are built from `root()` and compared as
    // exact text, so a symbolic link in the temporary path would otherwise cause mismatches.
    Shoot() : data_home_("XDG_DATA_HOME", (dir_ / "data").string()) {
        fs::create_directories(dir_ / "shoot");
        root_ = fs::canonical(dir_ / "shoot");
        reopen();
    }
    const fs::path& root() const { return root_; }
    const fs::path& dir() const { return dir_.path(); }
    Session& session() { return *session_; }
    void close() { session_.reset(); }
    // The old session is dropped before the new one opens on the same folder, so what a test sees
    // afterwards comes from the stored records. Failure throws because gtest's fatal assertions
    // cannot be used in the constructor, which calls this, or in helpers that return a value.
    void reopen() {
        session_.reset();
        Result<Session> opened = Session::open_in(root_, dir_ / "sessions");
        if (!opened) throw std::runtime_error(opened.error().message());
        session_.emplace(std::move(*opened));
    }
    // Empty `bytes` does not make an empty file: the relative path becomes the content, which
    // gives each photo distinct bytes.
    fs::path photo(const std::string& rel, const std::string& bytes = "photo") {
        write_file(root_ / rel, bytes.empty() ? rel : bytes);
        return root_ / rel;
    }
    FileKey key(const fs::path& path) {
        Result<FileKey> key = FileKey::of(root_, path);
        if (!key) throw std::runtime_error(key.error().message());
        return *key;
    }
    // A keep for `kept`, then a reject for `rejected`, whose file is moved into `_Rejected`.
    void keep_then_reject(const fs::path& kept, const fs::path& rejected) {
        // The order counts: the keep is journalled first, so the first undo meets the reject and
        // the second one the keep. The short-circuit stops at the first decision that fails.
        if (!session().set_verdict(key(kept), Verdict::keep) ||
            !session().set_verdict(key(rejected), Verdict::reject)) {
            throw std::runtime_error("decision not journalled");
        }
        Result<std::vector<FileOpResult>> moved = move_to_rejected(session(), {rejected});
        // The outer result only says that the call ran; whether this photo moved is in its own
        // outcome, so both are checked.
        if (!moved || moved->front().outcome.moved_dst() == nullptr) throw std::runtime_error("not moved");
    }

private:
    // Declared first because the members below are built from it. Destruction runs in reverse, so
    // the session closes and the environment override ends while the folder object is still alive.
    TempDir dir_;
    vt_photo_core::testing::ScopedEnvironment data_home_;
    fs::path root_;
    std::optional<Session> session_;
};

// Null when the outcome is not a failure, so tests use it both as a yes/no check and to reach the
// message.
const std::string* failed(const FileOpResult& result) { return result.outcome.failed_error(); }

TEST(Fileops, MoveToRejectedJournalsEachFile) {
    Shoot shoot;
    const fs::path a = shoot.photo("sub/a.jpg");
    // Reading the next number before the call tells the test which operation the move will be
    // journalled under, and so where to look in `intents()` and `dones()`.
    const std::uint64_t op = shoot.session().next_op();
    Result<std::vector<FileOpResult>> moved = move_to_rejected(shoot.session(), {a});
    ASSERT_TRUE(moved) << moved.error().message();
    const fs::path target = shoot.root() / "_Rejected" / "sub" / "a.jpg";
    ASSERT_EQ(moved->size(), 1u);
    EXPECT_EQ((*moved)[0], (FileOpResult{a, Outcome::moved(target.string())}));
    EXPECT_EQ(read_file(target), "photo");
    EXPECT_FALSE(fs::exists(a));
    // The intent holds the planned source and target, the done record the same source with what
    // really happened. The source path is what ties the two together within an operation.
    EXPECT_EQ(shoot.session().intents().at(op),
              (std::vector<IntentEntry>{{IntentKind::to_rejected, a.string(), target.string()}}));
    EXPECT_EQ(shoot.session().dones().at(op), (std::vector<DoneEntry>{{a.string(), Outcome::moved(target.string())}}));
    EXPECT_EQ(rejected_view(shoot.session()), (std::vector<RejectedMove>{{a, target}}));

    // The records survive a reopening.
    shoot.reopen();
    EXPECT_EQ(rejected_view(shoot.session()), (std::vector<RejectedMove>{{a, target}}));
}

TEST(Fileops, MoveToRejectedRefusals) {
    Shoot shoot;
    const fs::path taken = shoot.photo("taken.jpg", "mine");
    write_file(shoot.root() / "_Rejected" / "taken.jpg", "other");
    // The folder is spelled in another case on purpose: `_REJECTED` must be recognised as the
    // reject folder even where the file system treats it as a different one.
    const fs::path already = shoot.photo("_REJECTED/b.jpg");
    const fs::path outside = shoot.dir() / "outside.jpg";
    write_file(outside, "outside");
    // By its leading components this path lies under the root, but `..` leads to the existing
    // `outside.jpg` beside it. A plain prefix comparison would accept it.
    const fs::path climbing = shoot.root() / ".." / "outside.jpg";
    const fs::path not_utf8 = shoot.photo("\xC0\xE4.jpg", "cp1251");  // a name the journal cannot keep exactly

    // `seq` shows whether a record was written, `op` whether an operation number was used. They
    // part here: the empty call and the fully refused call each use one number, giving `op + 2`,
    // while `seq` stays put.
    const std::uint64_t seq = shoot.session().seq();
    const std::uint64_t op = shoot.session().next_op();
    Result<std::vector<FileOpResult>> none = move_to_rejected(shoot.session(), {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    Result<std::vector<FileOpResult>> refused =
        move_to_rejected(shoot.session(), {already, outside, climbing, not_utf8});
    ASSERT_TRUE(refused);
    // Results follow the order of the input here, so the index picks the matching refusal.
    EXPECT_EQ(*failed((*refused)[0]), "кадр уже в _Rejected");
    EXPECT_EQ(*failed((*refused)[1]), "кадр " + outside.string() + " лежит вне съёмки " + shoot.root().string());
    EXPECT_EQ(*failed((*refused)[2]), "кадр " + climbing.string() + " лежит вне съёмки " + shoot.root().string());
    ASSERT_NE(failed((*refused)[3]), nullptr);
    EXPECT_EQ(*failed((*refused)[3]),
              "путь кадра " + path_text(not_utf8) + " не в UTF-8 - журнал не запомнит его точно, не перемещаю");
    EXPECT_EQ(read_file(not_utf8), "cp1251");
    EXPECT_EQ(shoot.session().seq(), seq);         // nothing journalled
    EXPECT_EQ(shoot.session().next_op(), op + 2);  // yet both numbers used up
    EXPECT_EQ(read_file(outside), "outside");

    // Unlike the refusals above, a taken target comes to light only after the intent is written,
    // so the failure is closed with a done record. That failed done does not count as a move,
    // which is why the view stays empty.
    Result<std::vector<FileOpResult>> onto = move_to_rejected(shoot.session(), {taken});
    ASSERT_TRUE(onto);
    EXPECT_EQ(*failed((*onto)[0]),
              "цель уже существует: " + (shoot.root() / "_Rejected" / "taken.jpg").string() + " - не перезаписываем");
    EXPECT_EQ(shoot.session().seq(), seq + 2);  // intent and done
    EXPECT_EQ(read_file(taken), "mine");
    EXPECT_EQ(read_file(shoot.root() / "_Rejected" / "taken.jpg"), "other");
    EXPECT_TRUE(rejected_view(shoot.session()).empty());
}

TEST(Fileops, RestoreResetsOnlyRejectVerdicts) {
    Shoot shoot;
    const fs::path a = shoot.photo("a.jpg", "a");
    const fs::path b = shoot.photo("b.jpg", "b");
    ASSERT_TRUE(shoot.session().set_decision(shoot.key(a), Decision{Verdict::reject, 3, 2, Actor::human}));
    // A photo can be moved to `_Rejected` while its verdict is keep; this is the case that shows
    // restoring must not clear every verdict.
    ASSERT_TRUE(shoot.session().set_decision(shoot.key(b), Decision{Verdict::keep, 0, std::nullopt, Actor::human}));
    ASSERT_TRUE(move_to_rejected(shoot.session(), {a, b}));
    std::vector<RejectedMove> view = rejected_view(shoot.session());
    ASSERT_EQ(view.size(), 2u);

    Result<std::vector<FileOpResult>> back = restore_rejected(shoot.session(), view);
    ASSERT_TRUE(back) << back.error().message();
    for (const FileOpResult& result : *back) EXPECT_NE(result.outcome.moved_dst(), nullptr);
    EXPECT_EQ(read_file(a), "a");
    EXPECT_EQ(read_file(b), "b");
    // Only the verdict goes: {reject, 3, 2, human} becomes {none, 3, 2, human}. The kept photo's
    // verdict on the next line is untouched although its file made the same trip.
    EXPECT_EQ(shoot.session().decision_of(shoot.key(a)), (Decision{std::nullopt, 3, 2, Actor::human}));
    EXPECT_EQ(shoot.session().decision_of(shoot.key(b))->verdict, Verdict::keep);
    EXPECT_TRUE(rejected_view(shoot.session()).empty());

    // In again: listed once, at its latest place.
    ASSERT_TRUE(move_to_rejected(shoot.session(), {a}));
    // The journal now holds two moves of `a` into `_Rejected` with a restore between them, yet the
    // view has one entry per origin.
    EXPECT_EQ(rejected_view(shoot.session()), (std::vector<RejectedMove>{{a, shoot.root() / "_Rejected" / "a.jpg"}}));
}

TEST(Fileops, UndoPutsARejectedPhotoBackFirst) {
    Shoot shoot;
    const fs::path a = shoot.photo("sub/a.jpg", "a");
    const fs::path b = shoot.photo("b.jpg", "b");
    shoot.keep_then_reject(b, a);

    // The original place is taken: the decision and the cursor stay.
    write_file(a, "impostor");
    // Undo moves the file first and steps the cursor back only if that works. With `a` occupied
    // the whole step fails, so the user can clear the place and repeat the same undo, as the test
    // does next.
    const std::uint64_t cursor = shoot.session().cursor();
    Result<std::optional<UndoneStep>> refused = undo(shoot.session());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "кадр не удалось вернуть на место, решение не отменено: цель уже существует: " + a.string() +
                  " - не перезаписываем");
    EXPECT_EQ(shoot.session().cursor(), cursor);
    EXPECT_EQ(read_file(a), "impostor");

    fs::remove(a);
    Result<std::optional<UndoneStep>> undone = undo(shoot.session());
    ASSERT_TRUE(undone) << undone.error().message();
    EXPECT_EQ((*undone)->photo, a);
    EXPECT_EQ(read_file(a), "a");
    // One undo is one step even though it also moved a file: with two decisions made, the cursor
    // goes from 2 to 1.
    EXPECT_EQ(shoot.session().cursor(), cursor - 1);
    EXPECT_TRUE(rejected_view(shoot.session()).empty());

    // A decision whose photo never moved: one undo record only.
    const std::uint64_t seq = shoot.session().seq();
    undone = undo(shoot.session());
    ASSERT_TRUE(undone);
    EXPECT_EQ((*undone)->photo, b);
    EXPECT_EQ(shoot.session().seq(), seq + 1);
    // With no decision left, undo succeeds with an empty optional instead of an error, and writes
    // no record.
    undone = undo(shoot.session());
    ASSERT_TRUE(undone);
    EXPECT_FALSE(*undone);
    EXPECT_EQ(shoot.session().seq(), seq + 1);
}

TEST(Fileops, CraftedJournalMovesNothingOutsideTheShoot) {
    Shoot shoot;
    const fs::path outside = shoot.dir() / "outside";
    write_file(outside / "victim.jpg", "victim");
    const fs::path in_rejected = shoot.photo("_Rejected/x.jpg", "x");
    const fs::path loose = shoot.photo("loose.jpg", "loose");

    // Records as a tampered journal would hold them.
    auto record_move = [&](std::uint64_t op, IntentKind kind, const fs::path& src, const fs::path& dst) {
        // Only the journal is written; no file is touched, so the disk disagrees with the records
        // as each case needs. A failed ASSERT in here leaves the lambda, not the test.
        ASSERT_TRUE(log_intent(shoot.session(), op, kind, src, dst));
        ASSERT_TRUE(log_done(shoot.session(), op, src, Outcome::moved(dst.string())));
    };
    // Each record has its own operation number and its own origin, because the view lists one
    // entry per origin. Three of them may therefore name the same `x.jpg` as their current place
    // and still show up separately.
    record_move(90, IntentKind::to_rejected, outside / "x.jpg", in_rejected);  // origin outside
    // The origin is inside the shoot but in a result folder, which is no place a photo could have
    // been rejected from, so it is refused as well.
    record_move(91, IntentKind::to_rejected, shoot.root() / "_Selected" / "y.jpg", in_rejected);
    record_move(92, IntentKind::to_rejected, shoot.root() / "z.jpg", outside / "victim.jpg");  // current outside
    record_move(93, IntentKind::to_rejected, shoot.root() / "w.jpg", loose);  // current not in _Rejected
    record_move(94, IntentKind::to_rejected, shoot.root() / ".." / "outside" / "v.jpg", in_rejected);
    record_move(96, IntentKind::to_rejected, shoot.root() / "u.jpg", shoot.root() / "_Rejected");  // the folder itself
    shoot.reopen();
    // The view reports what the journal claims without filtering it. All six entries reach
    // `restore_rejected`, so the refusals below are its own work.
    ASSERT_EQ(rejected_view(shoot.session()).size(), 6u);

    const std::uint64_t seq = shoot.session().seq();
    Result<std::vector<FileOpResult>> back = restore_rejected(shoot.session(), rejected_view(shoot.session()));
    ASSERT_TRUE(back);
    for (const FileOpResult& result : *back) EXPECT_NE(failed(result), nullptr) << result.path;
    // Each refusal is decided before an intent is written, so bad records do not breed new ones.
    EXPECT_EQ(shoot.session().seq(), seq);
    EXPECT_EQ(read_file(outside / "victim.jpg"), "victim");
    EXPECT_EQ(read_file(in_rejected), "x");
    EXPECT_EQ(read_file(loose), "loose");
    EXPECT_FALSE(fs::exists(outside / "x.jpg"));
    EXPECT_FALSE(fs::exists(shoot.root() / "z.jpg"));
    EXPECT_FALSE(fs::exists(shoot.root() / "u.jpg"));

    // A decision whose key climbs out of the shoot: undo refuses and moves nothing.
    FileKey climbing{"../outside/victim.jpg", 6, 0, 0};
    ASSERT_TRUE(shoot.session().set_verdict(climbing, Verdict::reject));
    record_move(95, IntentKind::to_rejected, outside / "victim.jpg", in_rejected);
    Result<std::optional<UndoneStep>> undone = undo(shoot.session());
    EXPECT_FALSE(undone);
    EXPECT_EQ(read_file(in_rejected), "x");
    EXPECT_EQ(read_file(outside / "victim.jpg"), "victim");
}

TEST(Fileops, LinkedFoldersNeverLetAPhotoOut) {
    struct Case {
        const char* name;
        const char* link;   // the folder of the shoot replaced by a link to `outside`
        const char* photo;  // the photo that is moved
    };
    const Case cases[] = {
        {"_Rejected is a link", "_Rejected", "a.jpg"},
        {"a folder inside _Rejected is a link", "_Rejected/sub", "sub/a.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shoot shoot;
        const fs::path outside = shoot.dir() / "outside";
        fs::create_directories(outside);
        const fs::path photo = shoot.photo(c.photo, "a");
        // For `_Rejected/sub` a real `_Rejected` must exist to hold the link; for `_Rejected` the
        // parent is the root, which is already there. Creating only the parent leaves the name
        // itself free for the link.
        fs::create_directories((shoot.root() / c.link).parent_path());
        fs::create_directory_symlink(outside, shoot.root() / c.link);
        const std::uint64_t seq = shoot.session().seq();

        Result<std::vector<FileOpResult>> moved = move_to_rejected(shoot.session(), {photo});
        ASSERT_TRUE(moved);
        ASSERT_NE(failed(moved->front()), nullptr);
        // The text is searched for as a fragment because the message also carries other details.
        // Matching it proves that the link was the reason and not some other failure.
        EXPECT_NE(failed(moved->front())->find("не папка, а ссылка или файл"), std::string::npos)
            << *failed(moved->front());
        // The folder check comes before the journal, so unlike a taken target this refusal leaves
        // no intent and done pair.
        EXPECT_EQ(shoot.session().seq(), seq);
        EXPECT_EQ(read_file(photo), "a");
        EXPECT_TRUE(fs::is_empty(outside));
    }

    // Copies: `_Selected` as a link is refused as a folder that cannot be made.
    Shoot shoot;
    const fs::path outside = shoot.dir() / "outside";
    fs::create_directories(outside);
    const fs::path photo = shoot.photo("a.jpg", "a");
    fs::create_directory_symlink(outside, selected_dir(shoot.root()));
    Result<std::vector<CopyItem>> copied = copy_unique_keep_mtime(selected_dir(shoot.root()), {photo});
    // Here the call as a whole fails, whereas `move_to_rejected` succeeds and reports the failure
    // on the photo: without the folder no copy could be made at all.
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.error().message().find("не папка, а ссылка или файл"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside));

    // A photo already in `_Rejected` whose folder on the way back became a link stays where it is.
    const fs::path b = shoot.photo("sub/b.jpg", "b");
    ASSERT_TRUE(shoot.session().set_verdict(shoot.key(b), Verdict::reject));
    ASSERT_TRUE(move_to_rejected(shoot.session(), {b}));
    // `fs::remove` deletes a directory only when it is empty, so this works because the move has
    // just taken `b.jpg`, its sole file. The freed name then becomes a link, and restoring would
    // follow it out of the shoot.
    fs::remove(shoot.root() / "sub");
    fs::create_directory_symlink(outside, shoot.root() / "sub");
    Result<std::vector<FileOpResult>> back = restore_rejected(shoot.session(), rejected_view(shoot.session()));
    ASSERT_TRUE(back);
    EXPECT_NE(failed(back->front()), nullptr);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(shoot.root() / "_Rejected" / "sub" / "b.jpg"), "b");
}

// A path match is not enough to move a file back: it must still be the photo that was moved. "a
// stranger" differs in size (10 bytes against 5); "PHOTO" has the same 5 bytes of length but other
// content and a time 60 seconds later. A changed time alone is accepted, since "photo" with the
// same 60-second shift goes back.
TEST(Fileops, RestoreLeavesAStrangerWhereItIs) {
    struct Case {
        const char* name;
        const char* bytes;      // what lies at _Rejected/p3.jpg when the photo is moved back
        long long mtime_shift;  // seconds added to the photo's modification time
        bool moved_back;
    };
    const Case cases[] = {
        {"another size", "a stranger", 0, false},
        {"same size, other content, other time", "PHOTO", 60, false},
        {"the photo, touched", "photo", 60, true},
        {"the photo as it was", "photo", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shoot shoot;
        const fs::path p3 = shoot.photo("p3.jpg", "photo");
        ASSERT_TRUE(shoot.session().set_verdict(shoot.key(p3), Verdict::reject));
        ASSERT_TRUE(move_to_rejected(shoot.session(), {p3}));
        const fs::path in_rejected = shoot.root() / "_Rejected" / "p3.jpg";
        // Taken before the file is replaced, because writing a new one stamps it with the current
        // time. Setting it explicitly makes the shift in the table the only time difference.
        const auto mtime = fs::last_write_time(in_rejected);
        fs::remove(in_rejected);
        write_file(in_rejected, c.bytes);
        fs::last_write_time(in_rejected, mtime + std::chrono::seconds(c.mtime_shift));
        const std::uint64_t seq = shoot.session().seq();

        Result<std::vector<FileOpResult>> back = restore_rejected(shoot.session(), rejected_view(shoot.session()));
        ASSERT_TRUE(back);
        if (c.moved_back) {
            EXPECT_EQ(failed(back->front()), nullptr);
            EXPECT_EQ(read_file(p3), c.bytes);
            continue;
        }
        ASSERT_NE(failed(back->front()), nullptr);
        EXPECT_EQ(*failed(back->front()),
                  "в " + in_rejected.string() + " лежит другой файл, не тот, что был туда перемещён - не возвращаю");
        // The identity check also runs ahead of the intent, so the stranger neither moves nor
        // appears in the journal.
        EXPECT_EQ(shoot.session().seq(), seq);  // nothing journalled
        EXPECT_FALSE(fs::exists(p3));
        EXPECT_EQ(read_file(in_rejected), c.bytes);
    }
}

// What lies in `_Rejected` with no move on record to account for it: plain files only, reached
// without passing a link, in a result folder of any case; a photo moved back and replaced there by
// hand counts as the hand's.
TEST(Fileops, UnrecordedFilesAreThoseNoMoveOnRecordLeftThere) {
    Shoot shoot;
    const fs::path root = shoot.root();
    const fs::path kept = shoot.photo("a.jpg");
    const fs::path back = shoot.photo("x.jpg");
    ASSERT_TRUE(move_to_rejected(shoot.session(), {kept, back}));
    // After this `x.jpg` has a recorded move in and a recorded move out, so the record no longer
    // explains a file at that place. The one written there next must be listed, although its
    // origin in the shoot is occupied by the restored photo.
    ASSERT_TRUE(restore_rejected(shoot.session(), {{back, root / "_Rejected/x.jpg"}}));
    write_file(root / "_Rejected/x.jpg", "put back by hand");
    write_file(root / "_Rejected/sub/h.jpg", "by hand");
    write_file(root / "_rejected/y.jpg", "another case");
    write_file(root / "_Rejected2/z.jpg", "not a result folder");
    write_file(root / "outside/o.jpg", "reached through links");
    fs::create_symlink(root / "outside/o.jpg", root / "_Rejected/link.jpg");
    fs::create_directory_symlink(root / "outside", root / "_Rejected/linked");
    // A FIFO has a photo's name but is not a regular file. It must be passed over, also because
    // opening one for reading can block until a writer appears.
    ASSERT_EQ(::mkfifo((root / "_Rejected/fifo.jpg").c_str(), 0600), 0);
    // The byte 0xFF cannot occur in UTF-8. Moves refuse such names because the journal cannot hold
    // them exactly, so this one is left out of the list.
    write_file(root / "_Rejected/\xff.jpg", "a name no move of ours makes");

    // The origin is worked out by dropping the result folder: `_Rejected/sub/h.jpg` gives
    // `sub/h.jpg`, and `_rejected/y.jpg` gives `y.jpg`. `a.jpg` is missing because its move is
    // still in force. The vectors are compared in order, so the order of the listing is part of
    // the contract.
    const std::vector<RejectedMove> expected = {
        {root / "sub/h.jpg", root / "_Rejected/sub/h.jpg"},
        {root / "x.jpg", root / "_Rejected/x.jpg"},
        {root / "y.jpg", root / "_rejected/y.jpg"},
    };
    EXPECT_EQ(unrecorded_rejected(shoot.session()), expected);
    // Listing moves nothing.
    EXPECT_EQ(read_file(root / "_Rejected/a.jpg"), "photo");
    EXPECT_EQ(read_file(root / "x.jpg"), "photo");

    // A link at `_Rejected` itself is not walked.
    Shoot linked;
    write_file(linked.root() / "elsewhere/e.jpg", "e");
    fs::create_directory_symlink(linked.root() / "elsewhere", linked.root() / "_Rejected");
    // Empty although `elsewhere/e.jpg` is a plain file inside the shoot: the starting folder is
    // held to the same rule on links as those below it.
    EXPECT_TRUE(unrecorded_rejected(linked.session()).empty());
}

TEST(Fileops, UndoGoesOnPastAPhotoRenamedInRejected) {
    Shoot shoot;
    const fs::path a = shoot.photo("a.jpg", "a");
    const fs::path b = shoot.photo("b.jpg", "b");
    shoot.keep_then_reject(b, a);
    // Done behind the session's back, so the journal still names `_Rejected/a.jpg`, where nothing
    // lies any more.
    fs::rename(shoot.root() / "_Rejected" / "a.jpg", shoot.root() / "_Rejected" / "a (renamed).jpg");

    // The reject is undone alone, with only its undo record and a note for the user; the earlier
    // decision is reachable next.
    const std::uint64_t seq = shoot.session().seq();
    // A missing file is treated differently from an occupied original place. Waiting could not
    // help here, and failing would block every earlier decision, so undo succeeds and explains
    // itself in `not_moved_back`.
    Result<std::optional<UndoneStep>> undone = undo(shoot.session());
    ASSERT_TRUE(undone) << undone.error().message();
    ASSERT_TRUE(*undone);
    EXPECT_EQ((*undone)->photo, a);
    ASSERT_TRUE((*undone)->not_moved_back);
    EXPECT_EQ(*(*undone)->not_moved_back, "файла " + (shoot.root() / "_Rejected" / "a.jpg").string() +
                                              " нет на месте в _Rejected - вернуть нечего");
    EXPECT_EQ(shoot.session().seq(), seq + 1);
    // Two decisions less one undone: the cursor moved although the file did not.
    EXPECT_EQ(shoot.session().cursor(), 1u);

    undone = undo(shoot.session());
    ASSERT_TRUE(undone) << undone.error().message();
    EXPECT_EQ((*undone)->photo, b);
    EXPECT_FALSE((*undone)->not_moved_back);
    EXPECT_EQ(read_file(shoot.root() / "_Rejected" / "a (renamed).jpg"), "a");
}

// A fake trash: each path's report and what the disk shows before and after.
class ScriptedSystem : public TrashSystem {
public:
    struct Script {
        std::optional<bool> before, after;  // none: unknown
        const char* failure = nullptr;      // null: the trash step succeeds
    };
    // Keyed by the path's text. Asking about a path with no script makes `at` throw, so an
    // unexpected query shows up at once.
    std::map<std::string, Script> scripts;
    // One switch for the whole fake: the first send turns the answers for every path from `before`
    // to `after`, so with several photos the states are not tracked separately.
    bool sent = false;

    // The same facts whatever the path. A test that needs this query to fail overrides it.
    Result<VolumeFacts> volume_of(const fs::path&) override { return VolumeFacts{"/", 1, false, true}; }
    Result<bool> entry_exists(const fs::path& path) override {
        const Script& script = scripts.at(path.string());
        const std::optional<bool> state = sent ? script.after : script.before;
        // An error is not the same as `false`: it means the state could not be learned, and the
        // verdicts treat unknown and gone differently.
        if (!state) return make_error("Permission denied");
        return *state;
    }
    Result<void> send_to_trash(const fs::path& path) override {
        // Set before the failure is looked up, so a send that reports an error still switches to
        // the `after` state. The "failed but gone" case depends on it.
        sent = true;
        const Script& script = scripts.at(path.string());
        if (script.failure != nullptr) return Error(script.failure);
        return {};
    }
};

// The verdict weighs the reported result against what the disk shows. An error with the file there
// before and gone after means `Destroyed`: it left the disk without reaching the Trash. If the
// state before is unknown, that cannot be claimed and the error stands. A reported success is
// doubted only when the file is seen to remain; if the state after is unknown, it counts as
// recycled.
TEST(FileopsRecycle, VerdictTable) {
    struct Case {
        const char* name;
        ScriptedSystem::Script script;
        Outcome expected;
    };
    const Case cases[] = {
        {"sent and gone", {true, false, nullptr}, Outcome::Recycled{}},
        {"sent but still there",
         {true, true, nullptr},
         Outcome::failed("файл отправлен в Корзину, но остался на диске")},
        {"failed and still there", {true, true, "boom"}, Outcome::failed("boom")},
        {"failed but gone", {true, false, "boom"}, Outcome::Destroyed{}},
        {"gone before", {false, false, "No such file"}, Outcome::failed("No such file")},
        {"unknown after", {true, std::nullopt, nullptr}, Outcome::Recycled{}},
        {"unknown before", {std::nullopt, false, "boom"}, Outcome::failed("boom")},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, because `sent` stays set after the first send and would hide
        // the next `before` state.
        ScriptedSystem system;
        system.scripts["/s/a.jpg"] = c.script;
        std::vector<FileOpResult> results = recycle_batch({"/s/a.jpg"}, system);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, c.expected) << c.name;
    }
    // Judging one photo after the batch: the probe now reads the "after" state.
    ScriptedSystem system;
    // No send happens in these calls, so the switch is set by hand.
    system.sent = true;
    system.scripts["/s/a.jpg"] = {true, true, nullptr};
    EXPECT_EQ(recycle_item_verdict("/s/a.jpg", Existence::exists, Outcome::Destroyed{}, system).outcome,
              Outcome::failed("файл не попал в Корзину, он остался на месте"));
    // No outcome at all means that the result of the send was lost. The disk then decides: a file
    // still there is a failure, a vanished one is `Destroyed`, since nothing vouches for its being
    // in the Trash.
    EXPECT_EQ(recycle_item_verdict("/s/a.jpg", Existence::exists, std::nullopt, system).outcome,
              Outcome::failed("не получили результат отправки в Корзину"));
    system.scripts["/s/a.jpg"] = {true, false, nullptr};
    EXPECT_EQ(recycle_item_verdict("/s/a.jpg", Existence::exists, std::nullopt, system).outcome, Outcome::Destroyed{});
}

TEST(FileopsRecycle, JournalledBatchIntoTheTrash) {
    Shoot shoot;
    const fs::path a = shoot.photo("a.jpg", "a");
    const fs::path gone = shoot.root() / "gone.jpg";
    const fs::path outside = shoot.dir() / "outside.jpg";
    write_file(outside, "outside");

    // Only outside paths: their failures, nothing journalled, no operation number taken.
    const std::uint64_t seq = shoot.session().seq();
    const std::uint64_t op = shoot.session().next_op();
    // The root itself is refused like a path outside it, so the shoot cannot be thrown away whole.
    // In contrast to `move_to_rejected`, a batch with nothing eligible does not use up a number.
    Result<std::vector<FileOpResult>> only_outside = recycle(shoot.session(), {outside, shoot.root()});
    ASSERT_TRUE(only_outside);
    ASSERT_EQ(only_outside->size(), 2u);
    EXPECT_EQ(*failed((*only_outside)[0]),
              "кадр лежит вне съёмки " + shoot.root().string() + " - в Корзину не отправляю");
    EXPECT_EQ(shoot.session().seq(), seq);
    EXPECT_EQ(shoot.session().next_op(), op);

    // The number read above is still the next one, so `op` finds this batch in the journal.
    Result<std::vector<FileOpResult>> sent = recycle(shoot.session(), {a, outside, gone});
    ASSERT_TRUE(sent) << sent.error().message();
    ASSERT_EQ(sent->size(), 3u);
    EXPECT_EQ((*sent)[0].path, outside);  // outside failures first, then what is not a file
    EXPECT_EQ((*sent)[1].path, gone);
    ASSERT_NE(failed((*sent)[1]), nullptr);
    // `rfind` with position 0 can match only at the start, so this is a prefix test that leaves
    // the rest of the system's message open.
    EXPECT_EQ(failed((*sent)[1])->rfind(gone.string() + ": No such file", 0), 0u) << *failed((*sent)[1]);
    EXPECT_EQ((*sent)[2], (FileOpResult{a, Outcome::Recycled{}}));
    // The Trash is found here because `Shoot` points `XDG_DATA_HOME` at its `data` folder, which
    // keeps the test out of the user's real one.
    EXPECT_EQ(read_file(shoot.dir() / "data" / "Trash" / "files" / "a.jpg"), "a");
    // A name that was never a file is not journalled.
    EXPECT_EQ(shoot.session().intents().at(op).size(), 1u);
    EXPECT_EQ(shoot.session().dones().at(op).size(), 1u);
    EXPECT_TRUE(open_intents(shoot.session()).empty());
}

TEST(FileopsRecycle, NamesThatAreNotUtf8AreRefusedUnjournalled) {
    Shoot shoot;
    // Neither 0xFF nor 0xFE can occur in UTF-8, so the journal could not store either name
    // exactly.
    const fs::path ff = shoot.photo("a\xff.jpg", "ff"), fe = shoot.photo("a\xfe.jpg", "fe");
    const fs::path b = shoot.photo("b.jpg", "b");
    const std::uint64_t op = shoot.session().next_op();
    Result<std::vector<FileOpResult>> sent = recycle(shoot.session(), {ff, b, fe});
    ASSERT_TRUE(sent) << sent.error().message();
    ASSERT_EQ(sent->size(), 3u);
    // Refusals come first in their input order, then what was sent: {ff, b, fe} is answered as ff,
    // fe, b. Callers have to match results by `path`, not by index.
    for (const auto& [index, path] : {std::pair{0, ff}, std::pair{1, fe}}) {
        EXPECT_EQ((*sent)[index].path, path);
        ASSERT_NE(failed((*sent)[index]), nullptr);
        EXPECT_EQ(*failed((*sent)[index]), "путь кадра " + path_text(path) +
                                               " не в UTF-8 - журнал не запомнит его точно, в Корзину не отправляю");
    }
    EXPECT_EQ((*sent)[2], (FileOpResult{b, Outcome::Recycled{}}));
    EXPECT_EQ(read_file(ff), "ff");
    EXPECT_EQ(read_file(fe), "fe");
    // Only `b` is journalled. A recycle intent has no target, since the place in the Trash is not
    // known beforehand.
    EXPECT_EQ(shoot.session().intents().at(op),
              (std::vector<IntentEntry>{{IntentKind::recycle, b.string(), std::nullopt}}));
}

TEST(FileopsRecycle, BlockedPreflightJournalsNothing) {
    Shoot shoot;
    const fs::path a = shoot.photo("a.jpg", "a");
    ScriptedSystem system;
    system.scripts[a.string()] = {true, false, nullptr};
    // Only the volume query fails; a send would still succeed. If the batch went ahead regardless,
    // `sent` would show it.
    struct Unknown : ScriptedSystem {
        Result<VolumeFacts> volume_of(const fs::path&) override { return make_error("statvfs"); }
    } blocked;
    blocked.scripts = system.scripts;
    const std::uint64_t seq = shoot.session().seq();
    Result<std::vector<FileOpResult>> sent = recycle(shoot.session(), {a}, blocked);
    // Failing to learn the free space stops the whole call, not one photo, and does so before the
    // first intent. The user gets a general message without the inner error text.
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "не удалось узнать, хватит ли на диске места для Корзины");
    EXPECT_EQ(shoot.session().seq(), seq);
    EXPECT_FALSE(blocked.sent);
}

TEST(FileopsRecycle, LongBatchGoesInSlicesEachJournalledBeforeItsPhotosAreSent) {
    Shoot shoot;
    std::vector<fs::path> photos;
    // The padded names run from `p000.jpg` to `p149.jpg`, and each file holds its own number, so
    // the content found in the Trash tells which photo it was.
    for (int i = 0; i < 150; ++i) photos.push_back(shoot.photo(fmt::format("p{:03}.jpg", i), std::to_string(i)));

    // The real Trash, watched: when a photo is sent its intent is already journalled (an append is
    // flushed before it shows in the session), and the batch has not journalled all 150 up front.
    struct Watched : TrashSystem {
        // Both fields have to be set before the batch starts: the checks look up the intents of
        // exactly this operation in this session.
        Session* session = nullptr;
        std::uint64_t op = 0;
        std::vector<std::string> faults;
        // Zero while the operation has no entry yet, which is the normal state before its first
        // intent.
        std::size_t journalled() const {
            const auto found = session->intents().find(op);
            return found == session->intents().end() ? 0 : found->second.size();
        }
        std::size_t done() const {
            const auto found = session->dones().find(op);
            return found == session->dones().end() ? 0 : found->second.size();
        }
        Result<VolumeFacts> volume_of(const fs::path& file) override { return system_trash().volume_of(file); }
        Result<bool> entry_exists(const fs::path& path) override { return system_trash().entry_exists(path); }
        Result<void> send_to_trash(const fs::path& file) override {
            const auto intents = session->intents().find(op);
            // Runs at the moment of each send. Without an intent already on record, a crash just
            // after the send would leave a vanished photo that the journal cannot explain.
            if (intents == session->intents().end() ||
                std::none_of(intents->second.begin(), intents->second.end(),
                             [&](const IntentEntry& intent) { return intent.src == file.string(); })) {
                faults.push_back("sent before its intent: " + file.string());
            } else if (journalled() - done() > 64) {
                faults.push_back(fmt::format("{} intents open at once", journalled() - done()));
            }
            return system_trash().send_to_trash(file);
        }
    } watched;
    watched.session = &shoot.session();
    watched.op = shoot.session().next_op();

    // Between slices the batch holds nothing open: every intent so far has its done record.
    std::vector<std::size_t> done_at_pause;
    const std::uint64_t op = watched.op;
    // The callback runs between slices, when a caller may want to do other work; an intent left
    // open there would look like an interrupted action. Faults are collected as text and compared
    // once at the end, so a failure shows them all.
    Result<std::vector<FileOpResult>> sent = recycle(shoot.session(), photos, watched, [&] {
        if (watched.journalled() != watched.done()) {
            watched.faults.push_back("an intent open at a pause");
        }
        done_at_pause.push_back(watched.done());
    });
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(watched.faults, std::vector<std::string>());
    // With at most 64 open at once, 150 photos need at least three slices, hence at least two
    // pauses.
    ASSERT_GE(done_at_pause.size(), 2u);
    EXPECT_TRUE(std::is_sorted(done_at_pause.begin(), done_at_pause.end()));
    // The last pause comes before the last slice, so some photos are still to be sent then.
    EXPECT_LT(done_at_pause.back(), photos.size());
    ASSERT_EQ(sent->size(), photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i)
        EXPECT_EQ((*sent)[i], (FileOpResult{photos[i], Outcome::Recycled{}}));

    // The next opening reads one operation with every photo sent, nothing left to settle.
    shoot.reopen();
    EXPECT_EQ(shoot.session().intents().at(op).size(), photos.size());
    ASSERT_EQ(shoot.session().dones().at(op).size(), photos.size());
    for (const DoneEntry& done : shoot.session().dones().at(op)) EXPECT_EQ(done.outcome, Outcome{Outcome::Recycled{}});
    EXPECT_TRUE(open_intents(shoot.session()).empty());
    EXPECT_EQ(read_file(shoot.dir() / "data" / "Trash" / "files" / "p149.jpg"), "149");
}

TEST(FileopsRecycle, PhotoSentOnFromRejectedLeavesTheView) {
    Shoot shoot;
    const fs::path a = shoot.photo("a.jpg", "a");
    const fs::path b = shoot.photo("b.jpg", "b");
    shoot.keep_then_reject(b, a);
    // The path given is the one in `_Rejected`, not the origin. The view has to link the two
    // records: where the first move ended, the second began.
    ASSERT_TRUE(recycle(shoot.session(), {shoot.root() / "_Rejected" / "a.jpg"}));
    EXPECT_TRUE(rejected_view(shoot.session()).empty());

    // Undoing the reject no longer tries to move a file that is not there, nor blocks earlier undos.
    Result<std::optional<UndoneStep>> undone = undo(shoot.session());
    ASSERT_TRUE(undone) << undone.error().message();
    undone = undo(shoot.session());
    ASSERT_TRUE(undone) << undone.error().message();
    EXPECT_EQ((*undone)->photo, b);

    // The same for a trash action cut off by a crash and settled by recovery as probably in the trash.
    const fs::path c = shoot.photo("c.jpg", "c");
    ASSERT_TRUE(move_to_rejected(shoot.session(), {c}));
    ASSERT_EQ(rejected_view(shoot.session()).size(), 1u);
    // Writes the journal as a crash would leave it: an intent with no done record and the file
    // already gone. The number is taken, as a real operation would, so that later ones do not
    // share it.
    const std::uint64_t op = shoot.session().take_next_op();
    ASSERT_TRUE(
        log_intent(shoot.session(), op, IntentKind::recycle, shoot.root() / "_Rejected" / "c.jpg", std::nullopt));
    fs::remove(shoot.root() / "_Rejected" / "c.jpg");
    Result<std::vector<RecoveryNote>> notes = recover_interrupted(shoot.session());
    ASSERT_TRUE(notes);
    // Exactly one note, because the earlier operations were closed with done records and leave
    // nothing to settle.
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ((*notes)[0].code, RecoveryCode::probably_in_bin);
    // Recovery's verdict counts as sent on, although it is only probable, so a later restore is
    // not offered a file that is not there.
    EXPECT_TRUE(rejected_view(shoot.session()).empty());
}

}  // namespace
}  // namespace vt_photo_core::fileops
