/*
 * Tests the trash on real folders: how paths are encoded and names chosen, which trash a file goes
 * to and what must be refused. XDG_DATA_HOME points into a temp folder wherever files are moved,
 * so the user's own trash stays out of it. Volume tests need a second file system, so they mount a
 * tmpfs in a child process, hand their findings back as text and skip where mounting is not
 * possible. Several also run check_recycle_volumes, to see that the check made beforehand agrees
 * with the trash code.
 */
#include "vt_photo_core/fileops/trash.hpp"
#include "vt_photo_core/fileops/recycle.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::write_file;

// "[Trash Info]", the given Path= and a DeletionDate= in local time, nothing else.
bool is_trash_info(const std::string& text, const std::string& path) {
    // Only the shape of the date is checked, as its value depends on the local time zone.
    // regex_match must cover the whole text, so an extra line fails.
    const std::regex form(R"(\[Trash Info\]\nPath=([^\n]*)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
    std::smatch match;
    return std::regex_match(text, match, form) && match[1] == path;
}

TEST(FileopsTrash, PathIsPercentEncoded) {
    struct Case {
        std::string in, out;
    };
    // A percent sign must itself become %25, or a reader would take it for the start of an escape.
    // A bare line break would end the Path= line early. Letters outside ASCII are encoded byte by
    // byte: с is D1 81 in UTF-8 and gives %D1%81.
    const Case cases[] = {
        {"/shoot/a.jpg", "/shoot/a.jpg"},
        {"/my shoot/100%.jpg", "/my%20shoot/100%25.jpg"},
        {"/съёмка/a#b?.jpg", "/%D1%81%D1%8A%D1%91%D0%BC%D0%BA%D0%B0/a%23b%3F.jpg"},
        {"line\nbreak", "line%0Abreak"},
    };
    for (const Case& c : cases) EXPECT_EQ(trash_path_encode(c.in), c.out) << c.in;

    std::time_t at = 0;
    EXPECT_TRUE(is_trash_info(trash_info_text("/a b", at), "/a%20b")) << trash_info_text("/a b", at);
}

TEST(FileopsTrash, HomeTrashTakesFilesOnItsDevice) {
    TempDir dir;
    // The data folder does not exist yet, so the test sees both the lookup that must not make it
    // and the move that must.
    ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(home_trash_dir(), dir / "data" / "Trash");
    write_file(dir / "my shoot" / "a.jpg", "first");
    write_file(dir / "my shoot" / "sub" / "a.jpg", "second");

    // Inspecting never makes the trash.
    Result<TrashLocation> seen = locate_trash(dir / "my shoot" / "a.jpg", TrashCreation::never);
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(seen->kind, TrashKind::home);
    EXPECT_FALSE(fs::exists(dir / "data"));

    Result<fs::path> first = move_to_trash(dir / "my shoot" / "a.jpg");
    ASSERT_TRUE(first) << first.error().message();
    // Same file name from another folder: the info file of the first already holds a.jpg, so the
    // second attempt takes a.jpg.2.
    Result<fs::path> second = move_to_trash(dir / "my shoot" / "sub" / "a.jpg");
    ASSERT_TRUE(second) << second.error().message();

    const fs::path trash = dir / "data" / "Trash";
    EXPECT_EQ(*first, trash / "files" / "a.jpg");
    EXPECT_EQ(*second, trash / "files" / "a.jpg.2");
    EXPECT_EQ(read_file(trash / "files" / "a.jpg"), "first");
    EXPECT_EQ(read_file(trash / "files" / "a.jpg.2"), "second");
    EXPECT_FALSE(fs::exists(dir / "my shoot" / "a.jpg"));
    // The slash is not encoded, so the encoded folder and the plain rest of the path can simply be
    // joined. The home trash records absolute paths.
    const std::string encoded = trash_path_encode((dir / "my shoot").string());
    EXPECT_TRUE(is_trash_info(read_file(trash / "info" / "a.jpg.trashinfo"), encoded + "/a.jpg"))
        << read_file(trash / "info" / "a.jpg.trashinfo");
    EXPECT_TRUE(is_trash_info(read_file(trash / "info" / "a.jpg.2.trashinfo"), encoded + "/sub/a.jpg"));
    // The trash holds private files, so nobody but the owner may look inside.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(FileopsTrash, LeftoverNamesAndFailuresLeaveNoInfoBehind) {
    TempDir dir;
    ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    const fs::path trash = dir / "data" / "Trash";
    // An orphan in files/ without its info: the reservation succeeds but the move must not replace it.
    write_file(trash / "files" / "a.jpg", "orphan");
    fs::permissions(trash, fs::perms::owner_all, fs::perm_options::replace);
    write_file(dir / "shoot" / "a.jpg", "photo");
    // Attempt 1 writes a.jpg.trashinfo, but the move finds the orphan in files/ and fails; the
    // info is removed again and attempt 2 takes a.jpg.2.
    Result<fs::path> kept = move_to_trash(dir / "shoot" / "a.jpg");
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, trash / "files" / "a.jpg.2");
    EXPECT_EQ(read_file(trash / "files" / "a.jpg"), "orphan");
    EXPECT_FALSE(fs::exists(trash / "info" / "a.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(trash / "info" / "a.jpg.2.trashinfo"));

    // The file is found missing before any name is reserved, so no info file can be left over.
    EXPECT_FALSE(move_to_trash(dir / "shoot" / "missing.jpg"));
    EXPECT_FALSE(fs::exists(trash / "info" / "missing.jpg.trashinfo"));
}

TEST(FileopsTrash, NameTooLongForItsInfoFileIsShortened) {
    // 250 bytes: the name fits the shoot's folder, but "NAME.trashinfo" would not fit info/.
    struct Case {
        std::string name;
        int attempt;
        std::string expected;
    };
    // 246 + 4 = 250 bytes, 5 over the limit of 245. Attempt 1 cuts the stem to 241; attempt 12
    // needs 3 more bytes for .12 and cuts it to 238. In the ж case the cut would fall at byte 241,
    // the second half of the letter, and so moves back to 240.
    const std::string long_name = std::string(246, 'a') + ".jpg";
    const Case cases[] = {
        {"a.jpg", 1, "a.jpg"},
        {"a.jpg", 3, "a.jpg.3"},
        {long_name, 1, std::string(241, 'a') + ".jpg"},
        {long_name, 12, std::string(238, 'a') + ".jpg.12"},
        // Never cut inside a character: the cut lands before ж rather than in its middle.
        {std::string(240, 'b') + "ж" + "ccc.jpg", 1, std::string(240, 'b') + ".jpg"},
    };
    for (const Case& c : cases) {
        const std::string name = trash_entry_name(c.name, c.attempt);
        EXPECT_EQ(name, c.expected) << c.name << " " << c.attempt;
        // This is what the shortening is for: the info file's name must fit the limit of 255
        // bytes.
        EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u);
    }

    TempDir dir;
    ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    const fs::path photo = dir / "shoot" / long_name;
    write_file(photo, "photo");
    Result<fs::path> kept = move_to_trash(photo);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->filename().string(), std::string(241, 'a') + ".jpg");
    const std::string info = read_file(dir / "data" / "Trash" / "info" / (kept->filename().string() + ".trashinfo"));
    // Only the name inside the trash is shortened. Path= must keep all 250 bytes, or the photo
    // could not be put back under its own name.
    EXPECT_NE(info.find("\nPath=" + trash_path_encode(fs::canonical(dir / "shoot").string() + "/" + long_name) + "\n"),
              std::string::npos)
        << info;
}

