/*
 * Runs the move functions on real files in temporary folders and the rejected-folder path rules on
 * plain strings. The rename can be done along several roads, so the tests that matter most repeat
 * for each road and expect identical results and error texts. The road is a process-wide setting,
 * which is why a scope guard changes it and restores it.
 */
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/paths.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The target's two missing folders are created on the way, and the content must arrive unchanged
// under the new name.
TEST(FileopsMove, MovesAndMakesMissingFolders) {
    TempDir dir;
    write_file(dir / "a.jpg", "photo");
    const fs::path target = dir / "_Rejected" / "sub" / "a.jpg";
    ASSERT_TRUE(move_no_overwrite_checked(dir / "a.jpg", target));
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(read_file(target), "photo");
}

// Sets the rename road for one test and puts the automatic one back afterwards.
class Road {
public:
    // The destructor restores the automatic road even when an ASSERT leaves the test early, so
    // later tests are not affected by a forced one.
    explicit Road(platform::RenameRoad road) { platform::force_rename_road(road); }
    ~Road() { platform::force_rename_road(platform::RenameRoad::automatic); }
};

constexpr platform::RenameRoad every_road[] = {platform::RenameRoad::automatic, platform::RenameRoad::link,
                                               platform::RenameRoad::reservation};

// Each road gets a fresh folder, since the last steps of a round use up a.jpg. The order matters:
// all refused moves come first and must leave source and targets as they were, and only then does
// the one successful move run.
TEST(FileopsMove, EveryRoadMovesAndNeverReplaces) {
    for (const platform::RenameRoad road : every_road) {
        SCOPED_TRACE(static_cast<int>(road));
        const Road forced(road);
        TempDir dir;
        write_file(dir / "a.jpg", "source");
        write_file(dir / "b.jpg", "target");
        write_file(dir / "empty", "");
        // The link points at a name that does not exist, so a check that follows links would call
        // this target free.
        fs::create_symlink(dir / "nowhere", dir / "dangling");

        // The checked move finds the taken name itself and answers with its own message, unlike
        // the raw moves below, which return the system's text.
        Result<void> checked = move_no_overwrite_checked(dir / "a.jpg", dir / "b.jpg");
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(),
                  "цель уже существует: " + (dir / "b.jpg").string() + " - не перезаписываем");

        // A target that appears after the check (here: the raw move) is still never replaced, be
        // it a file, an empty file or a dangling link.
        for (const fs::path& target : {dir / "b.jpg", dir / "empty", dir / "dangling"}) {
            Result<void> raw = move_file_ex(dir / "a.jpg", target);
            ASSERT_FALSE(raw) << target;
            // EEXIST is 17, printed in hexadecimal as 0x11.
            EXPECT_EQ(raw.error().message(), "File exists (код 0x11)");
        }
        EXPECT_EQ(read_file(dir / "a.jpg"), "source");
        EXPECT_EQ(read_file(dir / "b.jpg"), "target");
        // The size alone shows that the empty target was not filled with the source's six bytes.
        EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
        EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

        ASSERT_TRUE(move_file_ex(dir / "a.jpg", dir / "c.jpg"));
        EXPECT_FALSE(fs::exists(dir / "a.jpg"));
        EXPECT_EQ(read_file(dir / "c.jpg"), "source");
        // A move made by linking the new name and then removing the old one passes through a count
        // of 2; ending at 1 shows that no second name is left.
        EXPECT_EQ(fs::hard_link_count(dir / "c.jpg"), 1u);

        // A refused rename leaves no reservation behind.
        Result<void> missing = move_file_ex(dir / "gone.jpg", dir / "d.jpg");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "No such file or directory (код 0x2)");
        EXPECT_FALSE(fs::exists(dir / "d.jpg"));
    }
}

TEST(FileopsMove, FailuresNameTheSystemError) {
    TempDir dir;
    // The target's folder x is missing and gets created first, so the error seen here comes from
    // the rename, which finds no source: ENOENT, 2.
    Result<void> missing = move_no_overwrite_checked(dir / "gone.jpg", dir / "x" / "gone.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (код 0x2)");

    write_file(dir / "a.jpg", "a");
    write_file(dir / "file", "not a folder");
    // "file" is a regular file, so no folder can be made below it and the move stops before the
    // rename, leaving the source alone.
    Result<void> no_folder = move_no_overwrite_checked(dir / "a.jpg", dir / "file" / "sub" / "a.jpg");
    ASSERT_FALSE(no_folder);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // system's part of the message open.
    EXPECT_EQ(no_folder.error().message().rfind("не создать папку " + (dir / "file" / "sub").string() + ": ", 0), 0u)
        << no_folder.error().message();
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
}

// A move between file systems has to fail with EXDEV (18, hexadecimal 0x12) on each road, with the
// source kept and nothing left at the target.
TEST(FileopsMove, NeverCopiesAcrossFileSystems) {
    TempDir dir;
    struct stat here {
    }, shm{};
    // The test means something only when the two folders are on different devices, so equal device
    // numbers or a failed stat skip it.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    write_file(dir / "a.jpg", "photo");
    // The process id keeps parallel runs from sharing a name in this common folder.
    const fs::path target = fs::path("/dev/shm") / ("marlowen-move-" + std::to_string(::getpid()) + ".jpg");
    for (const platform::RenameRoad road : every_road) {
        const Road forced(road);
        Result<void> moved = move_file_ex(dir / "a.jpg", target);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message(), "Invalid cross-device link (код 0x12)");
    }
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    EXPECT_FALSE(fs::exists(target));
}

TEST(FileopsPaths, RejectedTarget) {
    const fs::path root = "/shoot";
    Result<fs::path> target = rejected_target(root, "/shoot/sub/a.jpg");
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, fs::path("/shoot/_Rejected/sub/a.jpg"));

    struct Case {
        const char* path;
        const char* error;
    };
    // Covers a result folder spelled in another case, a file already selected, and paths not below
    // the root: the root itself, a relative path, and one that begins with the root but climbs out
    // through "..".
    const Case refused[] = {
        {"/shoot/_REJECTED/a.jpg", "кадр уже в _Rejected"},
        {"/shoot/_Selected/a.jpg", "кадр лежит в _Selected - не перемещаю"},
        {"/elsewhere/a.jpg", "кадр /elsewhere/a.jpg лежит вне съёмки /shoot"},
        {"/shoot", "кадр /shoot лежит вне съёмки /shoot"},
        {"/shoot/../etc/passwd", "кадр /shoot/../etc/passwd лежит вне съёмки /shoot"},
        {"a.jpg", "кадр a.jpg лежит вне съёмки /shoot"},
    };
    for (const Case& c : refused) {
        Result<fs::path> answer = rejected_target(root, c.path);
        ASSERT_FALSE(answer) << c.path;
        EXPECT_EQ(answer.error().message(), c.error);
    }
    EXPECT_EQ(selected_dir(root), fs::path("/shoot/_Selected"));
}

}  // namespace
}  // namespace vt_photo_core::fileops
