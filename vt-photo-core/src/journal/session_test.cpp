/*
 * Runs the journal session against real folders, files, locks and processes, and checks what lands
 * in the journal as well as what the session answers. The fixture gives a test its own shoot
 * folder and base folder; tests open a session, act on it, close it, and often damage or reread
 * the journal before opening again. Closing comes before reopening, because an open session holds
 * its folder locked. Steps that alter process-wide state, such as limits, mounts or the user, run
 * in a child process that reports back as text, where an empty report means success.
 */
#include "vt_photo_core/journal/session.hpp"

#include "child_process.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace vt_photo_core {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Zero stars, no label, made by a human: the same value set_verdict leaves on a photo that had no
// decision, so tests can compare against these whichever call made the decision.
const Decision keep{Verdict::keep, 0, std::nullopt, Actor::human};
const Decision reject{Verdict::reject, 0, std::nullopt, Actor::human};

// The count is of copies, not bytes: 45 copies of a two-byte letter make a string of 90 bytes.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Keeps the nine permission bits and drops the file type. A path that cannot be examined answers
// 0, which then fails the comparison with 0700 or 0600 instead of stopping the test.
std::uint32_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Shared ground for the session tests. The path helpers work out where the journal must lie
// independently of the session, so a test can prepare or damage files there before any session
// exists.
class SessionTest : public ::testing::Test {
protected:
    // Creates the shoot folder but not the base folder, so a first open also has to create the
    // folders leading to its journal.
    void SetUp() override { fs::create_directories(root_); }

    // For opens that must succeed: an error becomes a test failure and an empty optional, which
    // the caller still has to check before use. Tests that expect a refusal, and code in child
    // processes, call Session::open_in directly to get at the error.
    std::optional<Session> open() {
        Result<Session> session = Session::open_in(root_, base_);
        if (!session) {
            ADD_FAILURE() << session.error().message();
            return std::nullopt;
        }
        return std::move(*session);
    }

    // The folder name is derived from the canonical root, as the session does it. With the plain
    // path, a temporary folder reached through a link would give another name. The root must
    // exist, or canonical throws.
    fs::path session_dir() const { return base_ / "Marlowen" / "sessions" / session_dir_name(fs::canonical(root_)); }
    fs::path journal() const { return session_dir() / "journal.jsonl"; }
    // Reads the file afresh at each call, so it shows what has reached the journal even while a
    // session is still open.
    std::vector<RecordIn> records() const { return JournalLine::scan_file(read_file(journal())).records; }

    // A closed session's journal of three records: started, set a (keep), set b (reject).
    std::string three_records(const FileKey& a, const FileKey& b) {
        std::optional<Session> session = open();
        // EXPECT and an early return, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(session);
        if (!session) return {};
        EXPECT_TRUE(session->set_decision(a, keep));
        EXPECT_TRUE(session->set_decision(b, reject));
        // Closing gives up the lock; without it the caller's next open of the same folder would be
        // refused.
        session.reset();
        return read_file(journal());
    }

    // Writes a photo below the root and answers its key.
    FileKey photo(const std::string& rel, std::string_view bytes = "jpeg") {
        write_file(root_ / rel, bytes);
        // The key's path is taken relative to the canonical root, so the root is resolved first.
        // If the key cannot be made, the test is marked failed and gets an empty key.
        Result<FileKey> key = FileKey::of(fs::canonical(root_), root_ / rel);
        EXPECT_TRUE(key) << key.error().message();
        return key ? *key : FileKey{};
    }

    // Must stay above the two paths: members are initialised in the order of declaration, and both
    // paths are built from this one.
    TempDir dir_;
    fs::path root_ = dir_ / "shoot";
    fs::path base_ = dir_ / "base";
};

// With no earlier journal, the open creates the folder, the lock file and a journal holding one
// line.
TEST_F(SessionTest, FreshOpenWritesOneStartedRecord) {
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->root(), fs::canonical(root_));
    EXPECT_EQ(session->journal_path(), journal());
    // The session folder and its journal are open to their owner alone: no bits for group or
    // others.
    EXPECT_EQ(mode_of(session_dir()), 0700u);
    EXPECT_EQ(mode_of(journal()), 0600u);
    EXPECT_TRUE(fs::exists(session_dir() / "session.lock"));

    const std::vector<RecordIn> lines = records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].seq, 1u);
    EXPECT_EQ(lines[0].ev, Event(Event::Started{fs::canonical(root_).string(), "0.1.0"}));
    // seq() is the number of the last record written, while next_op() is the number the next file
    // operation will get; that is why both are 1 here.
    EXPECT_EQ(session->seq(), 1u);
    EXPECT_EQ(session->next_op(), 1u);
}

