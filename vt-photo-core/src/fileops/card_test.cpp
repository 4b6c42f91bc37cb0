// The file actions on a real exFAT card: a small exFAT image mounted through FUSE in a forked
// child with a private mount namespace. Such a file system refuses renameat2's no-replace flag,
// hard links and unnamed files, and may stamp the time of the close over a copy's modification
// time. Skipped where the machine does not allow the mount (not root, no /dev/fuse, no loop
// device, or the exFAT tools missing); the reservation road itself is covered everywhere by the
// tests that force it.
#include "vt_photo_core/fileops/copy.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"

#include "child_process.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs a command and answers its first line of output, or none when it failed.
std::optional<std::string> run(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::array<char, 256> line{};
    std::string out;
    if (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) out = line.data();
    if (::pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Why this machine cannot mount an exFAT image through FUSE, or empty when it can try.
std::string cannot_mount() {
    if (::geteuid() != 0) return "not root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/usr/sbin/losetup"}) {
        if (::access(tool, X_OK) != 0) return std::string(tool) + " missing (exfatprogs, exfat-fuse)";
    }
    return {};
}

// An outcome as a short text for a failure report.
std::string outcome_text(const Outcome& outcome) {
    if (const std::string* error = outcome.failed_error()) return "failed: " + *error;
    if (const std::string* dst = outcome.moved_dst()) return "moved to " + *dst;
    return std::holds_alternative<Outcome::Recycled>(outcome.value) ? "recycled" : "destroyed";
}

// The checks on the mounted card; answers what went wrong, or empty.
std::string exercise_card(const fs::path& card, const fs::path& sessions) {
    testing::Checks checks;
    const fs::path root = card / "DCIM";
    write_file(root / "a.jpg", "photo a");
    write_file(root / "b.jpg", "photo b");
    write_file(root / "c.jpg", std::string(300 * 1024, 'c'));
    const timespec shot{1'600'000'000, 0};
    const timespec times[2] = {shot, shot};
    ::utimensat(AT_FDCWD, (root / "c.jpg").c_str(), times, 0);

    Result<Session> session = Session::open_in(root, sessions);
    if (!session) return "session: " + session.error().message();

    Result<std::vector<FileOpResult>> moved = move_to_rejected(*session, {root / "a.jpg"});
    checks.expect(moved && moved->front().outcome.moved_dst() != nullptr,
                  "move to _Rejected: " + (moved ? outcome_text(moved->front().outcome) : moved.error().message()));
    checks.expect(read_file(root / "_Rejected" / "a.jpg") == "photo a", "a.jpg not in _Rejected");

    // A stranger's empty file at the way back is never replaced.
    write_file(root / "a.jpg", "");
    Result<std::vector<FileOpResult>> blocked = restore_rejected(*session, rejected_view(*session));
    checks.expect(blocked && blocked->front().outcome.failed_error() != nullptr, "restore replaced a file");
    fs::remove(root / "a.jpg");
    Result<std::vector<FileOpResult>> back = restore_rejected(*session, rejected_view(*session));
    checks.expect(back && back->front().outcome.moved_dst() != nullptr, "restore did not move back");
    checks.expect(read_file(root / "a.jpg") == "photo a", "a.jpg not back");

    Result<std::vector<FileOpResult>> sent = recycle(*session, {root / "b.jpg"});
    checks.expect(sent && std::holds_alternative<Outcome::Recycled>(sent->front().outcome.value),
                  "recycle: " + (sent ? outcome_text(sent->front().outcome) : sent.error().message()));
    checks.expect(!fs::exists(root / "b.jpg"), "b.jpg still in the shoot");

    for (const bool again : {false, true}) {
        Result<std::vector<CopyItem>> copied = copy_unique_keep_mtime(selected_dir(root), {root / "c.jpg"});
        const fs::path target = selected_dir(root) / "c.jpg";
        const CopyOutcome expected = again ? CopyOutcome(AlreadyThere{target}) : CopyOutcome(Copied{target});
        checks.expect(copied && copied->front().outcome == expected,
                      again ? "second copy not recognised" : "copy failed");
        struct stat info {};
        const int stated = ::stat(target.c_str(), &info);
        checks.expect(stated == 0, "copy not there: " + std::string(std::strerror(errno)));
        checks.expect(stated == 0 && info.st_mtim.tv_sec >= shot.tv_sec - 2 && info.st_mtim.tv_sec <= shot.tv_sec + 2,
                      "copy lost its modification time: " + std::to_string(info.st_mtim.tv_sec));
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(selected_dir(root))) ++entries;
    checks.expect(entries == 1, "leftovers in _Selected");
    return checks.report();
}

TEST(FileopsCard, ExfatCardMovesTrashesAndCopies) {
    if (const std::string why = cannot_mount(); !why.empty()) GTEST_SKIP() << "no exFAT card here: " << why;
    TempDir dir;
    const fs::path image = dir / "card.img";
    const fs::path card = dir / "card";
    fs::create_directories(card);
    {
        std::FILE* file = std::fopen(image.c_str(), "w");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(file), 32 << 20), 0);
        std::fclose(file);
    }
    ASSERT_TRUE(run("/usr/sbin/mkfs.exfat " + image.string())) << "mkfs.exfat failed";

    const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return "skip: no private mount namespace";
        }
        const std::optional<std::string> loop = run("/usr/sbin/losetup --find --show " + image.string());
        if (!loop || loop->empty()) return "skip: no loop device";
        std::string report;
        if (!run("/usr/sbin/mount.exfat-fuse " + *loop + " " + card.string())) {
            report = "skip: exFAT mount refused";
        } else {
            ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            report = exercise_card(card, dir / "sessions");
            (void)run("umount " + card.string());
        }
        (void)run("/usr/sbin/losetup -d " + *loop);
        return report;
    });
    if (outcome.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.report;
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::fileops
