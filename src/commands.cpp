// The command router: the command table and one call's answer. The handlers live beside it, one
// file per group of commands (status_commands.cpp, scan_commands.cpp, decision_commands.cpp,
// series_commands.cpp, finishing_commands.cpp, frame_commands.cpp).
#include "commands.hpp"

#include "command_handlers.hpp"

#include "vt_photo_core/base/log.hpp"

#include <fmt/format.h>

#include <exception>

namespace marlowen {
namespace {

namespace log = vt_photo_core::log;

constexpr std::string_view commands_log_target = "marlowen_lib::commands";
using namespace handlers;

using Handler = Result<Json> (*)(const Args& args, Context& context);

struct Command {
    CommandInfo info;
    Handler handler;
};

// The serial commands a key press sends, which a long batch lets in between its slices: single
// decisions and the counts that follow them. Undo and redo are not among them: they take back the
// last step, which a batch under way may not have written yet.
bool is_brief(std::string_view name) { return name == "set_verdict" || name == "set_rating" || name == "counts"; }

constexpr auto sync = CommandKind::synchronous;
constexpr auto async = CommandKind::asynchronous;
constexpr auto serial = CommandKind::serial;

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {{"open_folder", async}, open_folder},
        {{"startup_folder", async}, startup_folder_command},
        {{"ai_status", async}, ai_status_command},
        {{"cancel_scan", sync}, cancel_scan},
        {{"set_verdict", serial}, set_verdict},
        {{"set_verdicts", serial}, set_verdicts},
        {{"set_rating", serial}, set_rating},
        {{"set_ratings", serial}, set_ratings},
        {{"set_labels", serial}, set_labels},
        {{"counts", serial}, counts},
        {{"undo", serial}, undo},
        {{"undo_many", serial}, undo_many},
        {{"redo", serial}, redo},
        {{"group_series", async}, group_series},
        {{"move_to_rejected", serial}, move_to_rejected},
        {{"restore_rejected", serial}, restore_rejected},
        {{"rejected_stats", serial}, rejected_stats},
        {{"restore_unrecorded", serial}, restore_unrecorded},
        {{"recycle_preflight", serial}, recycle_preflight},
        {{"recycle", serial}, recycle},
        {{"copy_to_selected", async}, copy_to_selected},
        {{"write_xmp", async}, write_xmp},
        {{"preview", async}, preview},
        {{"histogram", async}, histogram},
        {{"focus_peak", async}, focus_peak},
    };
    return table;
}

// Runs one handler and turns its outcome into the call's answer. Nothing thrown leaves here.
Answer answer_of(const Command& command, const nlohmann::json& arguments, Context& context) {
    try {
        const Args args(command.info.name, arguments);
        Result<Json> result = command.handler(args, context);
        if (!result) return Answer::failure(result.error().message());
        return Answer::result(*result);
    } catch (const std::exception& error) {
        log::error(commands_log_target, "команда {} упала: {}", command.info.name, error.what());
        return Answer::failure(fmt::format("команда {} упала: {}", command.info.name, error.what()));
    }
}

}  // namespace

const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> infos = [] {
        std::vector<CommandInfo> list;
        for (const auto& command : commands()) list.push_back(command.info);
        return list;
    }();
    return infos;
}

bool invoke_router(Call call, Context& context) {
    const Command* found = nullptr;
    for (const auto& command : commands()) {
        if (command.info.name == call.command) {
            found = &command;
            break;
        }
    }
    if (found == nullptr) return false;
    if (found->info.kind == CommandKind::synchronous) {
        call.respond(answer_of(*found, call.args, context));
        return true;
    }
    auto run = [found, call = std::move(call), &context]() mutable {
        call.respond(answer_of(*found, call.args, context));
    };
    if (found->info.kind == CommandKind::serial) {
        context.serial.spawn(std::move(run), is_brief(found->info.name) ? Brevity::brief : Brevity::ordinary);
    } else {
        context.app.runtime().spawn(std::move(run));
    }
    return true;
}

}  // namespace marlowen
