/*
 * Drives the command router as the page would: a command name and JSON arguments go into
 * `invoke_router`, and the answer is caught through a promise set by the call's respond function.
 * The `RouterTest` fixture waits for each answer before the next call and records the thread it
 * came from, so its tests can check names, threads, argument errors and results one command at a
 * time. The queue test instead sends many calls at once while the session is locked, to see their
 * order in the journal. The tests after it call `startup_folder` and `ai_status` directly, check
 * the fresh state, or compare whole answer texts. The AI status checks depend on a runtime that
 * lasts for the whole process, so what ran earlier in the same process matters to them.
 */
#include "commands.hpp"

#include "command_handlers.hpp"
#include "testing/router_fixture.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/ai/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <thread>

// ONNX Runtime keeps a few bytes of its own for the life of the process once loaded.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }

namespace marlowen {
namespace {

using ::testing::HasSubstr;
using vt_photo_core::testing::TempDir;

// Stands in for the window: records events, runs tasks on real pools.
using FakeApp = testing::RecordingApp;

// One answered call, as the page would see it.
struct Answered {
    // Stays false when the router does not know the name; the answer and the thread id then keep
    // their default values and mean nothing.
    bool handled = false;
    Answer answer;
    // The thread that called the respond function, which is where the handler ran.
    std::thread::id thread;
};

// Every test gets a new fixture, so no open folder or cancel flag carries over from one test to
// the next. The context refers to the members declared before it and is therefore declared last:
// it is destroyed first, and its serial thread is joined while the state it works on still exists.
class RouterTest : public ::testing::Test {
protected:
    // Sends one call and blocks until it is answered. The arguments come as text because some
    // cases need what a built object cannot hold, such as a repeated key or the spelling `2.0` as
    // against `2`.
    Answered call(std::string command, const std::string& args_json = "{}") {
        auto args = parse_message(args_json);
        // A case with malformed JSON is marked as failed here but still goes on with an empty
        // object, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(args.ok()) << args_json;
        // Shared, because the respond function is a `std::function` and must be copyable, while a
        // promise can only be moved.
        auto promise = std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
        auto future = promise->get_future();
        Answered result;
        result.handled = invoke_router(Call{std::move(command), args.ok() ? *args : nlohmann::json::object(),
                                            [promise](Answer answer) {
                                                // A promise takes one value only, so a second answer
                                                // to the same call would throw `std::future_error`.
                                                promise->set_value({std::move(answer), std::this_thread::get_id()});
                                            }},
                                       context);
        if (!result.handled) {
            // The local `promise` is still alive here, so the future cannot become ready as a
            // broken promise; a timeout means that nobody answered.
            EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            return result;
        }
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto [answer, thread] = future.get();
        result.answer = std::move(answer);
        result.thread = thread;
        return result;
    }

    // True when the arguments were taken: the command then ran, whatever it answered.
    bool accepted(const std::string& command, const std::string& args_json) {
        // An error from the command itself, such as no folder being open, still counts as
        // accepted. That lets the range tests run without a shoot.
        const Answered result = call(command, args_json);
        return result.handled && !is_argument_error(command, result.answer);
    }

    static bool is_argument_error(const std::string& command, const Answer& answer) {
        // Argument errors are told from a command's own errors by this prefix alone, for example
        // `command set_rating: argument stars: ...`. If the wording made by `Args` changes,
        // `accepted` would take every refusal for an acceptance.
        return !answer.ok && answer.body.starts_with(fmt::format("command {}: argument", command));
    }

