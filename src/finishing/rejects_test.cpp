#include "finishing/rejects.hpp"

#include "command_handlers.hpp"
#include "testing/router_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace marlowen::finishing {
namespace {

namespace fs = std::filesystem;
namespace fileops = vt_photo_core::fileops;
using testing::ScopedHome;
using ::testing::HasSubstr;
using nlohmann::json;
using vt_photo_core::testing::read_file;
using vt_photo_core::testing::write_file;

class Rejects : public ::testing::Test, public testing::RouterFixture {
protected:
    void SetUp() override { open_shoot(); }

    json verdicts() { return result("counts"); }
    // The commands of `call_queued` in the order they were answered; each answered without failing.
    static std::vector<std::string> order(const std::vector<std::pair<std::string, Answer>>& answers) {
        std::vector<std::string> names;
        for (const auto& [name, answer] : answers) {
            EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
            names.push_back(name);
        }
        return names;
    }
    fs::path rejected(std::string_view relative) { return root() / "_Rejected" / relative; }
    // Photos p000.jpg, p001.jpg, ... of the shoot, each holding its own name; answers their paths.
    json many_photos(int count) {
        json paths = json::array();
        for (int i = 0; i < count; ++i) {
            const std::string name = fmt::format("p{:03}.jpg", i);
            write_file(root() / name, name);
            paths.push_back(photo(name));
        }
        return paths;
    }
};

TEST_F(Rejects, MoveRecordsRejectThenMovesAndStatsCountWhatIsStillThere) {
    write_file(root() / "a.jpg", "aaaa");
    write_file(root() / "day/b.jpg", "bb");
    const json paths = {photo("a.jpg"), photo("day/b.jpg"), photo("gone.jpg")};
    const json moved = result("move_to_rejected", {{"paths", paths}});
    EXPECT_EQ(moved["moved"], 2);
    EXPECT_EQ(moved["movedPaths"], json::array({photo("a.jpg"), photo("day/b.jpg")}));
    ASSERT_EQ(moved["failed"].size(), 1u);
    EXPECT_THAT(moved["failed"][0].get<std::string>(), ::testing::StartsWith(photo("gone.jpg") + ": "));
    EXPECT_EQ(read_file(rejected("day/b.jpg")), "bb");
    EXPECT_EQ(verdicts()["reject"], 2);  // the missing file got no verdict
    EXPECT_EQ(result("rejected_stats"), json::parse(R"({"count":2,"bytes":6,"unrecorded":0,"unrecordedBytes":0})"));

    fs::remove(rejected("a.jpg"));  // deleted by hand: no longer counted
    EXPECT_EQ(result("rejected_stats"), json::parse(R"({"count":1,"bytes":2,"unrecorded":0,"unrecordedBytes":0})"));
    // Nor is a link put in its place: what lies outside the shoot is not measured.
    write_file(temp / "elsewhere.jpg", std::string(100, 'x'));
    fs::create_symlink(temp / "elsewhere.jpg", rejected("a.jpg"));
    EXPECT_EQ(result("rejected_stats"), json::parse(R"({"count":1,"bytes":2,"unrecorded":0,"unrecordedBytes":0})"));
    fs::remove(rejected("a.jpg"));

    const json restored = result("restore_rejected");
    EXPECT_EQ(restored["moved"], 1);
    EXPECT_EQ(restored["movedPaths"], json::array({rejected("day/b.jpg").string()}));
    ASSERT_EQ(restored["failed"].size(), 1u);
    EXPECT_THAT(restored["failed"][0].get<std::string>(), ::testing::StartsWith(rejected("a.jpg").string() + ": "));
    EXPECT_EQ(read_file(root() / "day/b.jpg"), "bb");
    EXPECT_EQ(verdicts()["reject"], 1);  // b's reject was reset; a stays where the journal left it
}

TEST_F(Rejects, SecondMoveAndMovesOutOfRejectedAreFailureLines) {
    write_file(root() / "a.jpg", "a");
    write_file(rejected("old.jpg"), "o");
    ASSERT_EQ(result("move_to_rejected", {{"paths", {photo("a.jpg")}}})["moved"], 1);
    const std::uint64_t records = session().history().size();

    write_file(root() / "a.jpg", "new a");  // a new file under the same name, whose place is taken
    const json again = result("move_to_rejected", {{"paths", {photo("a.jpg"), rejected("old.jpg").string()}}});
    EXPECT_EQ(again["moved"], 0);
    ASSERT_EQ(again["failed"].size(), 2u);
    EXPECT_THAT(again["failed"][0].get<std::string>(), HasSubstr("цель уже существует"));
    EXPECT_EQ(again["failed"][1].get<std::string>(), rejected("old.jpg").string() + ": кадр уже в _Rejected");
    EXPECT_EQ(read_file(rejected("a.jpg")), "a");
    // The file already in _Rejected got the verdict reject, and so did the new a: the reject its
    // name had was recorded for the file now in _Rejected.
    EXPECT_EQ(session().history().size(), records + 2);
}

TEST_F(Rejects, PhotoChangedSinceItsRejectComesBackAsTheOneMovedThere) {
    write_file(root() / "a.jpg", "a");
    write_file(root() / "b.jpg", "b");
    for (const char* name : {"a.jpg", "b.jpg"}) {
        ASSERT_EQ(result("set_verdict", {{"path", photo(name)}, {"verdict", "reject"}}), nullptr);
        write_file(root() / name, std::string("rewritten ") + name);  // by another program, say
    }
    ASSERT_EQ(result("move_to_rejected", {{"paths", {photo("a.jpg"), photo("b.jpg")}}})["moved"], 2);

    EXPECT_EQ(result("undo")["path"], photo("b.jpg"));
    EXPECT_EQ(read_file(root() / "b.jpg"), "rewritten b.jpg");
    const json restored = result("restore_rejected");
    EXPECT_EQ(restored["movedPaths"], json::array({rejected("a.jpg").string()}));
    EXPECT_EQ(restored["failed"], json::array());
    EXPECT_EQ(read_file(root() / "a.jpg"), "rewritten a.jpg");
}

TEST_F(Rejects, UndoAfterMoveBringsTheFileBackFirst) {
    write_file(root() / "a.jpg", "a");
    ASSERT_EQ(result("set_verdict", {{"path", photo("a.jpg")}, {"verdict", "keep"}}), nullptr);
    ASSERT_EQ(result("move_to_rejected", {{"paths", {photo("a.jpg")}}})["moved"], 1);
    ASSERT_FALSE(fs::exists(root() / "a.jpg"));

    const json back = result("undo");
    EXPECT_EQ(back,
              json({{"path", photo("a.jpg")}, {"verdict", "keep"}, {"human", true}, {"stars", 0}, {"label", nullptr}}));
    EXPECT_EQ(read_file(root() / "a.jpg"), "a");
    EXPECT_EQ(result("rejected_stats")["count"], 0);
}

// One flipped byte in the intent line of the move of `photo`, as a damaged disk leaves it.
void damage_intent_line(const fs::path& journal, const std::string& photo) {
    std::string text = read_file(journal);
    std::size_t line = 0;
    for (std::size_t next; (next = text.find('\n', line)) != std::string::npos; line = next + 1) {
        const std::string_view content(text.data() + line, next - line);
        if (content.find("\"intent\"") == std::string_view::npos) continue;
        const std::size_t at = content.find('"' + photo + '"');
        if (at == std::string_view::npos) continue;
        text[line + at + 2] ^= 0x01;
        write_file(journal, text);
        return;
    }
    ADD_FAILURE() << "no intent line for " << photo;
}

// A move whose intent line was damaged leaves its photo in _Rejected with nothing in the journal
// saying how it got there, as a file put there by hand is. Both are named when the folder opens and
// counted apart, stay where they lie until the user asks, and then go back to the places their
// paths there name, never over another file.
TEST_F(Rejects, FilesNoRecordAccountsForAreNamedAtOpenAndComeBackOnlyWhenAsked) {
    const vt_photo_core::testing::ScopedEnvironment local("LOCALAPPDATA", (temp / "local").string());
    app.cache = temp / "cache";
    const auto open = [&] {
        const json opened = result("open_folder", {{"path", root().string()}});
        std::optional<TaskHandle> scan;
        {
            std::lock_guard lock(state.scan_task_mutex);
            scan = state.scan_task;
        }
        if (scan) scan->wait();
        return opened["recovered"];
    };
    write_file(root() / "a.jpg", "aaaa");
    write_file(root() / "day/b.jpg", "bb");
    write_file(root() / "c.jpg", "c");
    ASSERT_EQ(open(), json::array());
    ASSERT_EQ(result("move_to_rejected", {{"paths", {photo("a.jpg"), photo("day/b.jpg"), photo("c.jpg")}}})["moved"],
              3);
    const fs::path journal = session().journal_path();
    state.session.reset();
    damage_intent_line(journal, photo("a.jpg"));
    damage_intent_line(journal, photo("day/b.jpg"));
    write_file(rejected("mine.jpg"), "mine");  // put there by hand

    const json notes = open();
    const auto quoted = [](const fs::path& path) { return '"' + path.string() + '"'; };
    ASSERT_GE(notes.size(), 4u) << notes;
    EXPECT_THAT(notes[notes.size() - 4].get<std::string>(), HasSubstr("журнал ничего не знает (3)"));
    EXPECT_EQ(notes[notes.size() - 3], quoted(rejected("a.jpg")) + " -> " + quoted(root() / "a.jpg"));
    EXPECT_EQ(notes[notes.size() - 2], quoted(rejected("day/b.jpg")) + " -> " + quoted(root() / "day/b.jpg"));
    EXPECT_EQ(notes[notes.size() - 1], quoted(rejected("mine.jpg")) + " -> " + quoted(root() / "mine.jpg"));
    // Opening moved nothing; the one move still on record is counted apart.
    EXPECT_EQ(read_file(rejected("a.jpg")), "aaaa");
    EXPECT_EQ(read_file(rejected("mine.jpg")), "mine");
    EXPECT_FALSE(fs::exists(root() / "a.jpg"));
    EXPECT_EQ(result("rejected_stats"), json::parse(R"({"count":1,"bytes":1,"unrecorded":3,"unrecordedBytes":10})"));

    write_file(root() / "day/b.jpg", "a new b");
    const json back = result("restore_unrecorded");
    EXPECT_EQ(back["movedPaths"], json::array({rejected("a.jpg").string(), rejected("mine.jpg").string()}));
    ASSERT_EQ(back["failed"].size(), 1u);
    EXPECT_THAT(back["failed"][0].get<std::string>(), ::testing::StartsWith(rejected("day/b.jpg").string() + ": "));
    EXPECT_THAT(back["failed"][0].get<std::string>(), HasSubstr("цель уже существует"));
    EXPECT_EQ(read_file(root() / "a.jpg"), "aaaa");
    EXPECT_EQ(read_file(root() / "mine.jpg"), "mine");
    EXPECT_EQ(read_file(root() / "day/b.jpg"), "a new b");
    EXPECT_EQ(read_file(rejected("day/b.jpg")), "bb");
    EXPECT_EQ(read_file(rejected("c.jpg")), "c");
    EXPECT_EQ(result("rejected_stats"), json::parse(R"({"count":1,"bytes":1,"unrecorded":1,"unrecordedBytes":2})"));
    // Journalled as a move back: a's reject is reset, and the next opening names only b.
    EXPECT_EQ(verdicts()["reject"], 2);
    const json later = open();
    ASSERT_GE(later.size(), 2u) << later;
    EXPECT_THAT(later[later.size() - 2].get<std::string>(), HasSubstr("журнал ничего не знает (1)"));
    EXPECT_EQ(later.back(), quoted(rejected("day/b.jpg")) + " -> " + quoted(root() / "day/b.jpg"));
}

// What the session holds, to compare with a replay of its journal.
struct Remembered {
    std::map<std::string, vt_photo_core::Decision> current;
    std::vector<vt_photo_core::DecisionChange> history;
    std::uint64_t cursor = 0;
    std::size_t in_rejected = 0;
    bool operator==(const Remembered&) const = default;
};

Remembered remember(const vt_photo_core::Session& session) {
    Remembered kept{{}, session.history(), session.cursor(), fileops::rejected_view(session).size()};
    for (const auto& [id, entry] : session.current()) kept.current.emplace(id, entry.decision);
    return kept;
}

// A batch of many files runs in slices and lets a key press waiting behind it in between them:
// the key press is answered first, and the journal still tells exactly what happened.
TEST_F(Rejects, KeyPressesSlipInBetweenTheSlicesOfALongMoveAndItsUndo) {
    constexpr int count = 150;  // a few slices
    const json paths = many_photos(count);
    write_file(root() / "key.jpg", "key");
    const json key_press = {{"path", photo("key.jpg")}, {"verdict", "keep"}};
    ASSERT_EQ(result("set_verdict", key_press), nullptr);
    const std::uint64_t below = session().cursor();

    using Names = std::vector<std::string>;
    EXPECT_EQ(order(call_queued({{"move_to_rejected", {{"paths", paths}}},
                                 {"set_verdict", {{"path", photo("key.jpg")}, {"verdict", "maybe"}}}})),
              (Names{"set_verdict", "move_to_rejected"}));
    EXPECT_EQ(result("rejected_stats")["count"], count);
    // The move's verdicts lie together on top of the key press that came in while keys were read.
    ASSERT_EQ(session().cursor(), below + 1 + count);
    EXPECT_EQ(session().history()[below].key.rel, "key.jpg");

    // The undo of the move takes back its 150 steps and nothing else, although a key press came in
    // between its slices and lies above them in the history until the undo finishes.
    const auto undone = call_queued(
        {{"undo_many", {{"n", count}}}, {"set_verdict", {{"path", photo("key.jpg")}, {"verdict", "reject"}}}});
    EXPECT_EQ(order(undone), (Names{"set_verdict", "undo_many"}));
    const json entries = json::parse(undone.back().second.body);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(entries.front()["path"], photo("p149.jpg"));
    EXPECT_EQ(entries.back()["path"], photo("p000.jpg"));
    EXPECT_EQ(entries.back()["verdict"], nullptr);
    EXPECT_EQ(result("rejected_stats")["count"], 0);
    for (int i = 0; i < count; ++i) EXPECT_TRUE(fs::exists(root() / fmt::format("p{:03}.jpg", i))) << i;
    EXPECT_EQ(verdicts(), json::parse(R"({"keep":0,"maybe":0,"reject":1,"canUndo":true,"canRedo":false})"));
    // The key presses stay undoable, the last first.
    ASSERT_EQ(session().cursor(), below + 2);
    EXPECT_EQ(result("undo")["verdict"], "maybe");

    // The journal replays to the same state.
    const Remembered before = remember(session());
    state.session.reset();
    auto reopened = vt_photo_core::Session::open_in(root(), temp / "sessions");
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    EXPECT_TRUE(remember(*reopened) == before);
}

// A long Trash batch goes in slices too, its preflight as well, and a key press queued behind
// either is answered between them.
TEST_F(Rejects, KeyPressesSlipInBetweenTheSlicesOfALongTrashBatch) {
    const ScopedHome home(temp / "home");
    constexpr int count = 150;  // a few slices
    const json paths = many_photos(count);
    write_file(root() / "key.jpg", "key");

    const auto checked = call_queued({{"recycle_preflight", {{"paths", paths}}},
                                      {"set_verdict", {{"path", photo("key.jpg")}, {"verdict", "maybe"}}}});
    EXPECT_EQ(order(checked), (std::vector<std::string>{"set_verdict", "recycle_preflight"}));
    EXPECT_EQ(checked.back().second.body, "null");  // nothing blocks

    const auto answers = call_queued({{"recycle", {{"paths", paths}}},
                                      {"set_verdict", {{"path", photo("key.jpg")}, {"verdict", "keep"}}},
                                      {"set_rating", {{"path", photo("key.jpg")}, {"stars", 4}}}});
    EXPECT_EQ(order(answers), (std::vector<std::string>{"set_verdict", "set_rating", "recycle"}));
    const json sent = json::parse(answers.back().second.body);
    EXPECT_EQ(sent["recycled"], count);
    EXPECT_EQ(sent["recycledPaths"].front(), photo("p000.jpg"));
    EXPECT_EQ(sent["recycledPaths"].back(), photo("p149.jpg"));
    EXPECT_EQ(sent["failed"], json::array());
    for (int i = 0; i < count; ++i) {
        const std::string name = fmt::format("p{:03}.jpg", i);
        EXPECT_FALSE(fs::exists(root() / name)) << name;
        EXPECT_EQ(read_file(temp / "home/data/Trash/files" / name), name);
    }
    EXPECT_EQ(verdicts()["keep"], 1);

    // The journal replays to the same state, the batch's records all settled.
    const Remembered before = remember(session());
    const auto dones = session().dones();
    state.session.reset();
    auto reopened = vt_photo_core::Session::open_in(root(), temp / "sessions");
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    EXPECT_TRUE(remember(*reopened) == before);
    EXPECT_EQ(reopened->dones(), dones);
    EXPECT_TRUE(fileops::open_intents(*reopened).empty());
    EXPECT_EQ(reopened->current().begin()->second.decision.stars, 4);
}

TEST_F(Rejects, EmptyRequestsTouchNothing) {
    const std::uint64_t seq = session().seq();
    EXPECT_EQ(result("move_to_rejected", {{"paths", json::array()}}),
              json::parse(R"({"moved":0,"movedPaths":[],"failed":[]})"));
    EXPECT_EQ(result("restore_rejected"), json::parse(R"({"moved":0,"movedPaths":[],"failed":[]})"));
    EXPECT_EQ(result("recycle_preflight", {{"paths", json::array()}}), nullptr);
    EXPECT_EQ(result("recycle", {{"paths", {"/elsewhere/a.jpg"}}}),
              json::parse(R"({"recycled":0,"recycledPaths":[],"destroyed":[],)"
                          R"("failed":["/elsewhere/a.jpg: кадр не из этой съёмки — пропущен"],"blocked":null})"));
    EXPECT_EQ(session().seq(), seq);
    EXPECT_FALSE(fs::exists(root() / "_Rejected"));
}

TEST_F(Rejects, RecycleSendsToTheTrashOfATemporaryHome) {
    const ScopedHome home(temp / "home");
    write_file(root() / "a.jpg", "a");
    const json sent = result("recycle", {{"paths", {photo("a.jpg"), "/elsewhere/b.jpg", photo("../x.jpg")}}});
    EXPECT_EQ(sent["recycled"], 1);
    EXPECT_EQ(sent["recycledPaths"], json::array({photo("a.jpg")}));
    EXPECT_EQ(sent["destroyed"], json::array());
    EXPECT_EQ(sent["failed"], json::array({"/elsewhere/b.jpg: кадр не из этой съёмки — пропущен",
                                           photo("../x.jpg") + ": кадр не из этой съёмки — пропущен"}));
    EXPECT_EQ(sent["blocked"], nullptr);
    EXPECT_FALSE(fs::exists(root() / "a.jpg"));
    EXPECT_EQ(read_file(temp / "home/data/Trash/files/a.jpg"), "a");
    EXPECT_THAT(read_file(temp / "home/data/Trash/info/a.jpg.trashinfo"), HasSubstr("Path=" + photo("a.jpg")));
}

// The trash as a test wants it: every file on one volume that has no usable trash.
class NoTrashVolume final : public fileops::TrashSystem {
public:
    Result<fileops::VolumeFacts> volume_of(const fs::path&) override {
        return fileops::VolumeFacts{"/", 1, false, false};
    }
    Result<bool> entry_exists(const fs::path&) override { return true; }
    Result<void> send_to_trash(const fs::path&) override {
        ++sent;
        return {};
    }
    int sent = 0;
};

TEST_F(Rejects, BlockedRecycleMovesNothing) {
    write_file(root() / "a.jpg", "a");
    NoTrashVolume trash;
    const std::uint64_t seq = session().seq();
    const fileops::RecycleBlocker blocker{fileops::RecycleBlocker::Kind::no_recycle_bin_on_volume};
    const Result<std::optional<fileops::RecycleBlocker>> preflight = recycle_preflight(state, {photo("a.jpg")}, trash);
    ASSERT_TRUE(preflight.ok());
    EXPECT_EQ(*preflight, blocker);

    const Result<RecycleResult> sent = recycle(state, {"/elsewhere/b.jpg", photo("a.jpg")}, trash);
    ASSERT_TRUE(sent.ok()) << sent.error().message();
    EXPECT_TRUE(sent->recycled_paths.empty());
    EXPECT_TRUE(sent->destroyed.empty());
    EXPECT_EQ(sent->failed, std::vector<std::string>{"/elsewhere/b.jpg: кадр не из этой съёмки — пропущен"});
    EXPECT_EQ(sent->blocked, blocker);
    EXPECT_EQ(trash.sent, 0);
    EXPECT_EQ(session().seq(), seq);
    EXPECT_TRUE(fs::exists(root() / "a.jpg"));
}

// The page reads a blocker by its kind; only "tooBig" carries the bytes.
TEST(TrashBlocker, JsonAsThePageReadsIt) {
    using Kind = fileops::RecycleBlocker::Kind;
    const std::pair<std::optional<fileops::RecycleBlocker>, std::string> cases[] = {
        {fileops::RecycleBlocker{Kind::no_recycle_bin_on_volume}, R"({"kind":"noRecycleBinOnVolume"})"},
        {fileops::RecycleBlocker{Kind::deletes_bypass_bin}, R"({"kind":"deletesBypassBin"})"},
        {fileops::RecycleBlocker{Kind::budget_unknown}, R"({"kind":"budgetUnknown"})"},
        {fileops::RecycleBlocker::too_big(1'572'864, 3 << 20),
         R"({"kind":"tooBig","needBytes":1572864,"freeBytes":3145728})"},
        {fileops::RecycleBlocker{Kind::read_only_volume}, R"({"kind":"readOnlyVolume"})"},
        {std::nullopt, "null"},
    };
    for (const auto& [blocker, text] : cases) EXPECT_EQ(json_text(recycle_blocker_json(blocker)), text);
}

TEST(TrashWording, SpeaksOfThisSystemsTrash) {
    using Kind = fileops::RecycleBlocker::Kind;
    for (const Kind kind :
         {Kind::no_recycle_bin_on_volume, Kind::deletes_bypass_bin, Kind::budget_unknown, Kind::read_only_volume}) {
        const std::string text = fileops::RecycleBlocker{kind}.display_text();
        EXPECT_THAT(text, ::testing::Not(HasSubstr("Windows"))) << text;
        EXPECT_THAT(text, HasSubstr("Корзин")) << text;
    }
    EXPECT_THAT(fileops::RecycleBlocker::too_big(3u << 20, 1u << 20).display_text(),
                ::testing::Not(HasSubstr("Windows")));
}

TEST(RejectCommands, NeedAnOpenFolder) {
    testing::RouterFixture fixture;
    for (const char* command : {"move_to_rejected", "restore_rejected", "restore_unrecorded", "rejected_stats",
                                "recycle_preflight", "recycle"}) {
        const Answer answer = fixture.call(command, {{"paths", {"/a.jpg"}}});
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.body, "папка не открыта") << command;
    }
}