// Follows one photo through the record numbers: 1 started, 2 verdict, 3 stars and label, 4 undo, 5
// redo, then 6 for the started record of the second open.
TEST_F(SessionTest, DecisionsUndoAndRedoReplayAfterReopen) {
    const FileKey a = photo("a.jpg");
    {
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        // The star reads the bool inside the Result, which tells whether a record was written.
        // Testing the Result itself would only show that the call did not fail.
        EXPECT_TRUE(*session->set_verdict(a, Verdict::keep));
        EXPECT_FALSE(*session->set_verdict(a, Verdict::keep));  // equal: nothing written
        // Stars are held to the top value: 9 is stored as 5. The verdict set before stays as it
        // was.
        EXPECT_TRUE(*session->set_stars_label(a, 9, 2));
        EXPECT_EQ(session->decision_of(a), (Decision{Verdict::keep, 5, 2, Actor::human}));

        // Two layers: the Result tells whether the call failed, the optional inside whether there
        // was anything to undo.
        Result<std::optional<DecisionChange>> undone = session->undo_decision();
        ASSERT_TRUE(undone && undone->has_value());
        // An undo reports the change in its original direction: "to" is the decision just taken
        // back, "from" the one now in force. The redo of it therefore reports an equal change.
        EXPECT_EQ((*undone)->to, (Decision{Verdict::keep, 5, 2, Actor::human}));
        EXPECT_EQ((*undone)->from, keep);
        EXPECT_EQ(session->decision_of(a), keep);
        Result<std::optional<DecisionChange>> redone = session->redo_decision();
        ASSERT_TRUE(redone && redone->has_value());
        EXPECT_EQ(**redone, **undone);
        EXPECT_EQ(records().size(), 5u);  // started, set, set, undo, redo
    }
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    // Two changes, not four: undo and redo add records to the journal but only move the cursor
    // through the history.
    EXPECT_EQ(session->history().size(), 2u);
    EXPECT_EQ(session->cursor(), 2u);
    EXPECT_EQ(session->decision_of(a), (Decision{Verdict::keep, 5, 2, Actor::human}));
    EXPECT_EQ(records().back().seq, 6u);
    EXPECT_EQ(session->seq(), 6u);

    // Undoing everything leaves the photo without a decision, and nothing more to undo.
    ASSERT_TRUE(session->undo_decision());
    ASSERT_TRUE(session->undo_decision());
    EXPECT_EQ(session->decision_of(a), std::nullopt);
    EXPECT_EQ(session->counts(), DecisionCounts{});
    // Taken after both undos, so the later count of two more records comes from the two redos
    // alone. The undo with nothing left and the redo at the end succeed, answer empty and write
    // nothing.
    const std::size_t written = records().size();
    Result<std::optional<DecisionChange>> none = session->undo_decision();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(session->redo_decision());
    ASSERT_TRUE(session->redo_decision());
    Result<std::optional<DecisionChange>> end = session->redo_decision();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
    EXPECT_EQ(records().size(), written + 2);
}

// Three changes and two undos leave the cursor at 1. The new decision drops the two undone changes
// and takes their place, so the history holds 2 and there is nothing to redo.
TEST_F(SessionTest, NewDecisionAfterUndoDropsTheRedoTail) {
    const FileKey a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg"), d = photo("d.jpg");
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->set_verdict(a, Verdict::keep));
    ASSERT_TRUE(session->set_verdict(b, Verdict::maybe));
    ASSERT_TRUE(session->set_verdict(c, Verdict::reject));
    ASSERT_TRUE(session->undo_decision());
    ASSERT_TRUE(session->undo_decision());
    ASSERT_TRUE(session->set_verdict(d, Verdict::reject));
    EXPECT_EQ(session->history().size(), 2u);
    EXPECT_FALSE(session->can_redo());
    Result<std::optional<DecisionChange>> redo = session->redo_decision();
    ASSERT_TRUE(redo);
    EXPECT_FALSE(redo->has_value());
    // One keep from a and one reject from d. The undone decisions on b and c must leave no trace
    // in the counts.
    EXPECT_EQ(session->counts(), (DecisionCounts{1, 0, 1}));
    EXPECT_EQ(session->decision_of(b), std::nullopt);
}

// Photo a is decided twice with b in between, so undoing the last change has to bring a back to
// its keep, not to no decision, and must leave b alone.
TEST_F(SessionTest, UndoBringsBackEachPhotosEarlierDecision) {
    const FileKey a = photo("a.jpg"), b = photo("b.jpg");
    const Decision maybe{Verdict::maybe, 0, std::nullopt, Actor::human};
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->set_decision(a, keep));
    ASSERT_TRUE(session->set_decision(b, maybe));
    ASSERT_TRUE(session->set_decision(a, reject));
    // Each row is one step and what both photos must hold after it. Three undos empty both, then
    // three redos retrace the same states in reverse up to a rejected and b maybe.
    const struct {
        bool undo;
        std::optional<Decision> a, b;
    } steps[] = {
        {true, keep, maybe},         {true, keep, std::nullopt}, {true, std::nullopt, std::nullopt},
        {false, keep, std::nullopt}, {false, keep, maybe},       {false, reject, maybe},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.undo ? session->undo_decision() : session->redo_decision());
        EXPECT_EQ(session->decision_of(a), step.a);
        EXPECT_EQ(session->decision_of(b), step.b);
    }
}

TEST_F(SessionTest, NamesDifferingOnlyInCaseAreTwoFrames) {
    // The contents differ but have the same length, so the two files have equal sizes and their
    // names differ only in case.
    const FileKey upper = photo("IMG_0001.JPG", "one"), lower = photo("img_0001.jpg", "two");
    {
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->set_decision(upper, keep));
        ASSERT_TRUE(session->set_decision(lower, reject));
        EXPECT_EQ(session->decision_of(upper), keep);
        EXPECT_EQ(session->counts(), (DecisionCounts{1, 0, 1}));
        // Undoing the reject of one takes nothing from the other.
        Result<std::optional<DecisionChange>> undone = session->undo_decision();
        ASSERT_TRUE(undone && undone->has_value());
        EXPECT_EQ((*undone)->key, lower);
        EXPECT_EQ(session->decision_of(lower), std::nullopt);
        EXPECT_EQ(session->decision_of(upper), keep);
        ASSERT_TRUE(session->redo_decision());
    }
    // The two names must stay apart in the journal as well, not just in memory, so both decisions
    // are looked up again after replay.
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->decision_of(upper), keep);
    EXPECT_EQ(session->decision_of(lower), reject);
    ASSERT_TRUE(session->stored_decision(upper));
    // The file has not changed since the decision was written, so the replayed decision still
    // counts as made for this very file.
    EXPECT_TRUE(session->stored_decision(upper)->same_file);
}