    AppState state;
    ScanState scan_state;
    FakeApp app;
    // The command line holds just the program name, so no folder is named at start; the members
    // not listed take their default initialisers.
    Context context{state, scan_state, app, {"marlowen"}};
};

// A command added to the table or moved to another kind has to be reflected in these numbers: 9
// asynchronous and 15 serial leave one synchronous command out of 25.
TEST_F(RouterTest, KnowsExactlyTheTwentyFiveCommands) {
    const auto& table = command_table();
    ASSERT_EQ(table.size(), 25u);
    int asynchronous = 0;
    int serial = 0;
    for (const auto& command : table) {
        if (command.kind == CommandKind::asynchronous) ++asynchronous;
        if (command.kind == CommandKind::serial) ++serial;
    }
    EXPECT_EQ(asynchronous, 9);
    EXPECT_EQ(serial, 15);
    for (const char* name : {"Ai_status", "AI_STATUS", "ai_status ", " ai_status", "ai-status", "aistatus", "",
                             "plugin:os|locale", "open_folder\n"}) {
        // Names are compared exactly, so a change of case, a space, a hyphen or a line break makes
        // another name. Each of these nine calls sits out the 50 ms wait in `call`, so the loop
        // takes about half a second.
        EXPECT_FALSE(call(name).handled) << '"' << name << '"';
    }
}

// Only cancel_scan answers on the calling thread (the window's); the decision and file-action
// commands all answer from one serial thread.
TEST_F(RouterTest, OnlyCancelScanRunsOnTheCallingThread) {
    // Filled by the first serial command in the table; each later serial command must answer from
    // the same thread.
    std::optional<std::thread::id> serial_thread;
    for (const auto& command : command_table()) {
        // Empty arguments are enough, since the handler reads them on its own thread: a command
        // that lacks an argument still answers from the thread it was sent to.
        const Answered result = call(std::string(command.name), "{}");
        ASSERT_TRUE(result.handled) << command.name;
        if (command.kind == CommandKind::synchronous) {
            EXPECT_EQ(command.name, "cancel_scan");
            EXPECT_EQ(result.thread, std::this_thread::get_id()) << command.name;
            continue;
        }
        EXPECT_NE(result.thread, std::this_thread::get_id()) << command.name;
        if (command.kind == CommandKind::serial) {
            if (!serial_thread) serial_thread = result.thread;
            EXPECT_EQ(result.thread, *serial_thread) << command.name;
        }
    }
}

TEST_F(RouterTest, MissingArgumentNamesCommandAndKey) {
    struct Case {
        const char* command;
        const char* args;
        // The key that the error text must name.
        const char* key;
    };
    const Case cases[] = {
        {"open_folder", "{}", "path"},
        {"set_verdict", R"({"path":"/a"})", "verdict"},
        {"set_verdicts", R"({"verdict":"keep"})", "paths"},
        {"set_rating", R"({"path":"/a"})", "stars"},
        {"set_ratings", R"({"paths":[]})", "stars"},
        {"set_labels", R"({})", "paths"},
        {"undo_many", R"({})", "n"},
        {"group_series", R"({"gapMs":1})", "frames"},
        {"move_to_rejected", R"({})", "paths"},
        {"recycle_preflight", R"({})", "paths"},
        {"recycle", R"({})", "paths"},
        {"copy_to_selected", R"({})", "paths"},
        {"write_xmp", R"({})", "items"},
        {"preview", R"({})", "path"},
        {"histogram", R"({})", "path"},
        {"focus_peak", R"({"src":"/a"})", "threshold"},
        // The first argument that cannot be taken is the one reported.
        {"set_rating", R"({"path":1,"stars":300})", "path"},
    };
    for (const auto& c : cases) {
        const Answered result = call(c.command, c.args);
        ASSERT_TRUE(result.handled) << c.command;
        EXPECT_FALSE(result.answer.ok) << c.command;
        // The colon after the key is part of the match, so an error about `paths` does not pass
        // for one about `path`.
        EXPECT_THAT(result.answer.body, HasSubstr(fmt::format("command {}: argument {}:", c.command, c.key)))
            << c.command << ' ' << c.args;
    }
}

TEST_F(RouterTest, VerdictForms) {
    // Each of the three words is tried in both accepted forms, as a string and as an object whose
    // one member is null. The doubled braces in the format strings below stand for single ones in
    // the JSON.
    for (const char* verdict :
         {R"("keep")", R"({"keep":null})", R"("maybe")", R"({"maybe":null})", R"("reject")", R"({"reject":null})"}) {
        EXPECT_TRUE(accepted("set_verdict", fmt::format(R"({{"path":"/a","verdict":{}}})", verdict))) << verdict;
        EXPECT_TRUE(accepted("set_verdicts", fmt::format(R"({{"paths":["/a"],"verdict":{}}})", verdict))) << verdict;
    }
    // Near misses of both forms. The object that repeats `keep` can be refused only if the parser
    // hands over both members; merged into one, it would look like a valid verdict.
    for (const char* verdict : {R"("Keep")", R"("keep ")", R"("none")", R"({"keep":1})", R"({"keep":{}})", "{}",
                                R"({"keep":null,"maybe":null})", R"({"keep":null,"keep":null})", R"({"Keep":null})",
                                "null", "1", "true", R"(["keep"])"}) {
        const Answered result = call("set_verdict", fmt::format(R"({{"path":"/a","verdict":{}}})", verdict));
        EXPECT_FALSE(result.answer.ok);
        EXPECT_THAT(result.answer.body, HasSubstr("command set_verdict: argument verdict:")) << verdict;
    }
}

TEST_F(RouterTest, ByteAndIntegerRanges) {
    struct Case {
        const char* command;
        const char* args;
        // Whether the arguments can be read, not whether the command succeeds.
        bool accepted;
    };
    // The rows sit on the edges of each type. A byte ends at 255, so 256 and 300 fail, and `2.0`
    // fails although it is whole, because it is not written as an integer. 18446744073709551615 is
    // the largest unsigned 64-bit value, 9223372036854775808 is one above the signed 64-bit
    // maximum, and 4294967296 is one above the unsigned 32-bit maximum. One bad element, such as
    // the 2 among the paths, refuses the whole list.
    const Case cases[] = {
        {"set_rating", R"({"path":"/a","stars":7})", true},  // stored as 5 later
        {"set_rating", R"({"path":"/a","stars":0,"label":null})", true},
        {"set_rating", R"({"path":"/a","stars":255,"label":4})", true},
        {"set_rating", R"({"path":"/a","stars":300})", false},
        {"set_rating", R"({"path":"/a","stars":-1})", false},
        {"set_rating", R"({"path":"/a","stars":2.5})", false},
        {"set_rating", R"({"path":"/a","stars":2.0})", false},
        {"set_rating", R"({"path":"/a","stars":"2"})", false},
        {"set_rating", R"({"path":"/a","stars":1,"label":256})", false},
        {"set_rating", R"({"path":"/a","stars":1,"label":"red"})", false},
        {"set_labels", R"({"paths":["/a"]})", true},
        {"set_labels", R"({"paths":["/a"],"label":-1})", false},
        {"set_ratings", R"({"paths":["/a",2],"stars":1})", false},
        {"set_ratings", R"({"paths":"/a","stars":1})", false},
        {"undo_many", R"({"n":0})", true},
        {"undo_many", R"({"n":18446744073709551615})", true},
        {"undo_many", R"({"n":-1})", false},
        {"undo_many", R"({"n":1.5})", false},
        {"group_series", R"({"frames":[]})", true},
        {"group_series", R"({"frames":[],"gapMs":null,"maxDist":null})", true},
        {"group_series", R"({"frames":[],"gapMs":-5})", true},
        {"group_series", R"({"frames":[],"gapMs":-9223372036854775808})", true},
        {"group_series", R"({"frames":[],"gapMs":9223372036854775808})", false},
        {"group_series", R"({"frames":[],"gapMs":1.5})", false},
        {"group_series", R"({"frames":[],"maxDist":4294967295})", true},
        {"group_series", R"({"frames":[],"maxDist":4294967296})", false},
        {"group_series", R"({"frames":[],"maxDist":-1})", false},
        {"focus_peak", R"({"src":"/a","threshold":"1"})", false},
        {"focus_peak", R"({"src":"/a","threshold":null})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(accepted(c.command, c.args), c.accepted) << c.command << ' ' << c.args;
}

TEST_F(RouterTest, FrameTimeAndXmpItemRecords) {
    struct Case {
        const char* command;
        const char* list;
        bool accepted;
        // A part of the expected error text; empty in accepted rows, where it is not looked at.
        const char* message;
    };
    // A record given as an object may leave out everything but its required key, while one given
    // as an array must have a value or null for every field: `["b", 1, 0.5]` has 3 of 4 and fails.
    // A repeated key is an error only when it is one of the record's own fields, so a doubled
    // `extra` or `note` passes.
    const Case cases[] = {
        {"group_series", R"([{"id":"a","takenMs":1,"exposureBiasEv":-1,"phash":null,"extra":true}])", true, ""},
        {"group_series", R"([{"id":"a"}, ["b", null, 0.5, "ff"]])", true, ""},
        {"group_series", R"([["b", 1, 0.5]])", false,
         "wrong length: an array of 3, expected a FrameTimeDto record of 4 fields"},
        {"group_series", R"([["b", 1, 0.5, null, 1]])", false, "a FrameTimeDto record of 4 fields"},
        {"group_series", R"([{"takenMs":1}])", false, "missing field `id`"},
        {"group_series", R"([{"id":"a","takenMs":1,"takenMs":2}])", false, "repeated field `takenMs`"},
        {"group_series", R"([{"id":"a","extra":1,"extra":2}])", true, ""},  // other keys are ignored
        {"group_series", R"([{"id":7}])", false, "expected a string"},
        {"group_series", R"([{"id":"a","takenMs":1.5}])", false, "wrong type: number `1.5`"},
        {"group_series", R"([{"id":"a","takenMs":9223372036854775808}])", false, "expected a signed 64-bit integer"},
        {"group_series", R"([{"id":"a","exposureBiasEv":"1"}])", false, "expected a number"},
        {"group_series", R"([{"id":"a","phash":5}])", false, "expected a string"},
        {"group_series", R"(["a"])", false, "expected a FrameTimeDto record"},
        {"write_xmp", R"([{"path":"/a","stars":null,"label":"Red"}, ["/b", 5, null], {"path":"/c"}])", true, ""},
        {"write_xmp", R"([{"stars":1}])", false, "missing field `path`"},
        {"write_xmp", R"([{"path":"/a","path":"/b"}])", false, "repeated field `path`"},
        {"write_xmp", R"([{"path":"/a","note":1,"note":2}])", true, ""},
        {"write_xmp", R"([{"path":"/a","stars":256}])", false,
         "out of range: integer `256`, expected an integer from 0 to 255"},
        {"write_xmp", R"([{"path":"/a","label":3}])", false, "expected a string"},
        {"write_xmp", R"([["/a", 1]])", false, "an XmpItem record of 3 fields"},
    };
    for (const auto& c : cases) {
        const std::string key = std::string(c.command) == "group_series" ? "frames" : "items";
        const std::string args = fmt::format(R"({{"{}":{}}})", key, c.list);
        const Answered result = call(c.command, args);
        if (c.accepted) {
            // No folder is open here, so the command may still fail for its own reasons; only an
            // argument error would be wrong.
            EXPECT_FALSE(is_argument_error(c.command, result.answer)) << args << ' ' << result.answer.body;
        } else {
            // The error has to point at an element of the list, not just at the argument as a
            // whole.
            EXPECT_THAT(result.answer.body, HasSubstr(fmt::format("argument {}: element", key))) << args;
            EXPECT_THAT(result.answer.body, HasSubstr(c.message)) << args;
        }
    }
}

// The image commands answer from the cache folder, made on the blocking pool, for the open shoot.
TEST_F(RouterTest, ImageCommands) {
    TempDir temp;
    app.cache = temp.path() / "cache";
    // Only the temporary directory is resolved, because `canonical` throws for a path that does
    // not exist and the photo is not written yet. Resolving it keeps a symbolic link in the
    // temporary path from making the photo and the root look unrelated.
    const auto photo = std::filesystem::canonical(temp.path()) / "shoot" / "a.jpg";
    vt_photo_core::testing::write_file(photo, vt_photo_core::testing::jpeg_bytes(vt_photo_core::testing::quadrant_image(
                                                  2400, 1600, vt_photo_core::PixelLayout::rgb8)));
    // The photo already exists, so the refusal comes from the missing open folder and not from the
    // file.
    EXPECT_EQ(call("preview", fmt::format(R"({{"path":{}}})", json_text(Json(photo.string())))).answer.body,
              "папка не открыта");
    // The root is set by hand rather than through `open_folder`, so no scan runs beside the image
    // calls.
    state.root = photo.parent_path();
    const std::string photo_arg = fmt::format(R"({{"path":{}}})", json_text(Json(photo.string())));

    const Answered preview = call("preview", photo_arg);
    ASSERT_TRUE(preview.answer.ok) << preview.answer.body;
    const std::string preview_path = nlohmann::json::parse(preview.answer.body).get<std::string>();
    EXPECT_EQ(std::filesystem::path(preview_path).parent_path(), app.cache / "thumbnails");
    EXPECT_TRUE(std::filesystem::exists(preview_path));
    // Asking again for the same unchanged photo gives the same cached path.
    EXPECT_EQ(call("preview", photo_arg).answer.body, preview.answer.body);

    const Answered histogram = call("histogram", photo_arg);
    ASSERT_TRUE(histogram.answer.ok) << histogram.answer.body;
    // `ordered_json` keeps the keys as they stand in the text; the plain `json` type would sort
    // them to b, g, luma, r and hide a wrong order.
    const auto levels = nlohmann::ordered_json::parse(histogram.answer.body);
    std::vector<std::string> keys;
    for (const auto& [key, list] : levels.items()) {
        keys.push_back(key);
        EXPECT_EQ(list.size(), 256u) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"r", "g", "b", "luma"}));

    struct Peak {
        const char* threshold;
        const char* ending;
    };
    // The endings fit twentieths held between 1 and 20: 0.35 × 20 = 7 gives `_t07`, 1 gives
    // `_t20`, and -0.25 is raised to `_t01`. The two values of size 1e300 lie beyond single
    // precision and must still end at the limits instead of failing.
    for (const Peak& c : {Peak{"0.35", "_t07.png"}, Peak{"1", "_t20.png"}, Peak{"-0.25", "_t01.png"},
                          Peak{"1e300", "_t20.png"}, Peak{"-1e300", "_t01.png"}}) {
        // The source is the preview made above, in the cache folder, not the photo itself;
        // `focus_peak` has to take such a path as belonging to the open shoot.
        const Answered peak = call(
            "focus_peak", fmt::format(R"({{"src":{},"threshold":{}}})", json_text(Json(preview_path)), c.threshold));
        ASSERT_TRUE(peak.answer.ok) << c.threshold << ": " << peak.answer.body;
        const std::filesystem::path overlay = nlohmann::json::parse(peak.answer.body).get<std::string>();
        EXPECT_EQ(overlay.parent_path(), app.cache / "peak");
        EXPECT_THAT(overlay.string(), ::testing::EndsWith(c.ending));
        EXPECT_TRUE(std::filesystem::exists(overlay));
    }

    // A path outside the open shoot is refused with an error that starts with that path, for
    // `preview` and for `focus_peak` alike.
    const Answered missing = call("preview", R"({"path":"/no/such/photo.jpg"})");
    EXPECT_FALSE(missing.answer.ok);
    EXPECT_EQ(missing.answer.body, "/no/such/photo.jpg: не кадр открытой съёмки");
    const Answered no_source = call("focus_peak", R"({"src":"/no/such/p.jpg","threshold":0.5})");
    EXPECT_FALSE(no_source.answer.ok);
    EXPECT_EQ(no_source.answer.body, "/no/such/p.jpg: не кадр открытой съёмки");
}

TEST_F(RouterTest, StatusCommands) {
    const Answered before = call("ai_status");
    EXPECT_TRUE(before.answer.ok);
    // Holds only while nothing in this process has built the AI runtime; the `AiStatus` test
    // further down does so through `ai::init`, and must therefore not run before this one in the
    // same process.
    EXPECT_EQ(before.answer.body, R"({"ready":false,"note":"ИИ не инициализирован","runtime":null,"degraded":[]})");

    EXPECT_FALSE(scan_state.cancel->load());
    // The second round shows that cancelling again is harmless: the flag stays set and the answer
    // is the same.
    for (int i = 0; i < 2; ++i) {
        const Answered cancelled = call("cancel_scan");
        EXPECT_TRUE(cancelled.answer.ok);
        EXPECT_EQ(cancelled.answer.body, "null");
        EXPECT_TRUE(scan_state.cancel->load());
    }

    // Also relies on YQM_OPEN_FOLDER not naming a directory in the environment of the test, as the
    // command falls back to that variable.
    EXPECT_EQ(call("startup_folder").answer.body, "null");  // only the program itself
}

// Calls sent while the session is busy queue up and reach the journal in the order they were
// made, decisions and file actions alike; each answers as it would alone.
TEST(SerialQueue, DecisionsAndFileActionsKeepCallOrder) {
    testing::RouterFixture fixture;
    fixture.open_shoot();
    std::vector<std::string> photos;
    for (int index = 0; index < 30; ++index) {
        photos.push_back(fixture.photo(fmt::format("p{:02}.jpg", index)));
        vt_photo_core::testing::write_file(photos.back(), fmt::format("photo {}", index));
    }

    std::vector<std::future<Answer>> answers;
    // Sends without waiting and keeps the futures in call order, so `answers[i]` belongs to the
    // i-th call.
    auto send = [&](std::string command, const nlohmann::json& args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        answers.push_back(promise->get_future());
        ASSERT_TRUE(invoke_router(
            Call{std::move(command), args, [promise](Answer answer) { promise->set_value(std::move(answer)); }},
            fixture.context));
    };
    {
        // Hold the session so that every call below is still waiting when the last one is sent.
        std::lock_guard busy(fixture.state.session->mutex);
        const char* verdicts[] = {"keep", "maybe", "reject"};
        for (std::size_t index = 0; index < photos.size(); ++index) {
            // The verdicts rotate, so the 30 photos get 10 of each: p00 keep, p01 maybe, p02
            // reject, p03 keep and so on.
            send("set_verdict", {{"path", photos[index]}, {"verdict", verdicts[index % 3]}});
        }
        // Moving p00 also changes its verdict from keep to reject, which makes a journal step of
        // its own.
        send("move_to_rejected", {{"paths", {photos[0]}}});
        send("set_verdict", {{"path", photos[1]}, {"verdict", "reject"}});
        send("counts", nlohmann::json::object());
    }
    // The waiting has to happen after the block above has released the session; inside it the
    // serial thread could never get the lock, and no answer would come.
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    // Stops before the last answer, which is the one from `counts`: a future can be read only
    // once, and that one is read below.
    for (std::size_t index = 0; index + 1 < answers.size(); ++index) {
        const Answer answer = answers[index].get();
        EXPECT_TRUE(answer.ok) << index << ": " << answer.body;
    }
    const auto counts = nlohmann::json::parse(answers.back().get().body);
    // From 10 of each, keep loses p00 to the move and maybe loses p01 to its second verdict, which
    // gives 9, 9 and 10 + 2 = 12. Other numbers would mean that `counts` ran before the calls sent
    // ahead of it.
    EXPECT_EQ(counts["keep"], 9);
    EXPECT_EQ(counts["maybe"], 9);
    EXPECT_EQ(counts["reject"], 12);
    EXPECT_TRUE(std::filesystem::exists(fixture.root() / "_Rejected" / "p00.jpg"));

    // Newest first: p01's second verdict, p00's reject by the move, then p29 down to p00.
    const auto undone = fixture.result("undo_many", {{"n", 32}});
    // 30 first verdicts, one move and one second verdict make 32 steps.
    ASSERT_EQ(undone.size(), 32u);
    EXPECT_THAT(undone[0]["path"].get<std::string>(), ::testing::EndsWith("p01.jpg"));
    // Each record shows the verdict after the undo, not the one taken back: p01 returns from
    // reject to maybe, and p00 below from reject to keep.
    EXPECT_EQ(undone[0]["verdict"], "maybe");
    EXPECT_THAT(undone[1]["path"].get<std::string>(), ::testing::EndsWith("p00.jpg"));
    EXPECT_EQ(undone[1]["verdict"], "keep");
    for (int index = 29; index >= 0; --index) {
        // Places 0 and 1 are taken by the last two steps, so p29 stands at 31 - 29 = 2 and p00 at
        // 31.
        EXPECT_THAT(undone[31 - index]["path"].get<std::string>(),
                    ::testing::EndsWith(fmt::format("p{:02}.jpg", index)));
    }
}

TEST(StartupFolder, FirstExistingDirectoryThenTheVariable) {
    TempDir temp;
    const auto photo = temp.path() / "a.jpg";
    vt_photo_core::testing::write_file(photo, "x");
    const auto folder = temp.path() / "shoot";
    std::filesystem::create_directory(folder);
    const auto other = temp.path() / "other";
    std::filesystem::create_directory(other);

    // The photo exists but is a file, so it is passed over; of the two directories the earlier one
    // wins.
    EXPECT_EQ(startup_folder({"marlowen", photo.string(), folder.string(), other.string()}, std::nullopt),
              folder.string());
    // Neither an option nor a missing path stops the search; with no directory among the
    // arguments, the variable is used.
    EXPECT_EQ(startup_folder({"marlowen", "--automation", "/no/such/dir"}, other.string()), other.string());
    // The variable has to name a directory as well; a file gives nothing.
    EXPECT_EQ(startup_folder({"marlowen"}, photo.string()), std::nullopt);
    EXPECT_EQ(startup_folder({folder.string()}, std::nullopt), std::nullopt);  // the program itself is skipped
    // The byte 0xFF never occurs in valid UTF-8.
    EXPECT_EQ(startup_folder({"marlowen", std::string("/tmp/\xff")}, std::nullopt), std::nullopt);
}

// Right after start nothing is open and nothing is cached; a scan's copy of the series cache
// handle is the same map as the state's.
TEST(ManagedState, StartsEmpty) {
    AppState state;
    ScanState scan_state;
    ASSERT_NE(state.series_cache, nullptr);
    EXPECT_TRUE(state.series_cache->signals.empty());
    EXPECT_EQ(state.session, nullptr);
    EXPECT_FALSE(state.root.has_value());
    EXPECT_FALSE(state.scan_task.has_value());
    EXPECT_FALSE(scan_state.cancel->load());

    // Copies the pointer, not the cache, as a scan does; the entry written through it must then
    // show up through the state.
    const std::shared_ptr<SeriesCache> worker_copy = state.series_cache;
    {
        std::lock_guard lock(worker_copy->mutex);
        // `operator[]` creates the entry, which is why the write is made under the cache's lock.
        worker_copy->signals["a.jpg"].long_side = 4032;
    }
    EXPECT_EQ(state.series_cache->signals.at("a.jpg").long_side, 4032u);
}

}  // namespace
}  // namespace marlowen