// Output and exit status of a shell command line.
std::pair<std::string, int> run_shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
    return {output, ::pclose(pipe)};
}

// A file our recycle put into the trash is one the desktop's own trash tool lists and restores.
TEST_F(Rejects, TrashedFileIsListedAndRestoredByTheDesktopTool) {
    if (run_shell("command -v gio && command -v dbus-run-session").second != 0 ||
        !fs::exists("/usr/libexec/gvfsd-trash")) {
        GTEST_SKIP() << "gio, its trash backend or dbus-run-session missing (packages libglib2.0-bin, gvfs, dbus)";
    }
    const fs::path home = temp / "home";
    const ScopedHome scoped(home);
    write_file(root() / "day 1/IMG 1%.jpg", "photo");
    const std::string photo_path = photo("day 1/IMG 1%.jpg");
    ASSERT_EQ(result("recycle", {{"paths", {photo_path}}})["recycledPaths"], json::array({photo_path}));

    const std::string session = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                                "' timeout 60 dbus-run-session -- sh -c ";
    const auto [listed, listed_status] = run_shell(session + "'gio trash --list'");
    ASSERT_EQ(listed_status, 0) << listed;
    EXPECT_THAT(listed, HasSubstr("\t" + photo_path + "\n")) << listed;

    const std::string uri = listed.substr(0, listed.find('\t'));
    const auto [restored, restored_status] = run_shell(session + "'gio trash --restore \"" + uri + "\"'");
    EXPECT_EQ(restored_status, 0) << restored;
    EXPECT_EQ(read_file(photo_path), "photo");
}

}  // namespace
}  // namespace marlowen::finishing
