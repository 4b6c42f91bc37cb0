/*
 * Checks the URL rules against a real folder tree and against literal strings. The asset test
 * builds a cache folder with files, a neighbour folder and symbolic links, then passes encoded
 * paths through resolve_asset_path and expects either the real file or nothing. The other tests
 * pin percent decoding, content types, the navigation check and the choice of locale by plain
 * input and output pairs.
 */
#include "shell/web_paths.hpp"

#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace marlowen::shell {
namespace {

using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

// Escapes every byte outside letters, digits and "-_.~", slashes included, so the whole absolute
// path becomes one URL component after the leading "/": "/a b" gives "/%2Fa%20b". The bytes are
// taken as unsigned because std::isalnum is undefined for negative values; "é" in UTF-8 becomes
// %C3%A9.
std::string encode(const std::string& path) {
    std::string encoded = "/";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += fmt::format("%{:02X}", c);
        }
    }
    return encoded;
}

TEST(PercentDecode, EscapesAndMalformedInput) {
    EXPECT_EQ(percent_decode("%2Fa%20b%c3%a9"), "/a b\xc3\xa9");
    EXPECT_EQ(percent_decode("plain"), "plain");
    // Escapes cut short, digits that are not hexadecimal, and the encoded NUL at the start and in
    // the middle.
    for (const char* bad : {"%", "%2", "%zz", "a%0", "%00", "a%00b"})
        EXPECT_EQ(percent_decode(bad), std::nullopt) << bad;
}

// asset:// must never reach outside the cache folder: not by "..", not encoded, not by a link.
TEST(AssetScope, OnlyRegularFilesBelowTheCacheFolder) {
    TempDir temp;
    const auto cache = temp.path() / "cache";
    write_file(cache / "thumbnails" / "ab.jpg", "jpeg");
    write_file(cache / "peak" / "c d é.png", "png");
    write_file(temp.path() / "secret.txt", "secret");
    // The name begins with "cache", so a comparison of path strings by prefix would take this
    // sibling for a part of the cache.
    write_file(temp.path() / "cache-evil" / "x.jpg", "sibling");
    std::filesystem::create_symlink(temp.path() / "secret.txt", cache / "thumbnails" / "link.jpg");
    // A path through this link reads as below the cache but leads to its parent, while inner.jpg
    // links to a file that stays inside and must be served.
    std::filesystem::create_symlink(temp.path(), cache / "up");
    std::filesystem::create_symlink(cache / "thumbnails" / "ab.jpg", cache / "inner.jpg");

    const auto inside = resolve_asset_path(encode((cache / "thumbnails" / "ab.jpg").string()), cache);
    ASSERT_TRUE(inside.has_value());
    // Compared with the canonical path, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(*inside, std::filesystem::canonical(cache / "thumbnails" / "ab.jpg"));
    EXPECT_TRUE(resolve_asset_path(encode((cache / "peak" / "c d é.png").string()), cache).has_value());
    EXPECT_TRUE(resolve_asset_path(encode((cache / "inner.jpg").string()), cache).has_value());
    // The scope given through a link of its own still works.
    std::filesystem::create_symlink(cache, temp.path() / "cache-link");
    EXPECT_TRUE(resolve_asset_path(encode((cache / "thumbnails" / "ab.jpg").string()), temp.path() / "cache-link"));

    // The third entry is not encoded again: its %2E%2E parts turn into ".." only on decoding, and
    // two of them climb from thumbnails over cache to secret.txt. Further down come folders
    // instead of files, a missing file, a relative path and an encoded NUL after a valid name.
    const std::string refused[] = {
        encode((temp.path() / "secret.txt").string()),
        encode((cache / ".." / "secret.txt").string()),
        "/" + (cache / "thumbnails" / "%2E%2E" / "%2E%2E" / "secret.txt").string(),
        encode((cache / "thumbnails" / "link.jpg").string()),
        encode((cache / "up" / "secret.txt").string()),
        encode((temp.path() / "cache-evil" / "x.jpg").string()),
        encode((cache / "thumbnails").string()),
        encode(cache.string()),
        encode((cache / "thumbnails" / "missing.jpg").string()),
        encode("thumbnails/ab.jpg"),
        encode((cache / "thumbnails" / "ab.jpg").string()) + "%00",
        "",
        "/",
    };
    for (const auto& url_path : refused) EXPECT_EQ(resolve_asset_path(url_path, cache), std::nullopt) << url_path;
    // A scope that does not exist has no real path, so even an existing file is refused.
    EXPECT_EQ(resolve_asset_path(encode((cache / "thumbnails" / "ab.jpg").string()), temp.path() / "no-cache"),
              std::nullopt);
    // No cache folder at all (no home to put it in): nothing is served, not even from the root.
    EXPECT_EQ(resolve_asset_path(encode((cache / "thumbnails" / "ab.jpg").string()), std::filesystem::path()),
              std::nullopt);
}

TEST(ContentType, ByExtensionAnyCase) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-x1.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-x1.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("ab.JPG"), "image/jpeg");
    EXPECT_EQ(content_type_for("ab_t05.png"), "image/png");
    EXPECT_EQ(content_type_for("noextension"), "application/octet-stream");
}

TEST(Navigation, OnlyTheApplicationsOwnPages) {
    EXPECT_TRUE(is_app_uri("app://localhost/index.html"));
    EXPECT_TRUE(is_app_uri("app://localhost/"));
    // "localhost.evil" shows that the host must end at the slash, and "APP" that the scheme is
    // matched by exact case.
    for (const char* uri : {"file:///etc/passwd", "https://example.org/", "app://other/index.html",
                            "app://localhost.evil/", "asset://localhost/%2Fetc", "about:blank", "APP://localhost/"}) {
        EXPECT_FALSE(is_app_uri(uri)) << uri;
    }
}

TEST(Locale, FromTheEnvironmentInOrder) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        std::optional<std::string> tag;
    };
    // An empty LC_ALL counts as unset and the search goes on, but "C" there ends it: the German
    // LANG behind it is not used. The codeset after "." and the modifier after "@" are dropped.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
        {"", "fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
        {"pt_BR", "fr_CA.UTF-8", "de_DE.UTF-8", "pt-BR"},
        {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, "ru", "ru"},
        {"C", nullptr, "de_DE.UTF-8", std::nullopt},
        {nullptr, "POSIX", nullptr, std::nullopt},
        {nullptr, nullptr, "C.UTF-8", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locale_tag(c.all, c.messages, c.lang), c.tag) << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace marlowen::shell
