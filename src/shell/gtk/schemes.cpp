// The two URL schemes of the window: app:// serves the embedded front end, asset:// serves image
// files from the application's cache folder and nothing outside it.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/web_paths.hpp"

#include <string>

namespace marlowen::shell::gtk {
namespace {

// Answers the page's requests for the app and asset schemes from in-memory resources or opened
// files. Both handlers turn the URL into a name, send every refusal through not_found and every
// hit through finish. finish does not take over the caller's stream: the response holds its own
// reference, so each caller releases its stream after the call. register_schemes ties the handlers
// to a web context and has to run before a page is loaded from either scheme.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status, const char* reason,
            std::string_view content_type) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    // The view need not end in a null byte, so it is copied into a string before it goes to the C
    // function.
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Every refusal gives the same empty 404, so the page cannot tell a forbidden path from a missing
// file. The response still needs a stream, hence the empty one.
void not_found(WebKitURISchemeRequest* request) {
    GInputStream* empty = g_memory_input_stream_new();
    finish(request, empty, 0, 404, "Not Found", "text/plain; charset=utf-8");
    g_object_unref(empty);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
    ShellRecord* shell = current();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path != nullptr ? raw_path : "/";
    // The path is never percent-decoded here, so one holding '%' is refused rather than looked up
    // under its escaped name. A resource whose name needs escaping in a URL therefore cannot be
    // served.
    if (shell == nullptr || uri == nullptr || !is_app_uri(uri) || path.find("..") != std::string::npos ||
        path.find('%') != std::string::npos) {
        not_found(request);
        return;
    }
    // The path itself is replaced, not just the key, because content_type_for reads the extension
    // from it below. With the start page "index.html", "/" becomes "/index.html" and is served as
    // HTML.
    if (path.empty() || path == "/") path = "/" + shell->options.window.start_page;
    const std::string key = shell->options.resource_prefix + path;
    GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        not_found(request);
        return;
    }
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    // The stream keeps its own reference to the bytes, so ours can go before the response is sent.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    finish(request, stream, size, 200, "OK", content_type_for(path));
    g_object_unref(stream);
}

// The URL is asset://localhost/ followed by the file's full path as one percent-encoded component.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    ShellRecord* shell = current();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    constexpr std::string_view prefix = "asset://localhost";
    std::string_view rest = uri != nullptr ? std::string_view(uri) : std::string_view();
    if (shell == nullptr || !rest.starts_with(prefix)) {
        not_found(request);
        return;
    }
    rest.remove_prefix(prefix.size());
    // The query and fragment are cut before decoding. A '?' that belongs to the file name arrives
    // as %3F and survives the cut; without any '?' or '#' the whole text stays.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto file = resolve_asset_path(rest, shell->options.asset_scope);
    if (!file) {
        not_found(request);
        return;
    }
    GFile* handle = g_file_new_for_path(file->c_str());
    GFileInputStream* stream = g_file_read(handle, nullptr, nullptr);
    // The size is asked of the open stream, not of the path, so it describes the file being sent
    // even if the path is replaced in the meantime.
    GFileInfo* info = stream != nullptr
                          ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)
                          : nullptr;
    g_object_unref(handle);
    // The open and the size query can fail separately, so whichever object exists is released
    // before the 404.
    if (stream == nullptr || info == nullptr) {
        if (info != nullptr) g_object_unref(info);
        if (stream != nullptr) g_object_unref(stream);
        not_found(request);
        return;
    }
    const gint64 size = g_file_info_get_size(info);
    g_object_unref(info);
    // The resolved path has its symbolic links followed, so the type comes from the target's
    // extension, not from the link's.
    finish(request, G_INPUT_STREAM(stream), size, 200, "OK", content_type_for(file->filename().string()));
    g_object_unref(stream);
}

}  // namespace

void register_schemes(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "app", serve_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "asset"}) {
        // Secure makes WebKit treat the scheme like https, and CORS-enabled lets pages send it
        // cross-origin requests, which the header set in finish then permits.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace marlowen::shell::gtk
