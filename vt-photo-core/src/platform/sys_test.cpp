#include "vt_photo_core/platform/sys.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::read_file;
using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

TEST(FileopsSys, RenameNeverReplaces) {
    TempDir dir;
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");

    Result<bool> taken = rename_no_replace(dir / "a", dir / "b");
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_FALSE(*taken);
    EXPECT_EQ(read_file(dir / "a"), "first");
    EXPECT_EQ(read_file(dir / "b"), "second");

    Result<bool> renamed = rename_no_replace(dir / "a", dir / "c");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_TRUE(*renamed);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "c"), "first");

    Result<bool> missing = rename_no_replace(dir / "a", dir / "d");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind((dir / "a").string() + ": No such file", 0), 0u)
        << missing.error().message();
}

TEST(FileopsSys, CreateFoldersMakesMissingParentsPrivate) {
    TempDir dir;
    ASSERT_TRUE(create_folders(dir / "x" / "y" / "z/", 0700));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "x" / "y").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(create_folders(dir / "x" / "y" / "z", 0700));  // already there

    write_file(dir / "file", "");
    Result<void> blocked = create_folders(dir / "file" / "sub", 0700);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message().find("Not a directory"), std::string::npos) << blocked.error().message();
}

TEST(FileopsSys, WholeFileAndMissingFile) {
    TempDir dir;
    Result<std::optional<std::string>> missing = read_whole_file(dir / "none");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    const std::string bytes(200000, 'q');
    write_file(dir / "big", bytes);
    Result<std::optional<std::string>> read = read_whole_file(dir / "big");
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, bytes);

    EXPECT_FALSE(read_whole_file(dir.path()));  // a folder cannot be read: an error, not "missing"
}

}  // namespace
}  // namespace vt_photo_core::platform