TEST_F(SessionTest, NamesThatAreNotUtf8HaveNoFrameId) {
    // Two names the journal's texts could not tell apart: each is refused with the reason.
    for (const std::string name : {"a\xff.jpg", "sub\xfe/a.jpg"}) {
        // One bad byte is in the file name, the other in a folder name: the whole relative path
        // has to be valid UTF-8, not just its last part.
        write_file(root_ / name, "x");
        // The message shows the path through path_text, since the raw bytes could not stand in a
        // UTF-8 text. Making the id and making the key must give the same reason.
        const std::string reason = "путь кадра " + path_text(fs::canonical(root_ / name)) +
                                   " не в UTF-8 - журнал не запомнит его точно, кадр пропущен";
        Result<std::string> id = frame_id_of(fs::canonical(root_), root_ / name);
        ASSERT_FALSE(id) << name;
        EXPECT_EQ(id.error().message(), reason);
        Result<FileKey> key = FileKey::of(fs::canonical(root_), root_ / name);
        ASSERT_FALSE(key) << name;
        EXPECT_EQ(key.error().message(), reason);
    }
    // Being outside ASCII is no obstacle: Cyrillic names in valid UTF-8 become the id unchanged,
    // with '/' between the parts.
    write_file(root_ / "Дом" / "B.jpg", "x");
    EXPECT_EQ(*frame_id_of(fs::canonical(root_), root_ / "Дом" / "B.jpg"), "Дом/B.jpg");

    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    const std::uint64_t seq = session->seq();
    // The key is put together by hand to get past the check in FileKey::of, which shows that the
    // session makes its own check before writing. The bad byte appears in the message as U+FFFD.
    Result<bool> refused = session->set_decision(FileKey{"a\xfe.jpg", 1, 0, 0}, keep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "путь кадра a\uFFFD.jpg не в UTF-8 - журнал не запомнит его точно, решение не записано");
    // The refusal comes before anything is written: no record number is used up and the history
    // stays empty.
    EXPECT_EQ(session->seq(), seq);
    EXPECT_TRUE(session->history().empty());
}

// A decision is found by the photo's id, and separately the session tells whether the file is
// still the one it was made for. Size and leading bytes count for that, the modification time does
// not.
TEST_F(SessionTest, FileKeysAndTheSameFileRule) {
    const FileKey empty = photo("empty.jpg", "");
    EXPECT_EQ(empty.tag, 0u);
    EXPECT_EQ(empty.size, 0u);

    // Longer than 65536 bytes on purpose: the tag must equal the checksum of the first 65536
    // bytes, while the size counts the full 70000.
    const std::string big(70000, 'x');
    const FileKey nested = photo("Sub/Дом/IMG_1.JPG", big);
    EXPECT_EQ(nested.rel, "Sub/Дом/IMG_1.JPG");
    EXPECT_EQ(nested.id(), "Sub/Дом/IMG_1.JPG");
    EXPECT_EQ(nested.size, 70000u);
    EXPECT_EQ(nested.tag, crc32_of(std::string_view(big).substr(0, 65536)));

    // A file that exists but lies beside the shoot folder has no place relative to the root, so it
    // gets an error naming both resolved paths instead of a key.
    write_file(dir_ / "outside.jpg", "x");
    Result<FileKey> outside = FileKey::of(fs::canonical(root_), dir_ / "outside.jpg");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(),
              fs::canonical(dir_ / "outside.jpg").string() + " лежит вне съёмки " + fs::canonical(root_).string());
    Result<FileKey> missing = FileKey::of(fs::canonical(root_), root_ / "none.jpg");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file"), std::string::npos);

    const FileKey grown = photo("grown.jpg", "abc");
    const FileKey touched = photo("touched.jpg", "abc");
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->set_verdict(grown, Verdict::reject));
    ASSERT_TRUE(session->set_verdict(touched, Verdict::keep));

    // One more byte takes the size from 3 to 4. The decision is still found under the same id, but
    // no longer counts as made for this file.
    write_file(root_ / "grown.jpg", "abcd");
    Result<FileKey> grown_now = FileKey::of(session->root(), root_ / "grown.jpg");
    ASSERT_TRUE(grown_now);
    const std::optional<StoredDecision> grown_stored = session->stored_decision(*grown_now);
    ASSERT_TRUE(grown_stored);
    EXPECT_EQ(grown_stored->decision, reject);
    EXPECT_FALSE(grown_stored->same_file);
    // The same decision made again, alone or in a group, is written for the file as it is now,
    // or it would not apply to it at the next opening; once written, it is not written again.
    EXPECT_TRUE(*session->set_verdict(*grown_now, Verdict::reject));
    EXPECT_FALSE(*session->set_verdict(*grown_now, Verdict::reject));
    write_file(root_ / "grown.jpg", "abcde");
    Result<FileKey> grown_again = FileKey::of(session->root(), root_ / "grown.jpg");
    ASSERT_TRUE(grown_again);
    // Hands back the decision in force unchanged, so whatever set_group writes is due to the file
    // having changed and not to the decision.
    const auto same = [](const std::optional<Decision>& in_force) { return in_force; };
    // The same photo is given twice but counted once: after the first, the decision is already
    // stored for the file as it is now, and the second has nothing to write.
    EXPECT_EQ(*session->set_group({*grown_again, *grown_again}, same), 1u);
    // Emptied before the new open and not simply assigned over: open() would run while the old
    // session still held the lock.
    session.reset();
    session = open();
    ASSERT_TRUE(session);
    const std::optional<StoredDecision> regrown = session->stored_decision(*grown_again);
    ASSERT_TRUE(regrown);
    EXPECT_EQ(regrown->decision, reject);
    EXPECT_TRUE(regrown->same_file);

    // Moving the time forward by an hour leaves size and contents alone. The new key has another
    // time, yet it must still be taken for the same file.
    fs::last_write_time(root_ / "touched.jpg", fs::last_write_time(root_ / "touched.jpg") + std::chrono::hours(1));
    Result<FileKey> touched_now = FileKey::of(session->root(), root_ / "touched.jpg");
    ASSERT_TRUE(touched_now);
    EXPECT_NE(touched_now->mtime_ms, touched.mtime_ms);
    const std::optional<StoredDecision> touched_stored = session->stored_decision(*touched_now);
    ASSERT_TRUE(touched_stored);
    EXPECT_TRUE(touched_stored->same_file);
}

