// The desktop shell: one window with a webview showing the embedded front end, and the bridge
// between the page and the back end. This header is the whole of it that the application sees;
// the toolkit behind it (GTK 3 and WebKitGTK) stays inside the shell's own folder.
//
// The page posts {id, cmd, args}; a `cmd` beginning with "plugin:" is one of the shell's own
// (folder dialog, reveal in the file manager, OS locale, the page's theme), anything else goes to the call handler,
// which answers through `respond`, at once or later from any thread. Answers and events reach the
// page through one ordered queue, flushed on the window's thread.
//
// What the shell deliberately does not have: no file-system or key-value-store services (nothing
// calls them); no back-end listener registry (every event goes to the page, whose bridge module
// keeps the listeners); no permission tables (only the application's own page may call, and only
// the commands above exist); no window icon yet.
//
//   shell::Options options{...};
//   return shell::run(options, handle_call, [] { shell::set_title("main", "Marlowen 0.1.0"); shell::show("main"); });
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace marlowen::shell {

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
    std::string label = "main";
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    // The ground behind the page in the dark and in the light theme: what the window shows before
    // the page paints. The first frame takes the theme the page last named (dark before it ever has).
    Rgba background;
    Rgba light_background;
    // An application path of the embedded front end ("index.html").
    std::string start_page = "index.html";
};

enum class Automation { off, allowed };

struct Options {
    std::string application_name;
    std::string application_version;
    WindowSettings window;
    // Where the embedded front end lives in the process's resources ("/com/.../ui").
    std::string resource_prefix;
    // asset:// serves regular files below this folder only; empty: none.
    std::filesystem::path asset_scope;
    // The webview's persistent storage (local storage, caches of its own); empty: in memory only.
    std::filesystem::path webview_data;
    // On: a WebDriver session may take over the window (the --automation switch).
    Automation automation = Automation::off;
};

// A call's answer: `ok` with the value's JSON text, or not with the error's plain text.
using Respond = std::function<void(bool ok, std::string body)>;
// Gets every call not addressed to the shell; false when the command is unknown.
using CallHandler = std::function<bool(std::string command, nlohmann::json args, Respond respond)>;

// Creates the window hidden, loads the start page, runs `setup` once when the event loop starts,
// and runs the loop until the window is closed. Answers once the window is closed, or at once with
// the error when the toolkit cannot start (no display).
vt_photo_core::Result<void> run(const Options& options, CallHandler handler, std::function<void()> setup);

// Sends an event to the page; any thread. Dropped when the window is gone.
void emit(std::string_view event, std::string payload_json);

// Window operations for the window with this label; window thread only. False when there is no
// such window.
bool set_title(std::string_view label, std::string_view title);
bool show(std::string_view label);

}  // namespace marlowen::shell
