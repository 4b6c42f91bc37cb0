#include "vt_photo_core/fileops/copy.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "child_process.hpp"
#include "file_size_limit.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <string>
#include <vector>

namespace vt_photo_core::fileops {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

timespec mtime_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

void set_mtime(const fs::path& path, timespec mtime) {
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A modification time `nanos` away from `base`.
timespec shifted(timespec base, long long nanos) {
    long long total = base.tv_nsec + nanos;
    timespec out = base;
    out.tv_sec += total / 1'000'000'000;
    total %= 1'000'000'000;
    if (total < 0) {
        total += 1'000'000'000;
        out.tv_sec -= 1;
    }
    out.tv_nsec = total;
    return out;
}

std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// One source copied alone; answers its outcome.
CopyOutcome copy_alone(const fs::path& folder, const fs::path& source) {
    Result<std::vector<CopyItem>> items = copy_unique_keep_mtime(folder, {source});
    EXPECT_TRUE(items) << items.error().message();
    if (!items || items->size() != 1) return Failed{"no answer"};
    EXPECT_EQ(items->front().source, source);
    return items->front().outcome;
}

const timespec shoot_time{1'700'000'000, 123'456'789};

TEST(FreeNameCandidate, Names) {
    struct Case {
        const char* name;
        unsigned number;
        const char* candidate;
    };
    const std::vector<Case> cases = {
        {"a.jpg", 1, "a.jpg"},
        {"a.jpg", 2, "a (2).jpg"},
        {"a.jpg", 999, "a (999).jpg"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 2, "README (2)"},
        {".hidden", 2, ".hidden (2)"},
        {".hidden.xmp", 3, ".hidden (3).xmp"},
        {"IMG_1.CR2.xmp", 10, "IMG_1.CR2 (10).xmp"},
        {"a.", 2, "a (2)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(free_name_candidate(c.name, c.number), c.candidate) << c.name << " " << c.number;
    }
}

TEST(CopyUniqueKeepMtime, FreeNamesAndEarlierCopies) {
    TempDir dir;
    const fs::path folder = dir / "shoot/_Selected";  // created with its missing parents
    const fs::path first = dir / "shoot/a.jpg";
    const fs::path second = dir / "other/a.jpg";
    const fs::path third = dir / "third/a.jpg";
    write_file(first, "first photo");
    write_file(second, "second photo, longer");
    write_file(third, "third");
    set_mtime(first, shoot_time);
    set_mtime(second, shoot_time);

    EXPECT_EQ(copy_alone(folder, first), CopyOutcome(Copied{folder / "a.jpg"}));
    EXPECT_EQ(read_file(folder / "a.jpg"), "first photo");
    const timespec kept = mtime_of(folder / "a.jpg");
    EXPECT_EQ(kept.tv_sec, shoot_time.tv_sec);
    EXPECT_EQ(kept.tv_nsec, shoot_time.tv_nsec);

    // Again: recognised, nothing written.
    EXPECT_EQ(copy_alone(folder, first), CopyOutcome(AlreadyThere{folder / "a.jpg"}));
    EXPECT_EQ(entries_in(folder), 1u);

    // Other files of the same name take (2) and (3); each is recognised on the next run.
    EXPECT_EQ(copy_alone(folder, second), CopyOutcome(Copied{folder / "a (2).jpg"}));
    EXPECT_EQ(copy_alone(folder, third), CopyOutcome(Copied{folder / "a (3).jpg"}));
    EXPECT_EQ(copy_alone(folder, second), CopyOutcome(AlreadyThere{folder / "a (2).jpg"}));
    EXPECT_EQ(read_file(folder / "a (2).jpg"), "second photo, longer");
    EXPECT_EQ(read_file(folder / "a (3).jpg"), "third");
    EXPECT_EQ(read_file(folder / "a.jpg"), "first photo");
    EXPECT_EQ(entries_in(folder), 3u);
}

TEST(CopyUniqueKeepMtime, EarlierCopyByModificationTimeAndSize) {
    struct Case {
        const char* what;
        long long offset_nanos;
        std::string target_bytes;
        bool already_there;
    };
    const std::vector<Case> cases = {
        {"same time", 0, "photo", true},
        {"1.5 s later", 1'500'000'000, "photo", true},
        {"1.5 s earlier", -1'500'000'000, "photo", true},
        {"just under 2 s", 1'999'999'999, "photo", true},
        {"2 s later", 2'000'000'000, "photo", false},
        {"2 s earlier", -2'000'000'000, "photo", false},
        {"same time, other size", 0, "photo!", false},
        {"same time and size, other bytes", 0, "PHOTO", true},  // only size and time count
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.jpg", "photo");
        set_mtime(dir / "a.jpg", shoot_time);
        write_file(dir / "out/a.jpg", c.target_bytes);
        set_mtime(dir / "out/a.jpg", shifted(shoot_time, c.offset_nanos));
        const CopyOutcome outcome = copy_alone(dir / "out", dir / "a.jpg");
        if (c.already_there) {
            EXPECT_EQ(outcome, CopyOutcome(AlreadyThere{dir / "out/a.jpg"})) << c.what;
        } else {
            EXPECT_EQ(outcome, CopyOutcome(Copied{dir / "out/a (2).jpg"})) << c.what;
        }
        EXPECT_EQ(read_file(dir / "out/a.jpg"), c.target_bytes) << c.what;
    }
}

TEST(CopyUniqueKeepMtime, AllNamesTaken) {
    TempDir dir;
    write_file(dir / "a.jpg", "photo");
    const fs::path folder = dir / "out";
    for (unsigned number = 1; number <= free_name_candidates; ++number) {
        write_file(folder / free_name_candidate("a.jpg", number), "x");
    }
    EXPECT_EQ(
        copy_alone(folder, dir / "a.jpg"),
        CopyOutcome(Failed{"не нашлось свободного имени для " + (dir / "a.jpg").string() + " в " + folder.string()}));
    EXPECT_EQ(entries_in(folder), 999u);
}

TEST(CopyUniqueKeepMtime, EachSourceFailsAlone) {
    TempDir dir;
    write_file(dir / "b.jpg", "photo");
    fs::create_directories(dir / "out");
    fs::create_symlink(dir / "nowhere", dir / "out/c.jpg");  // taken by a link to nothing
    write_file(dir / "c.jpg", "photo");
    const std::vector<fs::path> sources = {dir / "missing.jpg", dir / "b.jpg", "/", dir / "c.jpg"};
    Result<std::vector<CopyItem>> items = copy_unique_keep_mtime(dir / "out", sources);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ((*items)[i].source, sources[i]);

    const auto* missing = std::get_if<Failed>(&(*items)[0].outcome);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->message,
              "не открыть " + (dir / "missing.jpg").string() + ": No such file or directory (код 0x2)");
    EXPECT_EQ((*items)[1].outcome, CopyOutcome(Copied{dir / "out/b.jpg"}));
    EXPECT_EQ((*items)[2].outcome, CopyOutcome(Failed{"у пути / нет имени файла"}));
    // A link at the name is a taken name, never followed.
    EXPECT_EQ((*items)[3].outcome, CopyOutcome(Copied{dir / "out/c (2).jpg"}));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(CopyUniqueKeepMtime, FolderThatCannotBeMadeFailsTheCall) {
    TempDir dir;
    write_file(dir / "file", "not a folder");
    write_file(dir / "a.jpg", "photo");
    Result<std::vector<CopyItem>> items = copy_unique_keep_mtime(dir / "file/_Selected", {dir / "a.jpg"});
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().message().rfind("не создать папку " + (dir / "file/_Selected").string() + ": ", 0), 0u)
        << items.error().message();
}

TEST(CopyUniqueKeepMtime, FilesTheKernelCannotCopyAreReadToTheEnd) {
    // Files of /proc report a size of 0 and give nothing to the kernel copy.
    TempDir dir;
    const std::string expected = read_file("/proc/version");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(copy_alone(dir / "out", "/proc/version"), CopyOutcome(Copied{dir / "out/version"}));
    EXPECT_EQ(read_file(dir / "out/version"), expected);
}

TEST(CopyUniqueKeepMtime, CopyThatFailsHalfwayLeavesNothing) {
    // The file size limit stops the copy partway, both through the kernel copy (a regular file)
    // and through the read/write loop (a /proc file).
    TempDir dir;
    write_file(dir / "big.jpg", std::string(256 * 1024, 'p'));
    struct Case {
        fs::path source;
        std::uint64_t limit;
    };
    for (const Case& c : {Case{dir / "big.jpg", 64 * 1024}, Case{"/proc/version", 16}}) {
        const fs::path folder = dir / "out";
        const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
            if (!testing::limit_file_size(c.limit)) return "no file size limit";
            Result<std::vector<CopyItem>> items = copy_unique_keep_mtime(folder, {c.source});
            if (!items || items->size() != 1) return "no answer";
            const auto* failed = std::get_if<Failed>(&items->front().outcome);
            if (failed == nullptr) return "the copy went through";
            const std::string expected = "не скопировать " + c.source.string() + ": ";
            return failed->message.rfind(expected, 0) == 0 ? "" : "wrong message: " + failed->message;
        });
        EXPECT_TRUE(outcome.passed()) << c.source << ": " << outcome.describe();
        EXPECT_EQ(entries_in(folder), 0u) << c.source;
    }
}

TEST(CopyUniqueKeepMtime, KilledMidCopyLeavesNoPhotoUnderItsName) {
    // A child is killed by the file size limit (SIGXFSZ) in the middle of the copy, both where the
    // copy is an unnamed file until it is whole and where it is written under a temporary name (as
    // on a card). The next copy then takes the photo's own name and clears what was left.
    for (const platform::RenameRoad road : {platform::RenameRoad::automatic, platform::RenameRoad::reservation}) {
        SCOPED_TRACE(static_cast<int>(road));
        TempDir dir;
        const std::string bytes(256 * 1024, 'p');
        write_file(dir / "big.jpg", bytes);
        const fs::path folder = dir / "_Selected";
        const int status = testing::run_child_until_exit([&] {
            platform::force_rename_road(road);
            const rlimit limit{64 * 1024, 64 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            (void)copy_unique_keep_mtime(folder, {dir / "big.jpg"});
            ::_exit(4);  // the copy was not cut off
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_FALSE(fs::exists(folder / "big.jpg"));

        platform::force_rename_road(road);
        const CopyOutcome outcome = copy_alone(folder, dir / "big.jpg");
        platform::force_rename_road(platform::RenameRoad::automatic);
        EXPECT_EQ(outcome, CopyOutcome(Copied{folder / "big.jpg"}));
        EXPECT_EQ(read_file(folder / "big.jpg"), bytes);
        EXPECT_EQ(entries_in(folder), 1u);
    }
}

// Runs `copy` in a child traced by this process, which cuts `source` down to `keep` bytes when the
// child first asks the kernel to copy file contents: after the copy has opened and measured the
// source, before a byte is copied. Answers the child's report, or why the cut did not happen.
std::string copy_from_a_source_that_shrinks(const fs::path& source, off_t keep,
                                            const std::function<std::string()>& copy) {
    int report_pipe[2];
    if (::pipe(report_pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report_pipe[0]);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
        ::raise(SIGSTOP);
        const std::string report = copy();
        (void)!::write(report_pipe[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(report_pipe[1]);
    int status = 0;
    bool cut = false;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        int pass_signal = 0;
        while (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) == 0 && ::waitpid(child, &status, 0) == child &&
               WIFSTOPPED(status)) {
            pass_signal = 0;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                pass_signal = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info call{};
            if (!cut && ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0 &&
                call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_copy_file_range) {
                cut = ::truncate(source.c_str(), keep) == 0;
            }
        }
    }
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(report_pipe[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
    ::close(report_pipe[0]);
    if (!WIFEXITED(status)) return fmt::format("the child ended with status {}", status);
    if (WEXITSTATUS(status) == 2) return "no tracing here";
    if (!cut) return "the source was not cut during the copy";
    return report;
}

// A source that shrinks while it is copied (rewritten in place by another program) gives no copy
// that passes for whole: the copy holds fewer bytes than the source had when it was opened, so it
// fails, and nothing is left under the photo's name or a name of ours, on either road.
TEST(CopyUniqueKeepMtime, ASourceThatShrinksDuringTheCopyGivesNoCopy) {
    for (const platform::RenameRoad road : {platform::RenameRoad::automatic, platform::RenameRoad::reservation}) {
        SCOPED_TRACE(static_cast<int>(road));
        TempDir dir;
        write_file(dir / "big.jpg", std::string(256 * 1024, 'p'));
        const fs::path folder = dir / "_Selected";
        const std::string report = copy_from_a_source_that_shrinks(dir / "big.jpg", 100 * 1024, [&]() -> std::string {
            platform::force_rename_road(road);
            Result<std::vector<CopyItem>> items = copy_unique_keep_mtime(folder, {dir / "big.jpg"});
            if (!items || items->size() != 1) return "no answer";
            const auto* failed = std::get_if<Failed>(&items->front().outcome);
            if (failed == nullptr) return "a copy of " + std::to_string(fs::file_size(folder / "big.jpg")) + " bytes";
            return failed->message;
        });
        if (report == "no tracing here") GTEST_SKIP() << report;
        EXPECT_EQ(report, "не скопировать " + (dir / "big.jpg").string() +
                              ": скопировано 102400 байт из 262144 - файл изменился во время копирования");
        EXPECT_EQ(entries_in(folder), 0u);
    }
}

}  // namespace
}  // namespace vt_photo_core::fileops
