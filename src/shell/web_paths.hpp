// The window's URL rules that need no toolkit: where an asset:// URL may lead, the content type
// of a served file, which navigations stay inside the application, and the page's locale.
//
//   auto file = resolve_asset_path("/%2Fhome%2Fme%2F.cache%2F...%2Fthumbnails%2Fab.jpg", cache_root);
//   if (!file) answer_not_found();
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marlowen::shell {

// Percent-decodes a URL component. None for a malformed escape or an encoded NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The file an asset:// URL path names, when it may be served: the path after the leading "/" is
// one percent-encoded absolute path; its real path (links followed) must be a regular file
// strictly below the real path of `scope_root`. None otherwise.
std::optional<std::filesystem::path> resolve_asset_path(std::string_view url_path,
                                                        const std::filesystem::path& scope_root);

// The content type of a served file, by its extension.
std::string_view content_type_for(std::string_view file_name);

// True when a navigation to this URI stays on the application's own pages (app://localhost/...).
bool is_app_uri(std::string_view uri);

// The OS locale as a BCP 47 tag from LC_ALL, LC_MESSAGES, LANG (the first one set and not empty):
// "de_DE.UTF-8" gives "de-DE"; "C" and "POSIX" give none.
std::optional<std::string> locale_tag(const char* lc_all, const char* lc_messages, const char* lang);

}  // namespace marlowen::shell
