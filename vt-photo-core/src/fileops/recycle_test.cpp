#include "vt_photo_core/fileops/recycle.hpp"

#include "vt_photo_core/base/log.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using Kind = RecycleBlocker::Kind;

// A system described by tables: each file's volume root and size (none: missing), each volume's facts.
class FakeSystem : public RecycleSystem {
public:
    struct File {
        std::string root;
        std::optional<std::uint64_t> size;
        bool size_unreadable = false;
    };
    std::map<std::string, File> files;
    std::map<std::string, VolumeFacts> volumes;
    std::map<std::string, std::uint64_t> free;  // absent: unreadable
    int calls = 0;

    void add_volume(const std::string& root, std::uint64_t free_bytes, bool trash = true, bool read_only = false) {
        volumes[root] = VolumeFacts{root, volumes.size() + 1, read_only, trash};
        free[root] = free_bytes;
    }

    Result<VolumeFacts> volume_of(const fs::path& file) override {
        ++calls;
        auto found = files.find(file.string());
        if (found == files.end()) return make_error("no volume");
        return volumes.at(found->second.root);
    }
    Result<std::optional<std::uint64_t>> file_size(const fs::path& file) override {
        ++calls;
        const File& entry = files.at(file.string());
        if (entry.size_unreadable) return make_error("Permission denied (os error 13)");
        return entry.size;
    }
    Result<std::uint64_t> free_bytes(const VolumeFacts& volume) override {
        ++calls;
        auto found = free.find(volume.root);
        if (found == free.end()) return make_error("statvfs failed");
        return found->second;
    }
    Result<bool> entry_exists(const fs::path&) override { return true; }
    Result<void> send_to_trash(const fs::path&) override { return {}; }
};

std::optional<RecycleBlocker> check(FakeSystem& system, const std::vector<std::string>& paths) {
    std::vector<fs::path> list(paths.begin(), paths.end());
    return check_recycle_volumes(list, system);
}

TEST(RecyclePreflight, NeedFormulaAndStrictComparison) {
    // Three files of 10,000,000 bytes: 30,000,000 + 3 × 4,096 + 300,000.
    EXPECT_EQ(recycle_need_bytes(30'000'000, 3), 30'312'288u);
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(recycle_need_bytes(max, 1), max);
    EXPECT_EQ(recycle_need_bytes(0, std::uint64_t{1} << 52), max);
    EXPECT_EQ(recycle_need_bytes(0, (std::uint64_t{1} << 52) - 1), ((std::uint64_t{1} << 52) - 1) * 4096);

    for (const std::uint64_t free : {30'312'288u, 30'312'289u}) {
        FakeSystem system;
        system.add_volume("/", free);
        for (const char* name : {"/s/a", "/s/b", "/s/c"}) system.files[name] = {"/", 10'000'000};
        const std::optional<RecycleBlocker> blocker = check(system, {"/s/a", "/s/b", "/s/c"});
        if (free == 30'312'288u) {
            EXPECT_EQ(blocker, RecycleBlocker::too_big(30'312'288, 30'312'288));
        } else {
            EXPECT_FALSE(blocker);
        }
    }
}

TEST(RecyclePreflight, EmptyListAsksNothing) {
    FakeSystem system;
    EXPECT_FALSE(check(system, {}));
    EXPECT_EQ(system.calls, 0);
}

TEST(RecyclePreflight, MissingFileStillCountsItsAllowance) {
    FakeSystem system;
    system.add_volume("/", 4096);
    system.files["/s/gone"] = {"/", std::nullopt};
    EXPECT_EQ(check(system, {"/s/gone"}), RecycleBlocker::too_big(4096, 4096));
    system.free["/"] = 4097;
    EXPECT_FALSE(check(system, {"/s/gone"}));
}