namespace marlowen {
namespace {

// With a runtime built, "degraded" follows the optional model files at each call.
TEST(AiStatus, FollowsTheOptionalModelFiles) {
    const std::filesystem::path library = VT_ORT_LIBRARY;
    // Without the library no runtime can be built, so the test is skipped rather than failed.
    if (!std::filesystem::exists(library)) GTEST_SKIP() << "ONNX Runtime not fetched: " << library;
    vt_photo_core::testing::TempDir temp;
    const auto models = vt_photo_core::ai::ModelPaths::in(temp.path());
    // Eight files are written and `clip_head` is left out on purpose. Their content is only the
    // word "model", so the status can depend on no more than their being there.
    for (const auto& file : {models.yolox, models.yunet, models.ocec, models.ferplus, models.saliency, models.movenet,
                             models.nima, models.clip_encoder}) {
        vt_photo_core::testing::write_file(file, "model");
    }
    ::setenv("ORT_DYLIB_PATH", library.c_str(), 1);
    ::unsetenv("VT_PHOTO_MODELS");
    // The library path has to be in the environment before this call. The runtime it builds is
    // kept for the process, so later tests in the same run see it too.
    const auto& kept = vt_photo_core::ai::init(temp.path());
    ASSERT_TRUE(kept.ok()) << kept.error().message();

    Json status = ai_status();
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["note"], nullptr);
    EXPECT_EQ(status["runtime"], kept->ort_version);
    // The CLIP encoder is present but its head is not, and that alone is enough to list
    // `aestheticClip`.
    EXPECT_EQ(json_text(status["degraded"]), R"(["aestheticClip"])");