TEST(FileopsTrash, HomeTrashThatIsALinkIsRefused) {
    TempDir dir;
    ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "data");
    // The link's target is a real folder of ours, so being a link is the only thing wrong with it.
    fs::create_directory_symlink(dir / "elsewhere", dir / "data" / "Trash");
    write_file(dir / "shoot" / "a.jpg", "photo");
    EXPECT_FALSE(locate_trash(dir / "shoot" / "a.jpg", TrashCreation::never));
    // The refusal is final: the file is on the home trash's device, so no volume trash is tried in
    // its place.
    EXPECT_FALSE(move_to_trash(dir / "shoot" / "a.jpg"));
    EXPECT_TRUE(fs::exists(dir / "shoot" / "a.jpg"));
    // Nothing may have been written through the link, not even the files/ and info/ folders.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A second file system: a tmpfs mounted in the child's private mount namespace.
TEST(FileopsTrash, VolumeTrashOnAnotherFileSystem) {
    TempDir dir;
    // The effective user, whose number ends up in the names of the volume's trash folders.
    const std::string uid = std::to_string(::geteuid());
    const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
        const fs::path volume = dir / "volume";
        if (!testing::mount_private_tmpfs(volume.string())) return "skip";
        // Lies outside the tmpfs and so on another device, which rules out the home trash for
        // files on the volume.
        ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
        std::string out;
        // Gathers the failures rather than stopping at the first, so one run of the child reports
        // them all; no text means success.
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) out += what + "\n";
        };
        write_file(volume / "shoot" / "a b.jpg", "photo");
        Result<fs::path> top = top_directory_of(volume / "shoot" / "a b.jpg");
        // top_directory_of answers with a resolved path, so this comparison needs a temp folder
        // whose own path has no links.
        check(top && *top == volume, "top directory");

        // No .Trash: our own .Trash-$uid, made 0700 by the batch only.
        Result<TrashLocation> seen = locate_trash(volume / "shoot" / "a b.jpg", TrashCreation::never);
        // The lookup names the folder it would use, yet the folder must still be missing
        // afterwards.
        check(seen && seen->kind == TrashKind::volume_own && !fs::exists(volume / (".Trash-" + uid)), "inspect");
        check(!check_recycle_volumes({volume / "shoot" / "a b.jpg"}).has_value(), "preflight ready");
        Result<fs::path> kept = move_to_trash(volume / "shoot" / "a b.jpg");
        check(kept && *kept == volume / (".Trash-" + uid) / "files" / "a b.jpg", "own trash");
        // On a volume the path is recorded from its top down, with no leading slash and no mount
        // point.
        check(is_trash_info(read_file(volume / (".Trash-" + uid) / "info" / "a b.jpg.trashinfo"), "shoot/a%20b.jpg"),
              "relative Path=");
        check((fs::status(volume / (".Trash-" + uid)).permissions() & fs::perms::all) == fs::perms::owner_all, "0700");
        check(!fs::exists(dir / "data"), "home trash untouched");

        // A sticky .Trash: $topdir/.Trash/$uid.
        fs::create_directories(volume / ".Trash");
        ::chmod((volume / ".Trash").c_str(), 01777);
        write_file(volume / "shoot" / "c.jpg", "c");
        // .Trash-$uid is there from the step before, but a sticky .Trash comes first.
        kept = move_to_trash(volume / "shoot" / "c.jpg");
        check(kept && *kept == volume / ".Trash" / uid / "files" / "c.jpg", "shared trash");

        // .Trash without the sticky bit is passed over.
        ::chmod((volume / ".Trash").c_str(), 0777);
        write_file(volume / "shoot" / "d.jpg", "d");
        // The $uid folder inside .Trash still exists and is ours; the missing sticky bit alone
        // sends the file back to .Trash-$uid.
        kept = move_to_trash(volume / "shoot" / "d.jpg");
        check(kept && *kept == volume / (".Trash-" + uid) / "files" / "d.jpg", "not sticky");

        // .Trash-$uid as a link: no trash on this volume at all.
        fs::remove_all(volume / ".Trash");
        // Must go first, or the link below could not be made under this name.
        fs::remove_all(volume / (".Trash-" + uid));
        fs::create_directories(volume / "other");
        fs::create_directory_symlink(volume / "other", volume / (".Trash-" + uid));
        write_file(volume / "shoot" / "e.jpg", "e");
        check(!move_to_trash(volume / "shoot" / "e.jpg") && fs::exists(volume / "shoot" / "e.jpg"), "link refused");
        // Before a batch starts, the check must come to the same answer as the failed move.
        std::optional<RecycleBlocker> blocker = check_recycle_volumes({volume / "shoot" / "e.jpg"});
        check(blocker && blocker->kind == RecycleBlocker::Kind::no_recycle_bin_on_volume, "preflight no trash");
        return out;
    });
    if (outcome.report == "skip") GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

