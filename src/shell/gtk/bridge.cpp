// The page's side channel: window.webkit.messageHandlers.marlowen.postMessage(text), where the
// text is {"id": number, "cmd": name, "args": object}. Each call is answered exactly once through
// the outbox, in the order in which answers and events were produced; a message that cannot be
// read is answered with the reason when its id can be read, and logged when not.

#include "json_in.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/web_paths.hpp"

#include "vt_photo_core/base/log.hpp"

#include <fmt/format.h>

#include <jsc/jsc.h>

#include <memory>

namespace marlowen::shell::gtk {
namespace {

namespace log = vt_photo_core::log;

constexpr std::string_view bridge_log_target = "marlowen_lib::bridge";

Respond responder(std::uint64_t id, std::uint64_t generation) {
    return [id, generation](bool ok, std::string body) {
        ShellRecord* shell = current();
        if (shell == nullptr || shell->page_generation.load() != generation) return;
        shell->outbox->push(Outbox::reply_message(id, ok, body));
    };
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    ShellRecord* shell = current();
    if (shell == nullptr || shell->view == nullptr) return;
    // Only the application's own page may call the back end.
    const char* page = webkit_web_view_get_uri(shell->view);
    if (page == nullptr || !is_app_uri(page)) return;

    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        log::warn(bridge_log_target, "мост: сообщение не строка, без ответа");
        return;
    }
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
    CallMessage message = read_call_message(text.get());
    if (message.refusal) {
        if (message.id) {
            responder(*message.id, shell->page_generation.load())(false, std::move(*message.refusal));
        } else {
            log::warn(bridge_log_target, "мост: сообщение без читаемого id, без ответа ({})", *message.refusal);
        }
        return;
    }
    const std::string name = std::move(message.command);
    nlohmann::json args = std::move(message.args);
    Respond respond = responder(*message.id, shell->page_generation.load());

    if (name.starts_with("plugin:")) {
        if (!handle_plugin_call(name, args, respond)) respond(false, fmt::format("command {} not found", name));
        return;
    }
    if (!shell->handler || !shell->handler(name, std::move(args), respond)) {
        respond(false, fmt::format("command {} not found", name));
    }
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager) {
    g_signal_connect(manager, "script-message-received::marlowen", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "marlowen");
}

}  // namespace marlowen::shell::gtk