    // The list follows the files with no second `init`: adding the head empties it, and removing
    // the NIMA file afterwards puts `aestheticNima` on it.
    vt_photo_core::testing::write_file(models.clip_head, "model");
    EXPECT_EQ(json_text(ai_status()["degraded"]), "[]");
    std::filesystem::remove(models.nima);
    EXPECT_EQ(json_text(ai_status()["degraded"]), R"(["aestheticNima"])");
}

}  // namespace
}  // namespace marlowen

namespace marlowen {
namespace {

// The page reads the answers as text: every record's keys in their order, every key present.
TEST(AnswerTexts, EveryRecordKeepsItsKeysInOrder) {
    testing::RouterFixture shoot;
    shoot.open_shoot();
    const testing::ScopedHome home(shoot.temp / "home");
    // The three files differ in size, 2, 1 and 3 bytes, so a byte total shows which file was
    // counted: `rejected_stats` gives 1 for b, and `copy_to_selected` gives 2 for a.
    vt_photo_core::testing::write_file(shoot.root() / "a.jpg", "aa");
    vt_photo_core::testing::write_file(shoot.root() / "b.jpg", "b");
    vt_photo_core::testing::write_file(shoot.root() / "c.jpg", "ccc");
    const std::string a = shoot.photo("a.jpg");
    const std::string b = shoot.photo("b.jpg");
    const std::string c = shoot.photo("c.jpg");
    // The paths are put into the expected JSON unescaped, so the temporary path must not hold a
    // quote or a backslash.
    const std::string root = shoot.root().string();
    // The rows form one session and cannot be reordered, since each starts from what the rows
    // before it left. `set_verdicts` turns a's keep into maybe, so `counts` shows 0 and 2. `undo`
    // takes back the rating alone, leaving a at maybe with 0 stars; `redo` restores it and
    // `undo_many` removes it again, with the same record. After the move b is the one rejected
    // file, and restoring it reports the path it left, inside `_Rejected`.
    const struct {
        std::string command;
        nlohmann::json args;
        std::string text;
    } calls[] = {
        {"set_verdict", {{"path", a}, {"verdict", "keep"}}, "null"},
        {"set_verdicts", {{"paths", {a, b}}, {"verdict", "maybe"}}, "2"},
        {"set_rating", {{"path", a}, {"stars", 3}, {"label", 2}}, "null"},
        {"counts", nlohmann::json::object(), R"({"keep":0,"maybe":2,"reject":0,"canUndo":true,"canRedo":false})"},
        {"undo", nlohmann::json::object(),
         fmt::format(R"({{"path":"{}","verdict":"maybe","human":true,"stars":0,"label":null}})", a)},
        {"redo", nlohmann::json::object(), "true"},
        {"undo_many",
         {{"n", 1}},
         fmt::format(R"([{{"path":"{}","verdict":"maybe","human":true,"stars":0,"label":null}}])", a)},
        {"move_to_rejected", {{"paths", {b}}}, fmt::format(R"({{"moved":1,"movedPaths":["{}"],"failed":[]}})", b)},
        {"rejected_stats", nlohmann::json::object(), R"({"count":1,"bytes":1,"unrecorded":0,"unrecordedBytes":0})"},
        {"restore_unrecorded", nlohmann::json::object(), R"({"moved":0,"movedPaths":[],"failed":[]})"},
        {"restore_rejected", nlohmann::json::object(),
         fmt::format(R"({{"moved":1,"movedPaths":["{}/_Rejected/b.jpg"],"failed":[]}})", root)},
        {"recycle_preflight", {{"paths", {c}}}, "null"},
        {"recycle",
         {{"paths", {c}}},
         fmt::format(R"({{"recycled":1,"recycledPaths":["{}"],"destroyed":[],"failed":[],"blocked":null}})", c)},
        {"copy_to_selected",
         {{"paths", {a}}},
         fmt::format(R"({{"dir":"{}/_Selected","copied":1,"existed":0,"bytes":2,"failed":[]}})", root)},
        {"write_xmp", {{"items", {{{"path", a}, {"stars", 2}}}}}, R"({"created":1,"merged":0,"failed":[]})"},
        {"group_series",
         {{"frames", {{{"id", "x"}, {"takenMs", 1}}}}},
         R"([{"ids":["x"],"protected":false,"candidates":[],"demoted":[]}])"},
    };
    for (const auto& call : calls) {
        const Answer answer = shoot.call(call.command, call.args);
        EXPECT_TRUE(answer.ok) << call.command << ": " << answer.body;
        // Compares the raw text rather than parsed JSON, so a key that is moved, missing or added
        // fails the test even when the values are right.
        EXPECT_EQ(answer.body, call.text) << call.command;
    }
}

}  // namespace
}  // namespace marlowen
