/*
 * Runs the file functions against real files in a temporary folder made anew for each test. The
 * cases concentrate on the line between an ordinary answer and an error: a taken name or a missing
 * entry must come back as a value, a missing parent or a folder read as a file as a failure.
 * Results are checked from outside too, through read_file and plain stat.
 */
#include "vt_photo_core/platform/sys.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::read_file;
using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

TEST(FileopsSys, NewFileNeverReplacesAndLeavesNothingHalfWritten) {
    TempDir dir;
    write_file(dir / "taken", "first");
    Result<bool> taken = write_new_file(dir / "taken", "second");
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_FALSE(*taken);
    EXPECT_EQ(read_file(dir / "taken"), "first");

    Result<bool> made = write_new_file(dir / "new", "bytes", 0600);
    ASSERT_TRUE(made && *made);
    EXPECT_EQ(read_file(dir / "new"), "bytes");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &info), 0);
    // The mode passes through the umask; 0600 has only owner bits, which usual umasks leave alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Result<bool> nowhere = write_new_file(dir / "missing" / "x", "bytes");
    ASSERT_FALSE(nowhere);
    // rfind with position 0 matches only at the start, so the message must begin with the full
    // path, followed by the system's text.
    EXPECT_EQ(nowhere.error().message().rfind((dir / "missing" / "x").string() + ": No such file", 0), 0u)
        << nowhere.error().message();
}

TEST(FileopsSys, EntriesAreLookedAtWithOrWithoutFollowingLinks) {
    TempDir dir;
    write_file(dir / "file", "12345");
    // The target is never created: lstat finds the link itself, while stat follows it and gets
    // ENOENT.
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    Result<std::optional<EntryStat>> file = stat_entry_at(dir / "file");
    ASSERT_TRUE(file && *file);
    EXPECT_TRUE((*file)->is_regular);
    EXPECT_EQ((*file)->size, 5u);
    EXPECT_EQ((*file)->owner, user_id());

    Result<std::optional<EntryStat>> link = stat_entry_at(dir / "dangling");
    ASSERT_TRUE(link && *link);
    EXPECT_TRUE((*link)->is_link);
    // Followed, the dangling link and a path through a file are both "nothing there".
    for (const std::filesystem::path& absent : {dir / "dangling", dir / "file" / "below", dir / "none"}) {
        Result<std::optional<EntryStat>> missing = stat_path(absent);
        ASSERT_TRUE(missing) << absent;
        EXPECT_FALSE(missing->has_value()) << absent;
    }
}

TEST(FileopsSys, ReadsStopAtTheLimitOrTheEnd) {
    TempDir dir;
    write_file(dir / "f", "abcdef");
    for (const auto& [limit, expected] : {std::pair<std::size_t, std::string>{4, "abcd"}, {100, "abcdef"}, {0, ""}}) {
        // Opened anew for each limit, because read_up_to continues from the file position the
        // previous read left.
        Result<File> file = File::open(dir / "f", OpenMode::read);
        ASSERT_TRUE(file);
        Result<std::string> read = file->read_up_to(limit);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, expected) << limit;
    }
    Result<File> file = File::open(dir / "f", OpenMode::read);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->close_reporting());
    EXPECT_FALSE(file->is_open());
    EXPECT_TRUE(file->close_reporting());  // closing again is a no-op, never a second close
}

TEST(FileopsSys, CreateFoldersMakesMissingParentsPrivate) {
    TempDir dir;
    // The trailing slash adds an empty last part to the path, which create_folders has to skip.
    ASSERT_TRUE(create_folders(dir / "x" / "y" / "z/", 0700));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "x" / "y").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(create_folders(dir / "x" / "y" / "z", 0700));  // already there

    write_file(dir / "file", "");
    // mkdir on "file" gives EEXIST, then stat finds a regular file, so the walk ends with ENOTDIR
    // before "sub" is tried.
    Result<void> blocked = create_folders(dir / "file" / "sub", 0700);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message().find("Not a directory"), std::string::npos) << blocked.error().message();
}

TEST(FileopsSys, WholeFileAndMissingFile) {
    TempDir dir;
    Result<std::optional<std::string>> missing = read_whole_file(dir / "none");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    // Longer than the 65536-byte buffer of read_up_to, so at least four reads must be joined in
    // order: three full ones make 196608 bytes, and 3392 remain.
    const std::string bytes(200000, 'q');
    write_file(dir / "big", bytes);
    Result<std::optional<std::string>> read = read_whole_file(dir / "big");
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, bytes);

    // Opening a folder read-only succeeds; it is the read that fails, so the error comes from
    // read_up_to.
    EXPECT_FALSE(read_whole_file(dir.path()));  // a folder cannot be read: an error, not "missing"
}

}  // namespace
}  // namespace vt_photo_core::platform
