// Inside the GTK shell: the process-wide shell record shared by its parts. Everything here is
// touched on the window's thread only, except the outbox, which is thread-safe.
#pragma once

#include "shell/outbox.hpp"
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace marlowen::shell::gtk {

struct ShellRecord {
    Options options;
    CallHandler handler;
    std::function<void()> setup;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    std::unique_ptr<Outbox> outbox;
    // Raised whenever a page starts loading: answers to calls of an earlier page are dropped, so
    // that they cannot settle a new page's call that happens to carry the same id.
    std::atomic<std::uint64_t> page_generation{0};
    GtkCssProvider* ground = nullptr;
};

// The running shell, or null before `run` and after the window is gone.
ShellRecord* current();
// Set by `run` on the window's thread; read from any thread by `emit`.
extern std::atomic<ShellRecord*> running_shell;

// The app:// and asset:// schemes on the context.
void register_schemes(WebKitWebContext* context);

// The page's message handler "marlowen" on the view's content manager.
void connect_bridge(WebKitUserContentManager* manager);

enum class Theme { dark, light };

// The theme the page last named (kept beside the webview's storage), dark when it never has.
Theme remembered_theme(const Options& options);
// Paints the window's ground in the theme and has the toolkit draw its own pop-ups (the page's
// drop-down lists) in its light or dark variant.
void apply_theme(ShellRecord& shell, Theme theme);
// plugin:window|set_theme {theme: "dark" | "light"}: applies the page's theme and remembers it.
void set_theme(const nlohmann::json& args, const Respond& respond);
// plugin:window|set_direction {direction: "ltr" | "rtl"}: lays out the toolkit's own pop-ups (the
// page's drop-down lists) and dialogs in the page's writing direction.
void set_direction(const nlohmann::json& args, const Respond& respond);

// Answers a call addressed to the shell itself ("plugin:..."); false when there is no such command.
bool handle_plugin_call(const std::string& command, const nlohmann::json& args, const Respond& respond);

}  // namespace marlowen::shell::gtk
