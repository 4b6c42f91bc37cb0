/*
 * Builds real folder trees in a temporary directory and checks what folder_walk does with them:
 * which files go to the photo callback and which to the second one, in what order, how deep it
 * goes and what stops it. Most checks go through the walk helper, which always accepts a photo and
 * never sets the cancel flag. The stopping test therefore calls folder_walk directly, so that it
 * can drive the flag and the callback's answer itself.
 */
#include "vt_photo_core/analysis/folder_walk.hpp"

#include "temp_dir.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace vt_photo_core {
namespace {

using testing::TempDir;
using testing::write_file;

// The photos the walk hands out, in order; the other files it shows go to `others` when given.
std::vector<std::filesystem::path> walk(const std::filesystem::path& root,
                                        std::set<std::filesystem::path>* others = nullptr) {
    std::atomic<bool> cancel{false};
    std::vector<std::filesystem::path> found;
    folder_walk(
        root, cancel,
        [&](std::filesystem::path p) {
            found.push_back(std::move(p));
            return true;
        },
        [&](const std::filesystem::path& p) {
            if (others != nullptr) others->insert(p);
        });
    return found;
}

TEST(FolderWalk, HandsOutRegularPhotoFilesOnlyAndNeverFollowsLinks) {
    TempDir dir;
    write_file(dir / "a.JPG", "x");
    write_file(dir / "b.cr2", "x");
    write_file(dir / "c.mp4", "x");
    write_file(dir / "c.JPG.xmp", "x");
    write_file(dir / "sub/d.heic", "x");
    // This folder lies beside the temporary directory, not in it, so the walk could reach e.jpg
    // only by following the link "linked".
    write_file(dir.path().parent_path() / (dir.path().filename().string() + "-outside") / "e.jpg", "x");
    std::filesystem::create_symlink(dir.path().parent_path() / (dir.path().filename().string() + "-outside"),
                                    dir / "linked");
    std::filesystem::create_symlink(dir / "a.JPG", dir / "link.jpg");
    // The FIFO has a photo's extension, so only its file type can keep it out of the results.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    write_file(dir / "sub/e.MOV", "x");
    std::filesystem::create_symlink(dir / "c.mp4", dir / "link.mp4");
    std::set<std::filesystem::path> others;
    auto found = walk(dir.path(), &others);
    // Removed by hand because it is outside dir, and before the checks, which compare only paths
    // and no longer need the files.
    std::filesystem::remove_all(dir.path().parent_path() / (dir.path().filename().string() + "-outside"));
    std::set<std::filesystem::path> got(found.begin(), found.end());
    EXPECT_EQ(got, (std::set<std::filesystem::path>{dir / "a.JPG", dir / "b.cr2", dir / "sub/d.heic"}));
    // The same walk shows the other regular files: no links, no FIFO, nothing outside.
    EXPECT_EQ(others, (std::set<std::filesystem::path>{dir / "c.mp4", dir / "c.JPG.xmp", dir / "sub/e.MOV"}));
    // The set above would hide a photo handed out twice; the length of the vector does not.
    EXPECT_EQ(found.size(), 3u);
    // Files of a folder come before its subfolders' files.
    EXPECT_EQ(found.back(), dir / "sub/d.heic");
}

// Each folder's files in listing order, then its subfolders, the last listed first.
TEST(FolderWalk, FilesInListingOrderThenSubfoldersLastListedFirst) {
    TempDir dir;
    for (int i = 0; i < 6; ++i) {
        write_file(dir / fmt::format("f{}.jpg", i), "x");
        write_file(dir / fmt::format("s{}", i) / "inner.jpg", "x");
    }
    std::vector<std::filesystem::path> expected;
    std::vector<std::filesystem::path> folders;
    // The standard leaves the listing order open, so the expectation is read from the same
    // unchanged directory instead of being written down.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.is_directory()) {
            folders.push_back(entry.path() / "inner.jpg");
        } else {
            expected.push_back(entry.path());
        }
    }
    // Subfolders listed as s2, s0, s1 are expected as s1, s0, s2. With one file in each, the order
    // of the files shows the order of the folders.
    expected.insert(expected.end(), folders.rbegin(), folders.rend());
    EXPECT_EQ(walk(dir.path()), expected);
}

TEST(FolderWalk, DepthLimitSkipsTheFolderBelowWithOneWarning) {
    TempDir dir;
    std::filesystem::path deep = dir.path();
    // Folder n below the root holds level<n>.jpg. After the loop, deep names the 33rd folder, the
    // one that the warning has to mention.
    for (int level = 1; level <= 33; ++level) {
        deep /= "d";
        write_file(deep / fmt::format("level{}.jpg", level), "x");
    }
    // Must exist before the walk starts, since it collects only lines written during its lifetime.
    log::Capture capture;
    const auto found = walk(dir.path());
    ASSERT_EQ(found.size(), 32u);
    EXPECT_EQ(found.back().filename(), "level32.jpg");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::warn);
    EXPECT_EQ(lines[0].target, "vt_photo_core::pipeline");
    EXPECT_EQ(lines[0].message, "глубина каталогов > 32, ветка пропущена: " + path_text(deep));
}

TEST(FolderWalk, StopsAtOnceOnCancelOrFalseAndToleratesAMissingRoot) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) write_file(dir / fmt::format("f{}.jpg", i), "x");
    write_file(dir / "sub/g.jpg", "x");

    std::atomic<bool> cancel{false};
    int calls = 0;
    // The first call answers 1 < 1, which is false, so one photo of the eleven is seen.
    folder_walk(dir.path(), cancel, [&](std::filesystem::path) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);

    calls = 0;
    // Here the callback keeps answering true, so only the flag it sets can end the walk.
    folder_walk(dir.path(), cancel, [&](std::filesystem::path) {
        ++calls;
        cancel = true;
        return true;
    });
    EXPECT_EQ(calls, 1);

    EXPECT_TRUE(walk(dir / "missing").empty());
}

}  // namespace
}  // namespace vt_photo_core
