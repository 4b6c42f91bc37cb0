/*
 * Tests the check that runs before files go to the trash: which volume problem stops a batch, in
 * what order the volumes are judged and which text the user then sees. Tests of the volume rules
 * give check_recycle_volumes a FakeSystem, whose two maps stand for the disks, so no real volume
 * is needed. The last two tests call preflight_recycle on real folders, one of them on a small
 * file system mounted in a child process. No test here moves a file to a trash.
 */
#include "vt_photo_core/fileops/recycle.hpp"

#include "vt_photo_core/base/log.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using Kind = RecycleBlocker::Kind;

// A system described by tables: each file's volume root, each volume's facts.
class FakeSystem : public TrashSystem {
public:
    std::map<std::string, std::string> files;  // file → volume root
    std::map<std::string, VolumeFacts> volumes;
    // Counts volume_of only, so it tells how many files were asked about; the other two overrides
    // leave it alone.
    int calls = 0;

    void add_volume(const std::string& root, bool trash = true, bool read_only = false) {
        // The right side is evaluated before volumes[root] inserts its entry, so the first volume
        // gets number 1 and the second 2. The numbers stay distinct as long as each root is added
        // once.
        volumes[root] = VolumeFacts{root, volumes.size() + 1, read_only, trash};
    }

    Result<VolumeFacts> volume_of(const fs::path& file) override {
        ++calls;
        auto found = files.find(file.string());
        // An unlisted file gives an ordinary error result, which UnknownVolumeBlocks relies on. A
        // listed file whose root was never added makes at() below throw instead, so a test must
        // call add_volume for the roots it uses.
        if (found == files.end()) return make_error("no volume");
        return volumes.at(found->second);
    }
    Result<bool> entry_exists(const fs::path&) override { return true; }
    Result<void> send_to_trash(const fs::path&) override { return {}; }
};

std::optional<RecycleBlocker> check(FakeSystem& system, const std::vector<std::string>& paths) {
    std::vector<fs::path> list(paths.begin(), paths.end());
    return check_recycle_volumes(list, system);
}

TEST(RecyclePreflight, EmptyListAsksNothing) {
    FakeSystem system;
    EXPECT_FALSE(check(system, {}));
    // With no file there is no volume to judge, so a system with empty tables still gives no
    // blocker.
    EXPECT_EQ(system.calls, 0);
}

TEST(RecyclePreflight, FirstFailingVolumeInRootOrderDecides) {
    struct Case {
        const char* name;
        bool a_trash, a_read_only, b_trash, b_read_only;
        std::optional<Kind> expected;
    };
    // Files are listed /mnt/b first, so input order would pick b; root order picks /mnt/a. A
    // read-only volume says so, whether or not a trash lies on it; free space plays no part.
    const Case cases[] = {
        {"a without trash wins over b read-only", false, false, true, true, Kind::no_recycle_bin_on_volume},
        {"a read-only wins over b without trash", true, true, false, false, Kind::read_only_volume},
        {"a read-only without trash", false, true, true, false, Kind::read_only_volume},
        {"a passes, b decides", true, false, false, false, Kind::no_recycle_bin_on_volume},
        {"both pass", true, false, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        // Adding b first gives it the lower number, so neither the numbering nor the file list
        // favours a; only the order of the root paths does.
        system.add_volume("/mnt/b", c.b_trash, c.b_read_only);
        system.add_volume("/mnt/a", c.a_trash, c.a_read_only);
        system.files["/mnt/b/x"] = "/mnt/b";
        system.files["/mnt/a/y"] = "/mnt/a";
        const std::optional<RecycleBlocker> blocker = check(system, {"/mnt/b/x", "/mnt/a/y"});
        // ASSERT rather than EXPECT: the kind check below reads *c.expected, which must hold a
        // value whenever blocker does.
        ASSERT_EQ(blocker.has_value(), c.expected.has_value()) << c.name;
        if (blocker) {
            EXPECT_EQ(blocker->kind, *c.expected) << c.name;
        }
    }
}

TEST(RecyclePreflight, ManyFilesLetOthersInBetweenSlicesAndStillFindTheBlocker) {
    FakeSystem system;
    system.add_volume("/mnt/a");
    // This volume has a trash as well, so the read-only flag alone must make it block.
    system.add_volume("/mnt/ro", true, true);
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(fmt::format("/mnt/a/p{:03}.jpg", i));
        system.files[paths.back()] = "/mnt/a";
    }
    paths.push_back("/mnt/ro/last.jpg");  // the one file that blocks, asked for last
    system.files[paths.back()] = "/mnt/ro";
    std::vector<int> asked_at_pause;
    // Each pause notes how many files had been asked about by then, which shows where the slices
    // end.
    const std::optional<RecycleBlocker> blocker = check_recycle_volumes(
        std::vector<fs::path>(paths.begin(), paths.end()), system, [&] { asked_at_pause.push_back(system.calls); });
    EXPECT_EQ(blocker, RecycleBlocker{Kind::read_only_volume});
    // 200 files on /mnt/a and one on /mnt/ro: each is asked about once, and none again after a
    // pause.
    EXPECT_EQ(system.calls, 201);
    // 201 files need at least four slices, as 3 × 64 is only 192, and so three pauses. A slow run
    // may cut smaller slices and pause more often, hence GE and not EQ.
    ASSERT_GE(asked_at_pause.size(), 3u);  // at most 64 files between two pauses
    // No pause comes before the first file has been asked about, nor after the last one.
    EXPECT_GT(asked_at_pause.front(), 0);
    EXPECT_LT(asked_at_pause.back(), 201);
}

