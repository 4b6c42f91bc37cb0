// One call of the page as the router and the handlers see it: the call with its arguments, its
// answer, and the context the shell hands to every call (the shared state, the window's handle,
// the serial thread).
#pragma once

#include "app_handle.hpp"
#include "app_state.hpp"
#include "json_out.hpp"
#include "scan/early_opening.hpp"
#include "tasks.hpp"

#include <functional>
#include <string>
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
    // The folder named at start, opened before the page asks for it (`open_startup_folder_early`);
    // the page's `open_folder` of it takes that opening.
    EarlyOpening early_opening{};
    // One thread that runs the decision and file-action commands one after another in the order
    // of their calls, so that decisions reach the journal in that order; a long batch lets the
    // single decisions waiting at the head of the queue in between its slices. Declared last: it
    // is joined before the rest of the context goes.
    SerialQueue serial{"serial"};
};

// The pause a long batch of the serial thread makes between its slices: the brief calls waiting
// behind it (single decisions, counts) are answered there.
inline std::function<void()> let_in(Context& context) {
    return [&context] { context.serial.let_brief_in(); };
}

}  // namespace marlowen