// Neither the skipped files nor the paths of the operations exist on disk; these records are kept
// as given.
TEST_F(SessionTest, SkippedFilesAndOperationNumbersReplay) {
    {
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->log_skipped(root_ / "a.nef", "raw: bad"));
        // A path is logged once and its first reason stands, so this second reason is dropped. The
        // name that differs in case is another path, which gives three records with the started
        // one.
        ASSERT_TRUE(session->log_skipped(root_ / "a.nef", "raw: other"));
        ASSERT_TRUE(session->log_skipped(root_ / "A.nef", "raw: bad"));
        EXPECT_EQ(records().size(), 3u);

        ASSERT_TRUE(session->append(Event::Intent{3, IntentKind::to_rejected, "/s/a", std::string("/s/_Rejected/a")}));
        ASSERT_TRUE(session->append(Event::Intent{7, IntentKind::recycle, "/s/b", std::nullopt}));
        ASSERT_TRUE(session->append(Event::Done{9, "/s/c", Outcome::Recycled{}}));
        // One above the highest number of an intent, 7. The done record numbered 9 has no intent
        // here and does not raise it. The same number must come out after replay.
        EXPECT_EQ(session->next_op(), 8u);
    }
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->skipped().size(), 2u);
    EXPECT_EQ(session->skipped()[0].path, (root_ / "a.nef").string());
    EXPECT_EQ(session->skipped()[0].reason, "raw: bad");
    EXPECT_EQ(session->next_op(), 8u);
    EXPECT_EQ(session->intents().size(), 2u);
    // Looked up by operation number; one number may hold several entries, so the test takes the
    // first.
    EXPECT_EQ(session->intents().at(7).front(), (IntentEntry{IntentKind::recycle, "/s/b", std::nullopt}));
    EXPECT_EQ(session->dones().at(9).front(), (DoneEntry{"/s/c", Outcome::Recycled{}}));
    // Taking a number hands out the 8 and moves the next one to 9, without a record having to be
    // written for it.
    EXPECT_EQ(session->take_next_op(), 8u);
    EXPECT_EQ(session->next_op(), 9u);
}

// Letters and numbers of any script, spaces, '-' and '_' stay; other characters become '_'. The
// limit is 40 characters, not bytes, so 45 Cyrillic letters are cut to 40, which is 80 bytes, and
// no letter is split.
TEST(SessionFolder, NamesAndHashes) {
    const struct {
        std::string name;
        std::string sanitized;
    } names[] = {
        {std::string(50, 'a'), std::string(40, 'a')},
        {"a.b&c#d e-f_g", "a_b_c_d e-f_g"},
        {"Съёмка 2024", "Съёмка 2024"},
        {"x\ty\xF0\x9F\x93\xB7z", "x_y_z"},                                // one '_' per character, not per byte
        {"\xD9\xA3\xC2\xBD\xE2\x85\xA0", "\xD9\xA3\xC2\xBD\xE2\x85\xA0"},  // digits and numbers of other scripts
        {repeat("д", 45), repeat("д", 40)},
    };
    for (const auto& c : names) EXPECT_EQ(sanitize_folder_name(c.name), c.sanitized) << c.name;

    // The readable part is the last folder's name, followed by '-' and 16 hex digits made from the
    // whole path. Exact values are checked because a change in them would make existing journals
    // impossible to find. The root folder has no last name, so its result begins with '-'.
    EXPECT_EQ(session_dir_name("/photos/Shoot 1"), "Shoot 1-704972372bb2b7a4");
    EXPECT_EQ(session_dir_name("/"), "-af63a24c860189fe");
    // Linux paths are case-sensitive: two folders differing in case are two sessions.
    EXPECT_NE(session_dir_name("/p/Shoot").substr(6), session_dir_name("/p/shoot").substr(6));
    // Equal last folders below different parents must also get different session folders.
    EXPECT_NE(session_dir_name("/a/shoot"), session_dir_name("/b/shoot"));
}

// Goes through the places for the base in order of preference: LOCALAPPDATA, then XDG_DATA_HOME if
// it is an absolute path, then .local/share below the home folder. If none is usable, the open
// fails.
TEST_F(SessionTest, BaseFolderFromTheEnvironment) {
    const std::string name = session_dir_name(fs::canonical(root_));
    // The ASSERT inside returns from the lambda, not from the test; the checks after it still run.
    const auto expect_journal_under = [&](const fs::path& base) {
        Result<Session> session = Session::open(root_);
        ASSERT_TRUE(session) << session.error().message();
        EXPECT_EQ(session->journal_path(), base / "Marlowen" / "sessions" / name / "journal.jsonl");
    };
    const std::string message = "не найден LOCALAPPDATA - некуда писать журнал сессии";
    const auto expect_no_base = [&] {
        Result<Session> session = Session::open(root_);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().message(), message);
    };

    // These two hold for the whole test; the ones set in inner blocks end with their block and
    // bring the earlier value back.
    testing::ScopedEnvironment home("HOME", (dir_ / "home").string());
    testing::ScopedEnvironment data("XDG_DATA_HOME", "relative");
    {
        testing::ScopedEnvironment local("LOCALAPPDATA", (dir_ / "local").string());
        expect_journal_under(dir_ / "local" / "Veltrane");
    }
    {
        // A LOCALAPPDATA that is set but not valid UTF-8 is an error. The search does not go on to
        // the other places, although the home folder would have served.
        testing::ScopedEnvironment local("LOCALAPPDATA", std::string("bad\xff"));
        expect_no_base();
    }
    // Unset from here to the end of the test, so the later places get their turn. XDG_DATA_HOME is
    // still "relative" at this point and has to be passed over in favour of the home folder.
    testing::ScopedEnvironment local("LOCALAPPDATA", std::nullopt);
    expect_journal_under(dir_ / "home" / ".local" / "share" / "Veltrane");
    {
        testing::ScopedEnvironment absolute("XDG_DATA_HOME", (dir_ / "xdg").string());
        expect_journal_under(dir_ / "xdg" / "Veltrane");
    }
    // Without a home there is no base, never one below the working folder or in a shared place.
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        // Runs in a child because changing the user would affect the tests that follow. Unsetting
        // HOME is not enough: the home folder could still come from the user's entry in the
        // system's database, so the child becomes a user who has none.
        testing::ScopedEnvironment no_home("HOME", std::nullopt);
        if (!testing::become_user_without_entry()) return std::string("cannot become a user without an entry");
        const Result<Session> session = Session::open(root_);
        if (session) return "a session opened under " + path_text(session->journal_path());
        return session.error().message() == message ? std::string() : session.error().message();
    });
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

