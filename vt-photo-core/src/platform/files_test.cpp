/*
 * Exercises replacing, naming and checking files on a real temporary folder. The replacement is
 * run with both ways of naming, through success, a write cut short and a blocked rename, and the
 * folder's listing is compared each time so that a leftover temporary shows. Unique names are made
 * by the writer and read back, then a table of malformed ones is tried.
 */
#include "vt_photo_core/platform/files.hpp"

#include "child_process.hpp"
#include "file_size_limit.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vt_photo_core::platform {
namespace {

using vt_photo_core::testing::read_file;
using vt_photo_core::testing::TempDir;
using vt_photo_core::testing::write_file;

// Dot files are listed too, so a forgotten unique temporary would appear here. The set makes the
// comparison independent of the order in which the folder is read.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The second member only labels the failure messages.
const std::pair<TemporaryName, const char*> namings[] = {{TemporaryName::unique, "unique"},
                                                         {TemporaryName::tmp_suffix, "tmp_suffix"}};

TEST(PlatformFiles, ReplaceLeavesTheNewBytesOrTheOldFileAndNoTemporary) {
    for (const auto& [naming, what] : namings) {
        TempDir dir;
        ASSERT_TRUE(replace_file(dir / "a.xmp", "first", naming)) << what;
        // The second call meets an existing target, which the rename has to replace.
        ASSERT_TRUE(replace_file(dir / "a.xmp", "second", naming)) << what;
        EXPECT_EQ(read_file(dir / "a.xmp"), "second") << what;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.xmp"}) << what;

        // A write that fails halfway: the old file stays whole, the temporary goes.
        const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
            // The limit holds for a whole process, so it is set in a child and cannot disturb the
            // other tests. The 22 bytes written below do not fit into 4.
            if (!testing::limit_file_size(4)) return "no file size limit";
            const Result<void> result = replace_file(dir / "a.xmp", "longer than four bytes", naming);
            if (result) return "the write went through";
            // The child reports what went wrong, and an empty string means success. The text
            // looked for is the system's message for EFBIG, so a failure for another reason does
            // not pass.
            return result.error().message().find("File too large") == std::string::npos ? result.error().message() : "";
        });
        EXPECT_TRUE(outcome.passed()) << what << ": " << outcome.describe();
        EXPECT_EQ(read_file(dir / "a.xmp"), "second") << what;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.xmp"}) << what;

        // A rename that fails (a folder is in the way): the error names the target, nothing is left.
        std::filesystem::create_directories(dir / "taken" / "inside");
        // A file cannot be renamed over a folder, so the writing succeeds and only the last step
        // fails.
        const Result<void> blocked = replace_file(dir / "taken", "bytes", naming);
        ASSERT_FALSE(blocked) << what;
        // rfind with position 0 tests for a prefix: the message must begin with the target's path,
        // not with that of the temporary.
        EXPECT_EQ(blocked.error().message().rfind((dir / "taken").string() + ": ", 0), 0u)
            << what << ": " << blocked.error().message();
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.xmp", "taken"})) << what;
    }
}

// Both temporaries for one target are alive at once, and the second is renamed while the first is
// still pending.
TEST(PlatformFiles, UniqueTemporariesNeverMeetAndAreRemovedWhenDropped) {
    TempDir dir;
    Result<TemporaryFile> first = TemporaryFile::create(dir / "p.jpg", TemporaryName::unique, 0644);
    Result<TemporaryFile> second = TemporaryFile::create(dir / "p.jpg", TemporaryName::unique, 0644);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), dir.path());
    ASSERT_TRUE(first->write_synced("one"));
    ASSERT_TRUE(second->write_synced("two"));
    ASSERT_TRUE(std::move(*second).rename_over_target());
    // The target holds what was renamed onto it; the first temporary, though written, has not
    // touched it.
    EXPECT_EQ(read_file(dir / "p.jpg"), "two");

    // Copied before the move, because the path is needed after its owner is gone.
    const std::filesystem::path dropped = first->path();
    EXPECT_TRUE(std::filesystem::exists(dropped));
    { TemporaryFile gone = std::move(*first); }
    // The move made `gone` the only owner, and the end of its scope unlinked the file.
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.jpg"});
}

// The sweeps of leftovers read back what the writer names, and nothing else.
TEST(PlatformFiles, UniqueTemporaryNamesReadBackAsTheirTargetAndWriter) {
    TempDir dir;
    // Awkward targets on purpose: several dots, a leading dot that gives a name starting with two,
    // and "7.12.3", whose own numbers must not be taken for the process or the counter.
    for (const std::string target : {"a.jpg.xmp", "0123456789abcdef_t07.png", ".hidden", "7.12.3"}) {
        Result<TemporaryFile> file = TemporaryFile::create(dir / target, TemporaryName::unique);
        ASSERT_TRUE(file) << target;
        // Only the file name is read, as the reader expects a leading dot and no folder.
        EXPECT_EQ(read_unique_temporary_name(file->path().filename().native()),
                  (UniqueTemporaryName{target, process_id()}))
            << file->path();
    }
    const struct {
        std::string_view name;
        std::optional<UniqueTemporaryName> read;
    } cases[] = {
        {".a.jpg.xmp.4242.0.part", UniqueTemporaryName{"a.jpg.xmp", 4242}},
        {"a.jpg.xmp.4242.0.part", std::nullopt},          // no leading dot
        {".a.jpg.xmp.4242.part", std::nullopt},           // one number only
        {".a.jpg.xmp.x.0.part", std::nullopt},            // no process
        {".a.jpg.xmp.0.0.part", std::nullopt},            // no process has the id 0
        {".a.jpg.xmp.-1.0.part", std::nullopt},           // nor a negative one
        {".a.jpg.xmp.99999999999.0.part", std::nullopt},  // more than a process id holds
        {".a.jpg.xmp.4242.0x1.part", std::nullopt},
        {".a.jpg.xmp.4242..part", std::nullopt},
        {".4242.0.part", std::nullopt},  // no target
        {".a.jpg.xmp.4242.0.tmp", std::nullopt},
        {".part", std::nullopt},
    };
    // A refused name gives an empty optional, so one comparison covers both outcomes.
    for (const auto& c : cases) EXPECT_EQ(read_unique_temporary_name(c.name), c.read) << c.name;
}

// A link counts by what it leads to: the one to a file exists, the dangling one does not.
TEST(PlatformFiles, FileExistsFollowsLinks) {
    TempDir dir;
    write_file(dir / "file", "");
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    EXPECT_TRUE(file_exists(dir / "file"));
    EXPECT_TRUE(file_exists(dir / "link"));
    // Existence is not limited to regular files: a folder passes too.
    EXPECT_TRUE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(dir / "dangling"));
    EXPECT_FALSE(file_exists(dir / "nothing"));
    // A path below a regular file makes stat fail with ENOTDIR instead of ENOENT, and this too
    // must read as absent.
    EXPECT_FALSE(file_exists(dir / "file" / "below"));
}

}  // namespace
}  // namespace vt_photo_core::platform