// The trash folders a walk of a card may meet: every user's, at the card's top, and the home trash.
TEST(FileopsTrash, TrashFoldersNearAFolderOnACard) {
    TempDir dir;
    const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
        const fs::path volume = dir / "volume";
        if (!testing::mount_private_tmpfs(volume.string())) return "skip";
        ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
        // .Trashy lacks the hyphen, and data/Trash is not at the card's top, so neither may be
        // found. .Trash-4242 belongs in the list whatever user that number is.
        for (const char* folder : {".Trash", ".Trash-4242/files", ".Trashy", "DCIM/100CARD", "data/Trash"}) {
            fs::create_directories(volume / folder);
        }
        // The name fits but it is a link, so it must be left out; following it would lead back
        // into the card's own photos.
        fs::create_directory_symlink(volume / "DCIM", volume / ".Trash-7");
        fs::create_directories(dir / "data" / "Trash");
        // Starts two levels down, so the card's top has to be found first.
        std::vector<fs::path> found = trash_folders_near(volume / "DCIM" / "100CARD");
        // A folder is listed in no fixed order; sorting makes the result comparable with the
        // sorted list below.
        std::sort(found.begin(), found.end());
        const std::vector<fs::path> expected{dir / "data" / "Trash", volume / ".Trash", volume / ".Trash-4242"};
        std::string seen;
        for (const fs::path& path : found) seen += path.string() + "\n";
        return found == expected ? "" : seen;
    });
    if (outcome.report == "skip") GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

TEST(FileopsTrash, ReadOnlyVolumeIsNamedReadOnly) {
    TempDir dir;
    const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
        const fs::path volume = dir / "volume";
        // The second argument mounts the volume read-only.
        if (!testing::mount_private_tmpfs(volume.string(), true)) return "skip";
        ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
        // Nothing can be written here, so a.jpg does not exist; the volume must still be
        // recognised, and named read-only rather than as one without a trash.
        std::optional<RecycleBlocker> blocker = check_recycle_volumes({volume / "a.jpg"});
        if (!blocker || blocker->kind != RecycleBlocker::Kind::read_only_volume) return "not blocked as read-only";
        return "";
    });
    if (outcome.report == "skip") GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::fileops