// Cuts the last record short at each possible length, as a crash in mid-write could, and expects
// the open to drop that fragment and keep the records before it.
TEST_F(SessionTest, TornLastLineIsCutAtEveryOffset) {
    const FileKey a = photo("a.jpg"), b = photo("b.jpg");
    const std::string full = three_records(a, b);
    // Starts at size - 2 to step over the closing newline. In "ab\ncd\n", 6 bytes long, the search
    // from 4 finds the newline at 2, so the last line starts at 3 and has 3 bytes.
    const std::size_t last_start = full.rfind('\n', full.size() - 2) + 1;
    const std::size_t last_size = full.size() - last_start;

    // From one byte up to the whole line without its newline: even that last case counts as torn.
    // With 0 bytes kept there would be nothing to cut.
    for (std::size_t kept = 1; kept < last_size; ++kept) {
        // Written again from the full copy in each round, because the open cuts the file and adds
        // a record of its own.
        write_file(journal(), full.substr(0, last_start + kept));
        log::Capture capture;
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->history().size(), 1u) << kept;
        EXPECT_EQ(session->decision_of(a), keep);
        EXPECT_EQ(session->decision_of(b), std::nullopt);
        EXPECT_TRUE(capture.contains(log::Level::warn, journal_log_target,
                                     fmt::format("журнал: отрезан оборванный хвост, {} байт", kept)))
            << kept;
        const std::string now = read_file(journal());
        EXPECT_EQ(now.substr(0, last_start), full.substr(0, last_start));
        const JournalScan scan = JournalLine::scan_file(now);
        EXPECT_EQ(scan.stop, JournalStop::complete);
        // Started, the decision on a, and this open's own started record. That one takes number 3,
        // free again since the fragment was dropped.
        ASSERT_EQ(scan.records.size(), 3u);
        EXPECT_EQ(scan.records.back().seq, 3u);  // one above the highest read
    }
}

// The last line is complete with its newline, but its checksum does not match. With nothing after
// it, it is treated as a torn tail and cut whole.
TEST_F(SessionTest, BadChecksumOnTheLastLineIsCut) {
    const FileKey a = photo("a.jpg"), b = photo("b.jpg");
    std::string bytes = three_records(a, b);
    // The byte before the closing newline is the last digit of the checksum. Choosing '1' for '0'
    // and '0' for anything else makes sure it really changes.
    bytes[bytes.size() - 2] = bytes[bytes.size() - 2] == '0' ? '1' : '0';
    write_file(journal(), bytes);
    const std::size_t last_start = bytes.rfind('\n', bytes.size() - 2) + 1;

    log::Capture capture;
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_TRUE(capture.contains(log::Level::warn, "журнал: оборванный хвост отброшен (это нормально после крэша)"));
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 fmt::format("журнал: отрезан оборванный хвост, {} байт", bytes.size() - last_start)));
    EXPECT_EQ(session->decision_of(a), keep);
    EXPECT_EQ(session->decision_of(b), std::nullopt);
    EXPECT_EQ(JournalLine::scan_file(read_file(journal())).stop, JournalStop::complete);
}

// A bad line with good records after it is damage, not a torn tail: the journal is moved aside
// under a name with the time in it, and a new one is built from the whole lines.
TEST_F(SessionTest, DamagedJournalIsSetAsideWithoutReplacingEarlierOnes) {
    const FileKey a = photo("a.jpg"), b = photo("b.jpg");
    std::string bytes = three_records(a, b);
    const std::size_t second = bytes.find('\n') + 1;
    const std::size_t second_end = bytes.find('\n', second);
    bytes[second_end - 1] = bytes[second_end - 1] == '0' ? '1' : '0';  // checksum of set a
    write_file(journal(), bytes);

    // Names of the coming milliseconds are already taken by earlier set-asides.
    const std::int64_t now = platform::now_unix_ms();
    // Takes 200 names in a row, starting from the present millisecond, so the open has to find a
    // free one instead of overwriting a file that is there.
    for (std::int64_t ms = now; ms < now + 200; ++ms) {
        write_file(session_dir() / fmt::format("journal.jsonl.corrupt.{}", ms), "earlier");
    }

    log::Capture capture;
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_TRUE(
        capture.contains(log::Level::error, journal_log_target,
                         fmt::format("журнал повреждён (битых строк: 1, первая на байте {}), отложен в ", second)));
    // Only the decision on b is left. The one on a stood in the damaged line, and nothing is
    // guessed in its place.
    EXPECT_EQ(session->history().size(), 1u);
    EXPECT_EQ(session->decision_of(a), std::nullopt);
    EXPECT_EQ(session->decision_of(b), reject);
    // The records around the damage go on; then this open's own.
    const std::vector<RecordIn> fresh = records();
    ASSERT_EQ(fresh.size(), 3u);
    // The whole line before the damage is carried over byte for byte.
    EXPECT_EQ(read_file(journal()).substr(0, second), bytes.substr(0, second));
    // Carried records keep their numbers: 1 started, 3 the decision on b, then 4 for this open.
    // Number 2 stays a gap.
    EXPECT_EQ(fresh[2].seq, 4u);
    EXPECT_TRUE(std::holds_alternative<Event::Started>(fresh[2].ev.value));

    // Sorted by content, since the name chosen for the new copy cannot be known beforehand.
    int earlier = 0, set_aside = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(session_dir())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("journal.jsonl.corrupt.")) continue;
        const std::string content = read_file(entry.path());
        if (content == "earlier") ++earlier;
        if (content == bytes) ++set_aside;
    }
    EXPECT_EQ(earlier, 200);
    EXPECT_EQ(set_aside, 1);
}

