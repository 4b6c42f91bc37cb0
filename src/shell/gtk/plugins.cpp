// The shell's own commands, which the page calls directly: the folder dialog, showing a file in
// the file manager, the OS locale, and the page's theme and writing direction (theme.cpp).

#include "json_out.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/web_paths.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace marlowen::shell::gtk {
namespace {

// What the response handler needs after `open_dialog` has returned. `respond` is a copy because
// the caller's object does not outlive the call.
struct DialogCall {
    Respond respond;
    bool multiple = false;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes over the allocation made in `open_dialog`, so it is freed on every way out.
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    // Stays null for a cancelled dialog, even when `multiple` was asked for; cancelling is still a
    // successful answer.
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        Json chosen = Json::array();
        for (GSList* item = files; item != nullptr; item = item->next) {
            // File names on Linux are arbitrary bytes, while JSON text must be UTF-8.
            chosen.push_back(vt_photo_core::to_valid_utf8(static_cast<const char*>(item->data)));
        }
        // GTK hands over both the list and its strings; the names are already copied into
        // `chosen`.
        g_slist_free_full(files, g_free);
        if (call->multiple) {
            // With `multiple` the answer is a list even for a single file.
            answer = std::move(chosen);
        } else if (!chosen.empty()) {
            // GTK leaves out files that have no local path, so an accepted dialog can yield an
            // empty list; the answer then remains null.
            answer = chosen.front();
        }
    }
    // A native dialog is not owned by GTK's window list, so the reference from its creation is
    // released here.
    g_object_unref(dialog);
    call->respond(true, json_text(answer));
}

// plugin:dialog|open {directory, multiple, title, defaultPath}: answers the chosen path (a list
// when `multiple`), or null when the dialog is cancelled.
void open_dialog(const nlohmann::json& args, const Respond& respond) {
    ShellRecord* shell = current();
    // A missing key or a value that is not a boolean counts as false.
    auto flag = [&](const char* key) {
        auto found = args.find(key);
        return found != args.end() && found->is_boolean() && found->get<bool>();
    };
    const bool directory = flag("directory");
    const bool multiple = flag("multiple");
    // On a const JSON object, `[]` with a missing key is undefined behaviour, so `contains` has to
    // come first.
    const std::string title =
        args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>() : std::string();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), shell != nullptr && shell->window != nullptr ? GTK_WINDOW(shell->window) : nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple ? TRUE : FALSE);
    if (args.contains("defaultPath") && args["defaultPath"].is_string()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), args["defaultPath"].get<std::string>().c_str());
    }
    auto* call = new DialogCall{respond, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
    // Returns at once; the answer is sent later from `on_dialog_response`.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct RevealCall {
    Respond respond;
    std::string parent_uri;
};

// Answers the call exactly once, either way, and leaves freeing `call` to its caller.
void open_parent(const RevealCall& call) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(call.parent_uri.c_str(), nullptr, &error)) {
        call.respond(true, "null");
        return;
    }
    // Copied before the error that owns the message is cleared.
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    call.respond(false, fmt::format("не удалось открыть папку {}: {}", call.parent_uri, text));
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Releases the reference `reveal` got from `g_bus_get_sync`, which had to last until the call
    // was finished.
    g_object_unref(source);
    if (reply != nullptr) {
        g_variant_unref(reply);
        call->respond(true, "null");
        return;
    }
    g_clear_error(&error);
    open_parent(*call);  // no file manager answers the standard interface
}

// plugin:opener|reveal_item_in_dir {path}: shows the file selected in the file manager through
// org.freedesktop.FileManager1.ShowItems, or else opens the folder that holds it.
void reveal(const nlohmann::json& args, const Respond& respond) {
    if (!args.contains("path") || !args["path"].is_string()) {
        respond(false, "plugin:opener|reveal_item_in_dir: path must be a string");
        return;
    }
    const std::filesystem::path path(args["path"].get<std::string>());
    std::error_code missing;
    // The overload with an error code does not throw; a path that cannot be examined is answered
    // as not found. `g_filename_to_uri` needs an absolute path.
    if (!path.is_absolute() || !std::filesystem::exists(path, missing)) {
        respond(false, fmt::format("путь не найден: {}", vt_photo_core::path_text(path)));
        return;
    }
    std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    std::unique_ptr<char, decltype(&g_free)> parent_uri(g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr),
                                                        &g_free);
    auto* call = new RevealCall{respond, parent_uri ? parent_uri.get() : ""};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus or a file URI no callback will run, so this branch answers and frees
    // the call itself.
    if (bus == nullptr || !uri) {
        if (bus != nullptr) g_object_unref(bus);
        open_parent(*call);
        delete call;
        return;
    }
    const char* uris[] = {uri.get(), nullptr};
    // The `^as` format copies the null-terminated array, so `uris` and `uri` may end with this
    // function. After 5000 ms without a reply the call fails and `on_show_items` opens the folder
    // instead.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, call);
}

}  // namespace

// True means the command was recognised, though its answer may come later. False must be returned
// without responding, because the bridge then sends its own refusal and a call may be answered
// only once.
bool handle_plugin_call(const std::string& command, const nlohmann::json& args, const Respond& respond) {
    if (command == "plugin:dialog|open") {
        // Arguments that are not an object become an empty one: the dialog opens with its
        // defaults, whereas `reveal` refuses for want of a path.
        open_dialog(args.is_object() ? args : nlohmann::json::object(), respond);
        return true;
    }
    if (command == "plugin:opener|reveal_item_in_dir") {
        reveal(args.is_object() ? args : nlohmann::json::object(), respond);
        return true;
    }
    if (command == "plugin:window|set_theme") {
        set_theme(args, respond);
        return true;
    }
    if (command == "plugin:window|set_direction") {
        set_direction(args, respond);
        return true;
    }
    if (command == "plugin:os|locale") {
        // The variables go in POSIX order of precedence; `getenv` gives null for an unset one.
        auto tag = locale_tag(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
        respond(true, tag ? json_text(Json(*tag)) : "null");
        return true;
    }
    return false;
}

}  // namespace marlowen::shell::gtk
