#include "commands.hpp"

#include "decisions/decisions.hpp"
#include "finishing/finish.hpp"
#include "finishing/rejects.hpp"
#include "series/series.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <system_error>

namespace marlowen {
namespace {

namespace ai = vt_photo_core::ai;
namespace log = vt_photo_core::log;

using Handler = Result<Json> (*)(const Args& args, Context& context);

// The handlers below take their arguments in the order of the command table, so that the first
// argument that cannot be taken is the one reported. Commands whose work is not in this build
// yet check their arguments all the same, then answer that they are not available.

Result<Json> not_available(std::string_view command) { return Error(not_available_text(command)); }

Result<Json> open_folder(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    return not_available("open_folder");
}

Result<Json> startup_folder_command(const Args&, Context& context) {
    auto folder = startup_folder(context.arguments, std::getenv("YQM_OPEN_FOLDER"));
    if (!folder) return Json(nullptr);
    return Json(*folder);
}

Result<Json> ai_status_command(const Args&, Context&) { return ai_status(); }

Result<Json> cancel_scan(const Args&, Context& context) {
    context.scan_state.cancel->store(true, std::memory_order_seq_cst);
    return Json(nullptr);
}

Result<Json> set_verdict(const Args& args, Context& context) {
    auto path = args.text("path");
    if (!path) return std::move(path).error();
    auto verdict = args.verdict("verdict");
    if (!verdict) return std::move(verdict).error();
    return decisions::set_verdict(context.state, *path, *verdict);
}

Result<Json> set_verdicts(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    auto verdict = args.verdict("verdict");
    if (!verdict) return std::move(verdict).error();
    return decisions::set_verdicts(context.state, *paths, *verdict);
}

Result<Json> set_rating(const Args& args, Context& context) {
    auto path = args.text("path");
    if (!path) return std::move(path).error();
    auto stars = args.byte("stars");
    if (!stars) return std::move(stars).error();
    auto label = args.optional_byte("label");
    if (!label) return std::move(label).error();
    return decisions::set_rating(context.state, *path, *stars, *label);
}

Result<Json> set_ratings(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    auto stars = args.byte("stars");
    if (!stars) return std::move(stars).error();
    return decisions::set_ratings(context.state, *paths, *stars);
}

Result<Json> set_labels(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    auto label = args.optional_byte("label");
    if (!label) return std::move(label).error();
    return decisions::set_labels(context.state, *paths, *label);
}

Result<Json> counts(const Args&, Context& context) { return decisions::counts(context.state); }
Result<Json> undo(const Args&, Context& context) { return decisions::undo(context.state); }

Result<Json> undo_many(const Args& args, Context& context) {
    auto n = args.count("n");
    if (!n) return std::move(n).error();
    return decisions::undo_many(context.state, *n);
}

Result<Json> redo(const Args&, Context& context) { return decisions::redo(context.state); }

Result<Json> group_series(const Args& args, Context& context) {
    auto frames = args.frame_times("frames");
    if (!frames) return std::move(frames).error();
    auto gap = args.optional_int64("gapMs", series::default_gap_ms);
    if (!gap) return std::move(gap).error();
    auto max_dist = args.optional_uint32("maxDist", series::default_max_dist);
    if (!max_dist) return std::move(max_dist).error();
    return series::group_series(context.state, *frames, *gap, *max_dist);
}

Result<Json> move_to_rejected(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    return finishing::move_to_rejected(context.state, *paths);
}

Result<Json> restore_rejected(const Args&, Context& context) { return finishing::restore_rejected(context.state); }
Result<Json> rejected_stats(const Args&, Context& context) { return finishing::rejected_stats(context.state); }

Result<Json> recycle_preflight(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    return finishing::recycle_preflight(context.state, *paths);
}

Result<Json> recycle(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    return finishing::recycle(context.state, *paths);
}

Result<Json> copy_to_selected(const Args& args, Context& context) {
    auto paths = args.texts("paths");
    if (!paths) return std::move(paths).error();
    return finishing::copy_to_selected(context.state, context.app, *paths);
}

Result<Json> write_xmp(const Args& args, Context& context) {
    auto items = args.xmp_items("items");
    if (!items) return std::move(items).error();
    return finishing::write_xmp(context.state, context.app, *items);
}

Result<Json> preview(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    return not_available("preview");
}

Result<Json> histogram(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    return not_available("histogram");
}

Result<Json> focus_peak(const Args& args, Context&) {
    VT_TRY(args.text("src"));
    VT_TRY(args.number("threshold"));
    return not_available("focus_peak");
}

struct Command {
    CommandInfo info;
    Handler handler;
};

constexpr auto sync = CommandKind::synchronous;
constexpr auto async = CommandKind::asynchronous;

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {{"open_folder", async}, open_folder},
        {{"startup_folder", sync}, startup_folder_command},
        {{"ai_status", sync}, ai_status_command},
        {{"cancel_scan", sync}, cancel_scan},
        {{"set_verdict", sync}, set_verdict},
        {{"set_verdicts", sync}, set_verdicts},
        {{"set_rating", sync}, set_rating},
        {{"set_ratings", sync}, set_ratings},
        {{"set_labels", sync}, set_labels},
        {{"counts", sync}, counts},
        {{"undo", sync}, undo},
        {{"undo_many", sync}, undo_many},
        {{"redo", sync}, redo},
        {{"group_series", sync}, group_series},
        {{"move_to_rejected", sync}, move_to_rejected},
        {{"restore_rejected", sync}, restore_rejected},
        {{"rejected_stats", sync}, rejected_stats},
        {{"recycle_preflight", sync}, recycle_preflight},
        {{"recycle", sync}, recycle},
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

bool is_valid_directory(const std::string& text) {
    if (!vt_photo_core::is_valid_utf8(text)) return false;
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(text), error);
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

std::string not_available_text(std::string_view command) {
    return fmt::format("команда {} пока недоступна в этой сборке", command);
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
    context.app.runtime().spawn([found, call = std::move(call), &context]() mutable {
        call.respond(answer_of(*found, call.args, context));
    });
    return true;
}

std::optional<std::string> startup_folder(const std::vector<std::string>& arguments,
                                          const char* open_folder_variable) {
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (is_valid_directory(arguments[index])) return arguments[index];
    }
    if (open_folder_variable != nullptr && is_valid_directory(open_folder_variable)) {
        return std::string(open_folder_variable);
    }
    return std::nullopt;
}

Json ai_status() {
    Json status = Json::object();
    const Result<ai::Runtime>* kept = ai::runtime();
    status["ready"] = kept != nullptr && kept->ok();
    if (kept == nullptr) {
        status["note"] = "ИИ не инициализирован";
    } else if (!kept->ok()) {
        status["note"] = kept->error().message();
    } else {
        status["note"] = nullptr;
    }
    status["runtime"] = kept != nullptr && kept->ok() ? Json(vt_photo_core::to_valid_utf8((*kept)->ort_version)) : Json(nullptr);
    status["degraded"] = Json::array();
    if (kept != nullptr && kept->ok()) {
        for (const auto& key : ai::missing_optional_models((*kept)->models)) status["degraded"].push_back(key);
    }
    return status;
}

Result<std::filesystem::path> current_folder(AppState& state) {
    std::lock_guard lock(state.root_mutex);
    if (!state.root) return Error(std::string(no_folder_text));
    return *state.root;
}

Result<std::shared_ptr<SharedSession>> current_session(AppState& state) {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return Error(std::string(no_folder_text));
    return state.session;
}

}  // namespace marlowen