// One digit changed inside line 4 of 32 (started, 30 verdicts, an undo): every other verdict is
// kept, the undo after the damage is not applied (the lost line may have been what it undid), the
// damaged journal is kept whole beside the new one.
TEST_F(SessionTest, DamagedMiddleLineLosesOnlyItself) {
    std::vector<FileKey> keys;
    {
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        for (std::uint32_t i = 0; i < 30; ++i) {
            // Keys made by hand, with no files behind them. The sizes 1000 to 1029 all begin with
            // '1', which the damage below relies on.
            keys.push_back(FileKey{fmt::format("{}.jpg", i), 1000 + i, 0, i});
            ASSERT_TRUE(session->set_decision(keys.back(), i % 2 ? reject : keep));
        }
        ASSERT_TRUE(session->undo_decision());
    }
    std::string bytes = read_file(journal());
    std::size_t fourth = 0;
    for (int line = 0; line < 3; ++line) fourth = bytes.find('\n', fourth) + 1;
    // The text searched for is 7 characters long, so this is the first digit of the size. 1002
    // becomes 7002: still a well-formed number, so the checksum alone gives the change away.
    const std::size_t digit = bytes.find("\"size\":", fourth) + 7;
    ASSERT_EQ(bytes[digit], '1');
    bytes[digit] = '7';
    write_file(journal(), bytes);

    // Writing the fresh journal fails: the damaged one stays whole where it was, nothing is lost.
    fs::create_directories(session_dir() / "journal.jsonl.tmp" / "taken");
    Result<Session> failed = Session::open_in(root_, base_);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("новый журнал не записался"), std::string::npos)
        << failed.error().message();
    // The damaged journal must still be under its own name after the failed attempt; otherwise the
    // next open would find none and start empty.
    EXPECT_EQ(read_file(journal()), bytes);
    fs::remove_all(session_dir() / "journal.jsonl.tmp");

    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    // 30 decisions less the lost one. The undo is not applied, so the decision on keys[29], which
    // it had taken back, is in force again.
    EXPECT_EQ(session->history().size(), 29u);
    EXPECT_EQ(session->cursor(), 29u);
    for (std::uint32_t i = 0; i < 30; ++i) {
        if (i == 2) {
            EXPECT_EQ(session->decision_of(keys[i]), std::nullopt);
        } else {
            EXPECT_EQ(session->decision_of(keys[i]), i % 2 ? reject : keep) << i;
        }
    }
    ASSERT_EQ(session->open_notes().size(), 1u);
    const std::string& note = session->open_notes()[0];
    // rfind with position 0 can match at the start only, so this tests that the note begins with
    // the text.
    EXPECT_EQ(note.rfind(fmt::format("журнал повреждён (битых строк: 1, первая на байте {}), отложен в ", fourth), 0),
              0u)
        << note;
    // Of 32 lines one is damaged and one is the undo left out, which leaves 30: the started record
    // and 29 decisions.
    EXPECT_NE(note.find("потеряно строк: 1, целые записи (30) перенесены в новый журнал"), std::string::npos) << note;
    EXPECT_NE(note.find("отмены и повторы после первой битой строки (1) не применены"), std::string::npos) << note;

    EXPECT_EQ(JournalLine::scan_file(read_file(journal())).records.size(), 31u);  // started, 29 sets, started
    int copies = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(session_dir())) {
        if (!entry.path().filename().string().starts_with("journal.jsonl.corrupt.")) continue;
        ++copies;
        EXPECT_EQ(read_file(entry.path()), bytes);
    }
    EXPECT_EQ(copies, 2);  // one per open that found the damage, each whole
    EXPECT_FALSE(fs::exists(session_dir() / "journal.jsonl.tmp"));

    // The new journal is whole, and a decision made now survives the next open.
    ASSERT_TRUE(session->set_decision(keys[2], reject));
    session.reset();
    std::optional<Session> again = open();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->open_notes().empty());
    EXPECT_EQ(again->history().size(), 30u);
    EXPECT_EQ(again->decision_of(keys[2]), reject);
    EXPECT_EQ(again->decision_of(keys[29]), reject);
}

// Failing to read the journal for want of descriptors says nothing about its contents. Treating it
// as damage would put a good journal aside, so the open has to give up and leave the file alone.
TEST_F(SessionTest, JournalThatCannotBeReadNowIsNotDamage) {
    const FileKey a = photo("a.jpg");
    std::string before;
    {
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->set_decision(a, keep));
    }
    before = read_file(journal());

    // Too few descriptors for the open: at every limit, whichever step runs out first, the open
    // fails and the journal stays as it was.
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        testing::Checks checks;
        // The system hands out the lowest free descriptor number, and the limit is one above the
        // highest number allowed. Setting it to this number plus extra therefore leaves room for
        // extra more, provided the lower ones are in use.
        const int first_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first_free < 0) return std::string("no descriptor");
        ::close(first_free);
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("getrlimit");
        // Only the soft limit is lowered and later put back; the hard one stays, or it could not
        // be raised again.
        const rlim_t soft = limit.rlim_cur;
        bool read_refused = false;
        for (int extra = 0; extra < 8; ++extra) {
            limit.rlim_cur = static_cast<rlim_t>(first_free + extra);
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit");
            Result<Session> session = Session::open_in(root_, base_);
            // Put back before any check, because reading the journal and listing the folder need
            // descriptors too.
            limit.rlim_cur = soft;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit back");
            // The first limit that is high enough ends the loop, as higher ones would test nothing
            // new.
            if (session) {
                checks.expect(session->decision_of(a) == keep, "the decision did not replay");
                break;
            }
            const std::string& message = session.error().message();
            if (message.starts_with("журнал не прочитался, он оставлен как есть: ")) {
                read_refused = true;
                checks.expect(message.find("Too many open files") != std::string::npos, "message: " + message);
            }
            // Running out of descriptors while taking the lock must not be reported as another
            // window having the folder open.
            checks.expect(message.find("уже открыта") == std::string::npos, "taken for a held lock: " + message);
            checks.expect(read_file(journal()) == before, "the journal changed at limit " + std::to_string(extra));
            for (const fs::directory_entry& entry : fs::directory_iterator(session_dir())) {
                checks.expect(!entry.path().filename().string().starts_with("journal.jsonl.corrupt."),
                              "the journal was set aside");
            }
        }
        // Guards the test itself: at least one limit must have let the lock through and stopped
        // the read, or the case in question was not tried.
        checks.expect(read_refused, "no limit stopped the journal's read");
        return checks.report();
    });
    ASSERT_TRUE(outcome.passed()) << outcome.describe();
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->decision_of(a), keep);
}

