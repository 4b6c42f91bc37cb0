/*
 * Turns text from URLs and the environment into values the shell can act on: file paths, content
 * types and language tags. resolve_asset_path is the gate for asset files: it decodes the URL,
 * resolves links in both the file and the folder, and compares the real paths. Failures come back
 * as an empty optional, never as an exception of their own.
 */
#include "shell/web_paths.hpp"

#include "vt_photo_core/base/text.hpp"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace marlowen::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// realpath follows symbolic links and ".." and fails when the path does not exist, so an empty
// scope folder yields nothing and no asset is served. It allocates the result with malloc, hence
// free as the deleter.
std::optional<std::filesystem::path> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Two digits must follow: "%4" is refused, while in "%41" they give 4 * 16 + 1 = 65, the
        // letter A.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;
        decoded.push_back(byte);
        i += 2;
    }
    return decoded;
}

std::optional<std::filesystem::path> resolve_asset_path(std::string_view url_path,
                                                        const std::filesystem::path& scope_root) {
    // Drops the slash that separates host and path. "/%2Fpics%2Fa.jpg" becomes "%2Fpics%2Fa.jpg"
    // and decodes to "/pics/a.jpg"; a result that is not absolute is refused.
    if (url_path.starts_with('/')) url_path.remove_prefix(1);
    auto decoded = percent_decode(url_path);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
    if (decoded->find('\0') != std::string::npos) return std::nullopt;
    auto root = real_path(scope_root.string());
    auto file = real_path(*decoded);
    if (!root || !file) return std::nullopt;
    const std::string root_text = root->string();
    const std::string file_text = file->string();
    // The closing slash keeps sibling folders out: with root "/cache", the file "/cache2/a.jpg"
    // would match the bare text but not "/cache/".
    const std::string prefix = root_text.ends_with('/') ? root_text : root_text + "/";
    if (!file_text.starts_with(prefix) || file_text.size() == prefix.size()) return std::nullopt;
    struct stat info {};
    // Folders, pipes and devices are refused; opening a pipe could block the window's thread.
    if (::stat(file_text.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return file;
}

std::string_view content_type_for(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    const std::string lower = vt_photo_core::to_lower_ascii(file_name);
    for (const auto& [extension, type] : types) {
        // The dot is part of each entry, so "photo.JPG" matches after lowering but a file named
        // "jpg" does not.
        if (lower.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

bool is_app_uri(std::string_view uri) { return uri == "app://localhost" || uri.starts_with("app://localhost/"); }

// The first value that is set and not empty wins, even if it then gives no tag: with lc_all "C"
// and lang "de_DE.UTF-8" the answer is empty. Without lc_all and lc_messages, the same lang gives
// "de-DE".
std::optional<std::string> locale_tag(const char* lc_all, const char* lc_messages, const char* lang) {
    const char* chosen = nullptr;
    for (const char* value : {lc_all, lc_messages, lang}) {
        if (value != nullptr && value[0] != '\0') {
            chosen = value;
            break;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    std::string tag(chosen);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

}  // namespace marlowen::shell
