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

#include "command_context.hpp"

#include <string_view>
#include <vector>

namespace marlowen {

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

}  // namespace marlowen