TEST_F(SessionTest, SecondOpenInThisProcessFailsUntilTheFirstCloses) {
    std::optional<Session> first = open();
    ASSERT_TRUE(first);
    // Neither the lock nor the journal reaches a program the application launches.
    int held = 0;
    // On Linux each entry here is a link named after a descriptor and pointing to what it has
    // open.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code code;
        // Takes an error code instead of throwing, since a descriptor may be gone by the time its
        // link is read.
        const fs::path target = fs::read_symlink(entry.path(), code);
        if (code || target.parent_path() != session_dir()) continue;
        ++held;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    // Exactly the lock and the journal. The count also keeps the loop from passing with nothing
    // examined.
    EXPECT_EQ(held, 2);

    Result<Session> second = Session::open_in(root_, base_);
    ASSERT_FALSE(second);
    // Compared up to the opening bracket; what follows is left out of the test.
    EXPECT_EQ(second.error().message().rfind("эта папка уже открыта в другом окне программы (", 0), 0u)
        << second.error().message();
    first.reset();
    EXPECT_TRUE(open());
}

// The child opens the session and holds it until told to leave. One pipe tells the parent that the
// child has finished opening, the other tells the child to end.
TEST_F(SessionTest, LockHeldByAnotherProcess) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Result<Session> session = Session::open_in(root_, base_);
        char c = session ? 'y' : 'n';
        // _exit keeps the child from running the rest of the tests or its destructors; the
        // different codes show which step failed.
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        if (::read(release[0], &c, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    char c = 0;
    // Waits for the child's byte; without it the parent could try first and get the lock itself.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    Result<Session> blocked = Session::open_in(root_, base_);
    EXPECT_FALSE(blocked);
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    // The child leaves without closing its session, so the system gives the lock back when the
    // process ends. The parent has to wait for that before opening again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(open());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// A bind mount gives the folder a second path that resolving does not lead back to the first. The
// two paths have different session folders, so the lock has to recognise the folder itself and not
// its path.
TEST_F(SessionTest, SecondPathToTheSameFolderFindsItLocked) {
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        // The child gets its own set of mounts and makes them private, so the bind mount does not
        // spread to the rest of the system and goes away with the child. This needs rights the
        // test may not have.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(root_.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("no bind mount");
        }
        testing::Checks checks;
        Result<Session> first = Session::open_in(root_, base_);
        if (!first) return "first open: " + first.error().message();
        Result<Session> second = Session::open_in(other, base_);
        checks.expect(!second, "a second session opened on the same folder through a bind mount");
        if (!second) {
            checks.expect(second.error().message().starts_with("эта папка уже открыта в другом окне программы ("),
                          "message: " + second.error().message());
        }
        return checks.report();
    });
    // This report means the mount could not be set up, which says nothing about the lock, so the
    // test is skipped and not failed.
    if (outcome.report == "no bind mount") GTEST_SKIP() << "bind mounts are not allowed here";
    ASSERT_TRUE(outcome.passed()) << outcome.describe();
}

TEST_F(SessionTest, LockThatCannotBeTakenSaysWhy) {
    fs::create_directories(session_dir() / "session.lock");  // a folder where the lock file goes
    Result<Session> refused = Session::open_in(root_, base_);
    ASSERT_FALSE(refused);
    // A lock that cannot be created is told apart from one that is held, and the message gives the
    // path and the system's reason. The code is in hex: 0x15 is 21, Linux's number for "Is a
    // directory".
    EXPECT_EQ(refused.error().message(), "папку не удалось запереть от второго окна: " +
                                             (session_dir() / "session.lock").string() + ": Is a directory (код 0x15)");
}

TEST_F(SessionTest, FailedOpenLeavesNoLockBehind) {
    // A journal name that cannot be created (a link into a missing folder) fails the open after
    // the lock was taken.
    fs::create_directories(session_dir());
    // Opening the journal for writing follows the link and finds no folder at its end, so the file
    // cannot be created.
    fs::create_symlink(dir_ / "missing" / "journal.jsonl", journal());
    Result<Session> failed = Session::open_in(root_, base_);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("No such file"), std::string::npos) << failed.error().message();
    // Removes the link itself. The open that follows then succeeds only if the failed one let go
    // of its lock.
    fs::remove(journal());
    EXPECT_TRUE(open());
}

