// The window follows the page's theme: its ground (what shows before the page paints, and under a
// page that has not painted yet) and the toolkit's own pop-ups that the page opens, such as the
// lists of a <select>, which GTK draws in its light or dark variant. The page names its theme at
// start and on every change; the shell keeps the last one in a small file beside the webview's
// storage, so that the next start paints its very first frame in it.
//
// The same pop-ups follow the page's writing direction: in Arabic and Hebrew a list opens laid out
// right to left. The page names the direction with its language, at start and on every change.

#include "shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>

namespace marlowen::shell::gtk {
namespace {

constexpr const char* main_window_class = "marlowen-main";

std::string theme_file(const Options& options) { return (options.webview_data / "theme").string(); }

const char* theme_name(Theme theme) { return theme == Theme::light ? "light" : "dark"; }

void remember_theme(const Options& options, Theme theme) {
    if (options.webview_data.empty()) return;
    // Losing the note costs only a first frame in the other colour: a failure is not reported.
    if (g_mkdir_with_parents(options.webview_data.c_str(), 0700) != 0) return;
    g_file_set_contents(theme_file(options).c_str(), theme_name(theme), -1, nullptr);
}

}  // namespace

Theme remembered_theme(const Options& options) {
    if (options.webview_data.empty()) return Theme::dark;
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(theme_file(options).c_str(), &text, &length, nullptr)) return Theme::dark;
    std::unique_ptr<gchar, decltype(&g_free)> owned(text, &g_free);
    return std::string_view(text, length) == "light" ? Theme::light : Theme::dark;
}

void apply_theme(ShellRecord& shell, Theme theme) {
    const Rgba& color = theme == Theme::light ? shell.options.window.light_background : shell.options.window.background;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::dark ? TRUE : FALSE,
                 nullptr);
    if (shell.ground == nullptr) {
        shell.ground = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(shell.ground),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = fmt::format("window.{} {{ background-color: rgba({}, {}, {}, {}); }}", main_window_class,
                                        color.red, color.green, color.blue, color.alpha / 255.0);
    gtk_css_provider_load_from_data(shell.ground, css.c_str(), static_cast<gssize>(css.size()), nullptr);
    if (shell.window != nullptr) {
        gtk_style_context_add_class(gtk_widget_get_style_context(shell.window), main_window_class);
    }
    if (shell.view != nullptr) {
        const GdkRGBA ground{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
        webkit_web_view_set_background_color(shell.view, &ground);
    }
}

void set_theme(const nlohmann::json& args, const Respond& respond) {
    ShellRecord* shell = current();
    const auto found = args.is_object() ? args.find("theme") : args.end();
    const std::string name = found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
    if (name != "dark" && name != "light") {
        respond(false, "plugin:window|set_theme: theme must be \"dark\" or \"light\"");
        return;
    }
    const Theme theme = name == "light" ? Theme::light : Theme::dark;
    if (shell != nullptr) {
        apply_theme(*shell, theme);
        if (remembered_theme(shell->options) != theme) remember_theme(shell->options, theme);
    }
    respond(true, "null");
}

void set_direction(const nlohmann::json& args, const Respond& respond) {
    const auto found = args.is_object() ? args.find("direction") : args.end();
    const std::string name = found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
    if (name != "ltr" && name != "rtl") {
        respond(false, "plugin:window|set_direction: direction must be \"ltr\" or \"rtl\"");
        return;
    }
    // The default direction reaches every widget that has none of its own: the pop-ups WebKit makes
    // afresh for each list, and the dialogs the shell opens.
    gtk_widget_set_default_direction(name == "rtl" ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    respond(true, "null");
}

}  // namespace marlowen::shell::gtk
