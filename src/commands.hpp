// The command router: every call of the page reaches the back end here. The router knows the 24
// command names (compared exactly), takes each argument by its key in the order the command
// declares, and answers each call once with a JSON result or with an error text. Nothing that
// touches a file runs on the calling thread (the window's): the decision and file-action commands
// run one after another on the serial thread, in the order of their calls, and the others on the
// runtime pool; only `cancel_scan` answers in place. An unknown name is not handled and not answered: the caller rejects it.
//
//   Call call{"ai_status", Json::object(), [](Answer answer) { send(answer); }};
//   if (!invoke_router(std::move(call), context)) reject_unknown(...);
#pragma once

#include "app.hpp"
#include "args.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

// A call's answer: the result as JSON text, or the error's text.
struct Answer {
    bool ok = false;
    std::string body;

    static Answer result(const Json& value) { return {true, json_text(value)}; }
    static Answer failure(std::string text) { return {false, std::move(text)}; }
};

using Respond = std::function<void(Answer)>;

struct Call {
    std::string command;
    nlohmann::json args;  // the argument object; anything else reads as an empty one
    Respond respond;      // called exactly once when the call is handled
};

// What the shell hands to every call besides its own arguments.
struct Context {
    AppState& state;
    ScanState& scan_state;
    AppHandle& app;
    // The process's command-line arguments, the program first (for `startup_folder`).
    std::vector<std::string> arguments;
    // One thread that runs the decision and file-action commands one after another in the order
    // of their calls, so that decisions reach the journal in that order; a long batch lets the
    // single decisions waiting at the head of the queue in between its slices. Declared last: it
    // is joined before the rest of the context goes.
    SerialQueue serial{"serial"};
};

// Where a command runs: `synchronous` on the calling thread (only what neither touches a file nor
// waits for a lock), `serial` on the context's one serial thread in call order, `asynchronous`
// on the runtime pool.
enum class CommandKind { synchronous, serial, asynchronous };

// The 24 command names with their kinds, in the order of the command table.
struct CommandInfo {
    std::string_view name;
    CommandKind kind;
};
const std::vector<CommandInfo>& command_table();

// Handles one call; false when the name is not a command (the call is then not answered). The
// context must outlive every asynchronous call it serves.
bool invoke_router(Call call, Context& context);

// ---- The status commands and the shared operations of the command handlers.

// The first argument after the program that names an existing directory, else the value of
// YQM_OPEN_FOLDER (`open_folder_variable`, none when unset) when it names one; texts answered
// unchanged. Texts that are not valid UTF-8 are passed over.
std::optional<std::string> startup_folder(const std::vector<std::string>& arguments,
                                          const std::optional<std::string>& open_folder_variable);

// {"ready", "note", "runtime", "degraded"} from the process's AI runtime.
Json ai_status();

}  // namespace marlowen