// A limit on file size stands in for a full disk. It holds for the whole process and is not raised
// again, hence the child.
TEST_F(SessionTest, DiskFullDuringAnAppendLeavesNothingHalfWritten) {
    const FileKey a = photo("a.jpg");
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        testing::Checks checks;
        Result<Session> session = Session::open_in(root_, base_);
        if (!session || !session->set_decision(a, keep)) return std::string("cannot open and decide");
        const std::string before = read_file(session->journal_path());
        ::signal(SIGXFSZ, SIG_IGN);
        // Room for a part of the next line only: the write stops short, then fails.
        const rlimit limit{before.size() + 20, before.size() + 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit");
        // The second attempt must fail for the same reason as the first: once the fragment is cut
        // off, the session goes on trying to write and does not stop for good.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Result<bool> failed = session->set_decision(a, reject);
            checks.expect(!failed, "the append reported success");
            if (failed) continue;
            checks.expect(failed.error().message().find("File too large") != std::string::npos,
                          "message: " + failed.error().message());
            checks.expect(read_file(session->journal_path()) == before, "a fragment stayed in the journal");
            // Memory follows the journal: a decision that could not be written must not be in
            // force, or it would vanish at the next open.
            checks.expect(session->decision_of(a) == keep && session->history().size() == 1, "memory changed");
        }
        return checks.report();
    });
    ASSERT_TRUE(outcome.passed()) << outcome.describe();

    log::Capture capture;
    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    // No warning about a torn tail, so the failed attempts left nothing behind for the open to
    // clean up.
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(session->decision_of(a), keep);
    EXPECT_EQ(records().size(), 3u);  // started, set, started
}

// After a failed write the session normally cuts the file back to its last whole line. If that
// fails as well, a further record could land behind a fragment and be spoiled by it, so writing
// stops until the folder is opened again.
TEST_F(SessionTest, AppendsStopWhenAFailedLineCannotBeCutBack) {
    const FileKey a = photo("a.jpg");
    const testing::ChildOutcome outcome = testing::run_in_child([&] {
        testing::Checks checks;
        Result<Session> session = Session::open_in(root_, base_);
        if (!session || !session->set_decision(a, keep)) return std::string("cannot open and decide");
        int journal_fd = -1;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code code;
            // The session does not give out its descriptor, so it is found by the file its link
            // points to.
            if (fs::read_symlink(entry.path(), code) == session->journal_path() && !code)
                journal_fd = std::stoi(entry.path().filename().string());
        }
        if (journal_fd < 0) return std::string("the journal's descriptor is not open");
        // Swap a read-only descriptor in: the line cannot be written, nor the file cut back.
        const int writable = ::dup(journal_fd);
        const int read_only = ::open(session->journal_path().c_str(), O_RDONLY | O_CLOEXEC);
        // dup2 puts the read-only file under the very number the session holds, so the session
        // goes on using it without noticing.
        if (writable < 0 || read_only < 0 || ::dup2(read_only, journal_fd) < 0) return std::string("dup2");
        checks.expect(!session->set_decision(a, reject), "the append through a read-only descriptor succeeded");
        // Writable again: the session still refuses, as a fragment may be left in the journal.
        if (::dup2(writable, journal_fd) < 0) return std::string("dup2 back");
        // The descriptor works again, so this refusal comes from the session remembering the
        // failure and not from the system. That is why its message is checked too.
        Result<bool> refused = session->set_decision(a, reject);
        checks.expect(!refused, "an append went through after a line that could not be cut back");
        if (!refused) {
            checks.expect(
                refused.error().message().find("запись остановлена до повторного открытия папки") != std::string::npos,
                "message: " + refused.error().message());
        }
        checks.expect(session->decision_of(a) == keep && session->history().size() == 1, "memory changed");
        return checks.report();
    });
    ASSERT_TRUE(outcome.passed()) << outcome.describe();

    std::optional<Session> session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->decision_of(a), keep);
    EXPECT_EQ(records().size(), 3u);  // started, set, started
}

// Kills a process at a random moment while it writes, six times over the same journal, and checks
// that each decision it confirmed is there afterwards.
TEST_F(SessionTest, ProcessKilledWhileAppendingLosesNothingWritten) {
    // A fixed seed gives the same waits in each run, though where the kill falls still depends on
    // the machine.
    std::mt19937 random(20261217);
    std::size_t expected_at_least = 0;
    for (int round = 0; round < 6; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            Result<Session> session = Session::open_in(root_, base_);
            if (!session) ::_exit(2);
            for (std::uint32_t i = 0;; ++i) {
                // The round and the counter make each key new, so no decision equals one already
                // stored and each call has to write a record.
                const FileKey key{fmt::format("r{}/{}.jpg", round, i), i, 0, i};
                if (!session->set_decision(key, keep)) ::_exit(3);
                // Confirmed after set_decision has returned, so a number in the pipe means its
                // record was already written.
                if (::write(pipe_fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
            }
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 60)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The loop in the child has no end of its own, so an exit not caused by the signal means
        // that one of its steps failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);
        // Counts what the child left in the pipe. The parent has closed its own writing end and
        // the child is gone, so reading stops at the end of the data instead of waiting for more.
        std::size_t confirmed = 0;
        std::uint32_t value;
        while (::read(pipe_fds[0], &value, sizeof value) == sizeof value) ++confirmed;
        ::close(pipe_fds[0]);
        expected_at_least += confirmed;

        log::Capture capture;
        std::optional<Session> session = open();
        ASSERT_TRUE(session);
        // A kill may leave a torn tail, which gets a warning, but must not lead to a journal
        // reported as damaged.
        EXPECT_FALSE(capture.contains(log::Level::error, "журнал повреждён")) << round;
        EXPECT_GE(session->history().size(), expected_at_least) << round;
        // One more than confirmed is possible, if the kill came between writing the record and
        // confirming it: with 10 confirmed in the first round, the journal may hold 10 or 11.
        EXPECT_LE(session->history().size(), expected_at_least + 1) << round;
        // Goes on from the real count, because an unconfirmed record stays in the journal and
        // would otherwise add up over the rounds.
        expected_at_least = session->history().size();
        EXPECT_EQ(JournalLine::scan_file(read_file(journal())).stop, JournalStop::complete);
    }
}

}  // namespace
}  // namespace vt_photo_core