TEST(RecyclePreflight, FirstFailingVolumeInRootOrderDecides) {
    struct Case {
        const char* name;
        bool a_trash, a_read_only;
        std::uint64_t a_free, b_free;
        bool b_trash;
        std::optional<Kind> expected;
    };
    // Files are listed /mnt/b first, so input order would pick b; root order picks /mnt/a.
    const Case cases[] = {
        {"a without trash wins over b too big", false, false, 1 << 20, 0, true, Kind::no_recycle_bin_on_volume},
        {"a read-only wins over b without trash", true, true, 1 << 20, 1 << 20, false, Kind::no_recycle_bin_on_volume},
        {"a too big wins over b without trash", true, false, 10, 1 << 20, false, Kind::too_big},
        {"a passes, b decides", true, false, 1 << 20, 10, true, Kind::too_big},
        {"both pass", true, false, 1 << 20, 1 << 20, true, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.add_volume("/mnt/b", c.b_free, c.b_trash);
        system.add_volume("/mnt/a", c.a_free, c.a_trash, c.a_read_only);
        system.files["/mnt/b/x"] = {"/mnt/b", 100};
        system.files["/mnt/a/y"] = {"/mnt/a", 100};
        const std::optional<RecycleBlocker> blocker = check(system, {"/mnt/b/x", "/mnt/a/y"});
        ASSERT_EQ(blocker.has_value(), c.expected.has_value()) << c.name;
        if (blocker) {
            EXPECT_EQ(blocker->kind, *c.expected) << c.name;
            if (blocker->kind == Kind::too_big) {
                EXPECT_EQ(blocker->need_bytes, 100u + 4096 + 1) << c.name;
            }
        }
    }
}

TEST(RecyclePreflight, UnreadableFactsMeanBudgetUnknown) {
    log::Capture capture;
    {
        // The first pass stops at an unreadable size, before a volume without trash is looked at.
        FakeSystem system;
        system.add_volume("/", 1 << 30, false);
        system.files["/s/a"] = {"/", std::nullopt, true};
        EXPECT_EQ(check(system, {"/s/a"}), RecycleBlocker{Kind::budget_unknown});
        EXPECT_TRUE(capture.contains(log::Level::warn, recycle_log_target, "размер /s/a не прочитался"));
    }
    {
        FakeSystem system;
        EXPECT_EQ(check(system, {"/unknown"}), RecycleBlocker{Kind::budget_unknown});
        EXPECT_TRUE(capture.contains(log::Level::warn, recycle_log_target, "том для /unknown не определён - no volume"));
    }
    {
        FakeSystem system;
        system.add_volume("/", 0);
        system.free.clear();
        system.files["/s/a"] = {"/", 1};
        EXPECT_EQ(check(system, {"/s/a"}), RecycleBlocker{Kind::budget_unknown});
    }
}

TEST(RecyclePreflight, BlockerTextsAndJson) {
    struct Case {
        RecycleBlocker blocker;
        std::string text, json;
    };
    const Case cases[] = {
        {{Kind::no_recycle_bin_on_volume}, "на этом диске нет Корзины - файлы были бы удалены безвозвратно",
         R"({"kind":"noRecycleBinOnVolume"})"},
        {{Kind::deletes_bypass_bin}, "Windows настроена удалять мимо Корзины - файлы были бы удалены безвозвратно",
         R"({"kind":"deletesBypassBin"})"},
        {{Kind::budget_unknown}, "не удалось узнать размер Корзины", R"({"kind":"budgetUnknown"})"},
        {RecycleBlocker::too_big(1'572'864, 3 << 20),
         "в Корзину нужно 1 МБ, свободно 3 МБ - Windows вычистила бы самое старое, включая не наше",
         R"({"kind":"tooBig","needBytes":1572864,"freeBytes":3145728})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.blocker.display_text(), c.text);
        EXPECT_EQ(recycle_blocker_json(c.blocker).dump(), c.json);
    }
    EXPECT_EQ(recycle_blocker_json(std::nullopt).dump(), "null");
}

TEST(RecyclePreflight, RealSystemReadyWithoutMakingTheTrash) {
    testing::TempDir dir;
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", (dir / "data").string());
    testing::write_file(dir / "shoot" / "a.jpg", "photo");
    EXPECT_FALSE(preflight_recycle({dir / "shoot" / "a.jpg", dir / "shoot" / "gone.jpg"}));
    EXPECT_FALSE(fs::exists(dir / "data"));
}

}  // namespace
}  // namespace vt_photo_core::fileops
