// The window, its webview and the event loop.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/web_paths.hpp"

#include <fmt/format.h>

namespace marlowen::shell::gtk {

// Builds the window and its webview, runs the GTK loop and carries queued messages into the page.
// run fills one ShellRecord, publishes it through this pointer, then makes the context, the view
// and the window, each needing the one before. Signal handlers and idle callbacks get no user
// data; those that need the record ask current() and do nothing when it is null. emit pushes to
// the outbox, which schedules flush_outbox on the loop. Closing the window clears the record's
// window and view and ends the loop, and run then returns.
std::atomic<ShellRecord*> running_shell{nullptr};

// The acquire load pairs with the release store in run: a thread that sees the pointer also sees
// the outbox and options written before it. Null until run has stored it.
ShellRecord* current() { return running_shell.load(std::memory_order_acquire); }

namespace {

// Sends everything queued as one script, so ten pushes before the loop gets here cost one
// evaluation. It removes itself after each run; the next push after take schedules it again.
gboolean flush_outbox(gpointer) {
    ShellRecord* shell = current();
    if (shell == nullptr) return G_SOURCE_REMOVE;
    // The batch is taken before the view is checked, so with the window gone the messages are
    // dropped instead of piling up.
    std::vector<std::string> messages = shell->outbox->take();
    if (messages.empty() || shell->view == nullptr) return G_SOURCE_REMOVE;
    const std::string script = Outbox::script(messages);
    webkit_web_view_evaluate_javascript(shell->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// Adding an idle source is allowed from any thread, which is what lets emit be called from
// workers. The default priority puts it ahead of ordinary idle work and of GTK's redraws, so
// messages do not wait behind painting.
void schedule_flush() { g_idle_add_full(G_PRIORITY_DEFAULT, flush_outbox, nullptr, nullptr); }

// Only the application's own pages may be shown: every other navigation (a link, a script, a
// file dropped on the window) is refused, and no new window is ever opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // TRUE tells WebKit that the decision has been made here. Response decisions fall to the
    // default case, where FALSE leaves them to WebKit's own handling.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        default: return FALSE;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    ShellRecord* shell = current();
    // Only the start of a load counts, so a reload adds one while the redirect, commit and finish
    // events of the same load add nothing.
    if (shell != nullptr && event == WEBKIT_LOAD_STARTED) ++shell->page_generation;
}

// The page is never zoomed as a whole (the views zoom their images themselves, and they get the
// Ctrl and wheel events for it): whatever changes the view's zoom level, it goes back to 1.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    // Setting the level fires this signal again; the comparison ends that second call, which would
    // otherwise recurse without end.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// A null answer tells WebKit that no view was made for the request, so window.open yields no
// window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The driver is given the existing view instead of a new one. WebKit accepts only a view created
// as controlled by automation, which make_view arranges under the same option.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
    ShellRecord* shell = current();
    return shell != nullptr ? shell->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    ShellRecord* shell = current();
    if (shell == nullptr) return;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->options.application_name.c_str());
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session asks for its view through this signal, so it has to be connected while the
    // session is starting.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

gboolean run_setup(gpointer) {
    ShellRecord* shell = current();
    if (shell != nullptr && shell->setup) shell->setup();
    return G_SOURCE_REMOVE;
}

void on_window_destroy(GtkWidget*, gpointer) {
    ShellRecord* shell = current();
    if (shell != nullptr) {
        // GTK is destroying both widgets. With the pointers null, a late flush, set_title or show
        // finds no window instead of a dead one.
        shell->window = nullptr;
        shell->view = nullptr;
    }
    gtk_main_quit();
}

WebKitWebContext* make_context(const Options& options) {
    // Without a folder of its own the page's storage is kept in memory, never in a folder elsewhere.
    const std::string data = (options.webview_data / "data").string();
    const std::string cache = (options.webview_data / "cache").string();
    WebKitWebsiteDataManager* data_manager =
        options.webview_data.empty() ? webkit_website_data_manager_new_ephemeral()
                                     : webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                       "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context holds its own reference to the data manager.
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation == Automation::allowed) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    register_schemes(context);
    return context;
}

WebKitWebView* make_view(const Options& options, WebKitWebContext* context) {
    WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    connect_bridge(manager);
    // The context, the content manager and the automation flag can be set only while the view is
    // constructed, so they are passed here and not by setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                              "user-content-manager", manager, "is-controlled-by-automation",
                                              options.automation == Automation::allowed ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    return view;
}

GtkWidget* make_window(const WindowSettings& settings, WebKitWebView* view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    // The mask makes GTK read only the minimum size; the other fields of the geometry are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_NONE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    // The new view carries a floating reference, which the container takes over. The window
    // therefore owns the view, and no unref is needed here.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));  // the window itself stays hidden until setup shows it
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    return window;
}

}  // namespace

}  // namespace marlowen::shell::gtk

namespace marlowen::shell {

vt_photo_core::Result<void> run(const Options& options, CallHandler handler, std::function<void()> setup) {
    // Unlike gtk_init, which ends the process when there is no display, the check variant returns
    // false and lets the caller report the error.
    if (!gtk_init_check(nullptr, nullptr)) return vt_photo_core::Error("no display to open the window on");
    // Static, so that a worker still calling emit after the loop has ended reaches a live record
    // and not a vanished stack frame.
    static gtk::ShellRecord shell;
    shell.options = options;
    shell.handler = std::move(handler);
    shell.setup = std::move(setup);
    shell.outbox = std::make_unique<Outbox>(gtk::schedule_flush);
    // Published only once the options, handler, setup and outbox are in place, and before the
    // widgets exist, because their callbacks look the record up through current().
    gtk::running_shell.store(&shell, std::memory_order_release);

    shell.context = gtk::make_context(options);
    shell.view = gtk::make_view(options, shell.context);
    shell.window = gtk::make_window(options.window, shell.view);
    // The first frame, before the page has said anything, in the theme it named last time.
    gtk::apply_theme(shell, gtk::remembered_theme(options));
    const std::string start = fmt::format("app://localhost/{}", options.window.start_page);
    webkit_web_view_load_uri(shell.view, start.c_str());

    // Queued before the loop starts and at high priority, so setup runs ahead of flushes and
    // redraws. It runs on the window's thread and may call show and set_title directly.
    g_idle_add_full(G_PRIORITY_HIGH, gtk::run_setup, nullptr, nullptr);
    gtk_main();
    return {};
}

void emit(std::string_view event, std::string payload_json) {
    gtk::ShellRecord* shell = gtk::current();
    if (shell == nullptr) return;
    shell->outbox->push(Outbox::event_message(event, payload_json));
}

bool set_title(std::string_view label, std::string_view title) {
    gtk::ShellRecord* shell = gtk::current();
    // Before run, after the window is closed, or for another label, nothing is touched and the
    // answer is false.
    if (shell == nullptr || shell->window == nullptr || label != shell->options.window.label) return false;
    gtk_window_set_title(GTK_WINDOW(shell->window), std::string(title).c_str());
    return true;
}

bool show(std::string_view label) {
    gtk::ShellRecord* shell = gtk::current();
    if (shell == nullptr || shell->window == nullptr || label != shell->options.window.label) return false;
    gtk_widget_show(shell->window);
    // Showing alone leaves a window that is already visible where it was; present also asks for it
    // to be raised and focused.
    gtk_window_present(GTK_WINDOW(shell->window));
    return true;
}

}  // namespace marlowen::shell
