#include "app.hpp"

#include "command_handlers.hpp"
#include "commands.hpp"
#include "shell/shell.hpp"

#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/platform/environment.hpp"
#include "vt_photo_core/platform/process.hpp"
#include "vt_photo_core/platform/threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace marlowen {
namespace {

namespace ai = vt_photo_core::ai;
namespace log = vt_photo_core::log;
namespace platform = vt_photo_core::platform;
using vt_photo_core::Result;

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// The window's application: events go to the page, tasks to the process's two pools.
class WindowApp final : public AppHandle {
public:
    WindowApp() : runtime_("runtime", std::max(4u, std::thread::hardware_concurrency())), blocking_("blocking", 64) {}

    void emit(std::string_view event, const Json& payload) override { shell::emit(event, json_text(payload)); }
    std::filesystem::path cache_dir() const override { return application_cache_dir(); }
    TaskPool& runtime() override { return runtime_; }
    TaskPool& blocking() override { return blocking_; }

private:
    TaskPool runtime_;
    TaskPool blocking_;
};

// The application's own folder inside a per-user XDG folder; with no home at all, none (empty):
// a stand-in in the temporary folder would be one that another user could have made first.
std::filesystem::path xdg_folder(const char* variable, const char* below_home) {
    const std::optional<std::filesystem::path> folder = platform::user_folder(variable, below_home);
    return folder ? *folder / app_identifier : std::filesystem::path();
}

// The fixed description of the application that the shell reads once at start.
shell::Options build_app_context(shell::Automation automation) {
    shell::Options options;
    options.application_name = std::string(product_name);
    options.application_version = "1.0.0";
    options.window.label = "main";
    options.window.title = std::string(product_name);
    options.window.width = 1440;
    options.window.height = 900;
    options.window.min_width = 1100;
    options.window.min_height = 680;
    options.window.background = {14, 16, 19, 255};
    options.window.light_background = {231, 233, 237, 255};
    options.window.start_page = "index.html";
    options.resource_prefix = "/com/veltrane/marlowen/ui";
    options.asset_scope = application_cache_dir();
    // No data folder: the page's storage lives in memory only.
    const std::filesystem::path data = application_data_dir();
    if (!data.empty()) options.webview_data = data / "webview";
    options.automation = automation;
    return options;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
shell::Options build_context_on_large_stack(shell::Automation automation) {
    std::optional<shell::Options> options;
    const Result<void> ran =
        platform::run_with_stack(context_thread_stack, [&] { options = build_app_context(automation); });
    if (!ran) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    if (!options) {
        std::fputs("Marlowen: the application context could not be built\n", stderr);
        std::_Exit(101);
    }
    return std::move(*options);
}

// Without the executable's folder the runtime is looked up beside the working folder.
const Result<ai::Runtime>& init_ai() { return ai::init(platform::executable_folder().value_or(".")); }

// Runs once when the event loop starts, before the window is visible. The runtime was set going
// at the launch (see `run`): here it is only waited for, if it is still loading.
void setup_app() {
    const Result<ai::Runtime>& kept = init_ai();
    if (kept) {
        log::info(log_target, "ONNX Runtime {}: лица включены", kept->ort_version);
    } else {
        log::warn(log_target, "ИИ недоступен ({}) — работаем на классике", kept.error().message());
    }
    const std::string title = fmt::format("{} {}", product_name, title_version);
    if (shell::set_title("main", title)) shell::show("main");
}

}  // namespace

std::filesystem::path application_cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path application_data_dir() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

int run(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    bool automation = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == "--automation") automation = true;
    }

    static AppState state;
    static ScanState scan_state;
    static WindowApp app;
    static Context context{state, scan_state, app, arguments};

    std::error_code ignored;
    if (const std::filesystem::path cache = application_cache_dir(); !cache.empty()) {
        std::filesystem::create_directories(cache, ignored);
    }
    // Loading ONNX Runtime takes a while: it goes on beside the toolkit's start and the web view's,
    // not on the window's thread before the window shows.
    app.blocking().spawn([] { (void)init_ai(); });
    // The folder named at start is opened now, while the web view starts, and scanned once the
    // runtime is there; its events wait for the page, whose own opening of it takes this one.
    open_startup_folder_early(context, [] { (void)init_ai(); });

    const shell::Options options =
        build_context_on_large_stack(automation ? shell::Automation::allowed : shell::Automation::off);
    auto handle_call = [](std::string command, nlohmann::json args, shell::Respond respond) {
        Call call{std::move(command), std::move(args),
                  [respond = std::move(respond)](Answer answer) { respond(answer.ok, std::move(answer.body)); }};
        return invoke_router(std::move(call), context);
    };
    const Result<void> ran = shell::run(options, handle_call, setup_app);
    if (!ran) {
        std::fprintf(stderr, "error while running Marlowen: %s\n", ran.error().message().c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Closing the window ends the process at once: running scans and file actions are cut off
    // where they stand; the journal is written record by record.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace marlowen