TEST(RecyclePreflight, UnknownVolumeBlocks) {
    // Must stand before the check runs, since the cause of the failure is looked up in the log
    // afterwards.
    log::Capture capture;
    FakeSystem system;
    EXPECT_EQ(check(system, {"/unknown"}), RecycleBlocker{Kind::budget_unknown});
    EXPECT_TRUE(capture.contains(log::Level::warn, trash_log_target, "том для /unknown не определён - no volume"));
}

TEST(RecyclePreflight, BlockerTexts) {
    struct Case {
        RecycleBlocker blocker;
        std::string text;
    };
    // In the too_big row 1'572'864 bytes are 1.5 × 1'048'576 and show as 1 МБ, so a started
    // megabyte is dropped, not rounded up; 3 << 20 is exactly 3 МБ. The needed amount comes first,
    // the free one second.
    const Case cases[] = {
        {{Kind::no_recycle_bin_on_volume}, "на этом диске нет Корзины - файлы были бы удалены безвозвратно"},
        {{Kind::deletes_bypass_bin}, "Корзина на этом диске недоступна - файлы были бы удалены безвозвратно"},
        {{Kind::budget_unknown}, "не удалось узнать, хватит ли на диске места для Корзины"},
        {RecycleBlocker::too_big(1'572'864, 3 << 20), "в Корзину нужно 1 МБ, свободно 3 МБ - на диске не хватит места"},
        {{Kind::read_only_volume}, "диск открыт только для чтения - убрать с него файлы в Корзину нельзя"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.blocker.display_text(), c.text);
}

TEST(RecyclePreflight, RealSystemReadyWithoutMakingTheTrash) {
    testing::TempDir dir;
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    testing::write_file(dir / "shoot" / "a.jpg", "photo");
    // gone.jpg was never written: a missing file is no reason to block the batch.
    EXPECT_FALSE(preflight_recycle({dir / "shoot" / "a.jpg", dir / "shoot" / "gone.jpg"}));
    // The data folder did not exist before; finding it now would mean that merely asking had made
    // the trash.
    EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST(RecyclePreflight, FullCardStillSendsToItsTrash) {
    // A card filled to the last byte: the send to its trash is a rename and needs no room. The
    // card is a small tmpfs in a child.
    testing::TempDir dir;
    const fs::path card = dir / "card";
    const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
        if (!testing::mount_private_tmpfs(card.string())) return "skip";
        // The photo goes in first, while there is still room for it.
        testing::write_file(card / "DCIM" / "a.jpg", "photo");
        std::FILE* filler = std::fopen((card / "filler").c_str(), "w");
        // Blocks of 65'536 bytes are written until one no longer fits whole; that short write ends
        // the loop. If the filler could not be opened, both the loop and the close are passed
        // over.
        const std::string block(1 << 16, 'f');
        while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        if (filler != nullptr) std::fclose(filler);
        const std::optional<RecycleBlocker> blocker = preflight_recycle({card / "DCIM" / "a.jpg"});
        return blocker ? "full card refused: " + blocker->display_text() : "";
    });
    // Looked at before passed(), so that a machine without mount rights skips the test rather than
    // failing it.
    if (outcome.report == "skip") GTEST_SKIP() << "no private tmpfs here (needs root and mount rights)";
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::fileops
