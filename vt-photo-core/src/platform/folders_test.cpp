/*
 * Checks the folder listing against real entries in a temporary folder: each kind an entry can
 * have, an empty folder, and paths that cannot be opened as folders. The listing is read to its
 * end and compared as a whole, so an extra entry fails the test as much as a lost one.
 */
#include "vt_photo_core/platform/folders.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

TEST(PlatformFolders, EntriesAreListedWithTheirOwnKind) {
    TempDir dir;
    write_file(dir / "a.jpg", "x");
    std::filesystem::create_directory(dir / "sub");
    // Links to a file, to a folder and to nothing must all come back as links, which fails if the
    // target is examined instead.
    std::filesystem::create_symlink(dir / "a.jpg", dir / "to file");
    std::filesystem::create_symlink(dir / "sub", dir / "to folder");
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    Result<FolderListing> listing = FolderListing::open(dir.path());
    ASSERT_TRUE(listing) << listing.error().message();
    // Sorted by name, because readdir promises no order.
    std::map<std::string, EntryKind> seen;
    while (std::optional<FolderEntry> entry = listing->next()) seen.emplace(entry->name, entry->kind);
    const std::map<std::string, EntryKind> expected = {
        {"a.jpg", EntryKind::file},     {"sub", EntryKind::folder},    {"to file", EntryKind::link},
        {"to folder", EntryKind::link}, {"dangling", EntryKind::link}, {"pipe", EntryKind::other},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(listing->next());  // the end stays the end

    Result<FolderListing> empty = FolderListing::open(dir / "sub");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->next());
}

TEST(PlatformFolders, WhatIsNotAFolderCannotBeListed) {
    TempDir dir;
    write_file(dir / "file", "");
    const struct {
        std::filesystem::path path;
        const char* text;
    } cases[] = {{dir / "missing", "No such file"}, {dir / "file", "Not a directory"}};
    for (const auto& c : cases) {
        Result<FolderListing> listing = FolderListing::open(c.path);
        ASSERT_FALSE(listing) << c.path;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // path.
        EXPECT_EQ(listing.error().message().rfind(c.path.string() + ": " + c.text, 0), 0u) << listing.error().message();
    }
}

}  // namespace
}  // namespace vt_photo_core::platform
