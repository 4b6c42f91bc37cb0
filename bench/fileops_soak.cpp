// Soak of the file actions under crashes: many times over, a child process opens a small shoot and
// does random moves into `_Rejected`, moves back, undos, sends to the Trash and copies into
// `_Selected` until it is killed at a random moment; the shoot is then opened again, recovery
// settles what was cut off, and every photo must be in exactly one place (the shoot, `_Rejected`
// or the Trash), every file in `_Selected` must be a whole copy, no empty reservation may be left,
// and the journal must replay clean. Each life takes one rename road at random: the usual
// no-replace rename, the link road or the reservation road of exFAT and FAT cards.
//
//   fileops_soak [runs] [seed] [lives]   (defaults: 300 runs, seed from the clock, 2 lives a run)
#include "vt_photo_core/fileops/copy.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/recycle_batch.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "child_process.hpp"
#include "forked_child.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vt_photo_core;
using namespace vt_photo_core::fileops;

namespace {

constexpr int photo_count = 12;

// Half of the children also end themselves at a named point inside an action (the n-th time they
// pass it), since a kill from outside rarely lands in the short gap between a move and its record.
fileops::FileOpStage exit_stage = fileops::FileOpStage::after_intent;
int exit_countdown = 0;

void exit_at_stage(fileops::FileOpStage stage) {
    if (stage == exit_stage && --exit_countdown == 0) ::_exit(0);
}

std::string photo_name(int i) { return fmt::format("p{:02}.jpg", i); }
std::string photo_bytes(int i) { return fmt::format("photo {:02} {}", i, std::string(64 + i, 'x')); }

[[noreturn]] void child_work(const fs::path& root, const fs::path& base, unsigned seed) {
    std::mt19937 random(seed);
    constexpr platform::RenameRoad roads[] = {platform::RenameRoad::automatic, platform::RenameRoad::link,
                                              platform::RenameRoad::reservation};
    platform::force_rename_road(roads[random() % std::size(roads)]);
    if (random() % 2 == 0) {
        constexpr fileops::FileOpStage stages[] = {
            fileops::FileOpStage::after_intent,     fileops::FileOpStage::after_move,
            fileops::FileOpStage::before_done,      fileops::FileOpStage::after_recycle_intents,
            fileops::FileOpStage::after_trash,      fileops::FileOpStage::after_link,
            fileops::FileOpStage::after_reservation};
        exit_stage = stages[random() % std::size(stages)];
        exit_countdown = 1 + static_cast<int>(random() % 8);
        fileops::set_file_op_stage_hook(exit_at_stage);
    }
    Result<Session> opened = Session::open_in(root, base);
    if (!opened) ::_exit(3);
    Session& session = *opened;
    if (!recover_interrupted(session)) ::_exit(4);
    for (int step = 0; step < 1000; ++step) {
        std::vector<fs::path> in_shoot, in_rejected;
        for (int i = 0; i < photo_count; ++i) {
            if (fs::exists(root / photo_name(i))) in_shoot.push_back(root / photo_name(i));
            if (fs::exists(root / "_Rejected" / photo_name(i)))
                in_rejected.push_back(root / "_Rejected" / photo_name(i));
        }
        auto pick = [&](const std::vector<fs::path>& from) {
            std::vector<fs::path> chosen;
            for (const fs::path& path : from) {
                if (random() % 3 == 0) chosen.push_back(path);
            }
            return chosen;
        };
        switch (random() % 7) {
            case 0:
            case 1: {
                const std::vector<fs::path> chosen = pick(in_shoot);
                for (const fs::path& path : chosen) {
                    if (Result<FileKey> key = FileKey::of(root, path)) (void)session.set_verdict(*key, Verdict::reject);
                }
                (void)move_to_rejected(session, chosen);
                break;
            }
            case 2: {
                std::vector<RejectedMove> view = rejected_view(session), some;
                for (const RejectedMove& move : view) {
                    if (random() % 2 == 0) some.push_back(move);
                }
                (void)restore_moves(session, some, ResetVerdict::yes);
                break;
            }
            case 3: (void)undo(session); break;
            case 4: (void)recycle(session, pick(in_rejected)); break;
            case 5: (void)copy_unique_keep_mtime(selected_dir(root), pick(in_shoot)); break;
            default: (void)recycle(session, random() % 4 == 0 ? pick(in_shoot) : std::vector<fs::path>{}); break;
        }
    }
    ::_exit(5);  // every step done before any kill
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            fmt::print(
                "usage: fileops_soak [runs] [seed] [lives]\n"
                "  runs   shoots to put through crashes (default 300)\n"
                "  seed   random seed (default: from the clock)\n"
                "  lives  children killed one after another on each shoot (default 2)\n");
            return 0;
        }
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    const int lives = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    std::mt19937 random(seed);
    std::uint64_t lost = 0, duplicated = 0, unclean = 0, killed = 0, exited = 0, finished = 0, settled = 0;
    std::uint64_t partial_copies = 0, whole_copies = 0, reservations_left = 0;
    std::map<std::string, std::uint64_t> codes;
    const auto started = std::chrono::steady_clock::now();

    for (int run = 0; run < runs; ++run) {
        testing::TempDir dir;
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        fs::create_directories(dir / "shoot");
        const fs::path root = fs::canonical(dir / "shoot");
        const fs::path base = dir / "sessions";
        for (int i = 0; i < photo_count; ++i) testing::write_file(root / photo_name(i), photo_bytes(i));

        // Several lives per run: each child is killed at a random moment, the next one starting
        // with the previous one's recovery.
        for (int life = 0; life < lives; ++life) {
            const unsigned child_seed = static_cast<unsigned>(random());
            const auto delay = std::chrono::microseconds(random() % 40000);
            const pid_t pid = ::fork();
            if (pid == 0) child_work(root, base, child_seed);
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (WIFSIGNALED(status)) ++killed;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++exited;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 5) ++finished;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 5) ++unclean;
        }

        Result<Session> session = Session::open_in(root, base);
        if (!session) {
            fmt::print("run {}: the shoot does not open: {}\n", run, session.error().message());
            ++unclean;
            continue;
        }
        Result<std::vector<RecoveryNote>> notes = recover_interrupted(*session);
        if (!notes) {
            ++unclean;
            continue;
        }
        for (const RecoveryNote& note : *notes) {
            ++codes[std::string(recovery_code_name(note.code))];
            ++settled;
        }
        if (!open_intents(*session).empty()) ++unclean;
        // The journal replayed clean: nothing was set aside as damaged.
        for (const auto& entry : fs::recursive_directory_iterator(base)) {
            if (entry.path().filename().string().find(".corrupt.") != std::string::npos) ++unclean;
        }
        // Every view entry lies where the journal says.
        for (const RejectedMove& move : rejected_view(*session)) {
            if (!fs::exists(move.current)) ++unclean;
        }

        // A copy into `_Selected` cut off by the kill leaves nothing under a photo's name; the next
        // copy clears our temporary leftovers.
        (void)copy_unique_keep_mtime(selected_dir(root), {});
        std::map<std::string, int> photos_by_bytes;
        for (int i = 0; i < photo_count; ++i) photos_by_bytes[photo_bytes(i)] = i;
        if (fs::exists(selected_dir(root))) {
            for (const auto& entry : fs::directory_iterator(selected_dir(root))) {
                if (photos_by_bytes.count(testing::read_file(entry.path())) == 0) {
                    ++partial_copies;
                    fmt::print("run {}: not a whole copy: {}\n", run, entry.path().string());
                } else {
                    ++whole_copies;
                }
            }
        }

        // Every photo in exactly one place, found by its bytes; no empty reservation anywhere.
        std::map<std::string, int> seen;
        for (const fs::path& place : {root, dir / "data" / "Trash"}) {
            if (!fs::exists(place)) continue;
            for (auto entry = fs::recursive_directory_iterator(place); entry != fs::recursive_directory_iterator();
                 ++entry) {
                if (entry->is_directory() && entry->path() == selected_dir(root)) {
                    entry.disable_recursion_pending();
                    continue;
                }
                if (!entry->is_regular_file() || entry->path().extension() == ".trashinfo") continue;
                if (entry->file_size() == 0) {
                    ++reservations_left;
                    fmt::print("run {}: empty file left: {}\n", run, entry->path().string());
                }
                ++seen[testing::read_file(entry->path())];
            }
        }
        for (int i = 0; i < photo_count; ++i) {
            const int count = seen[photo_bytes(i)];
            if (count == 0) ++lost;
            if (count > 1) duplicated += static_cast<std::uint64_t>(count - 1);
        }
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fmt::print(
        "fileops soak: seed {}, runs {}, children killed by SIGKILL {}, ended at a named point {}, "
        "finished {}; intents settled {}",
        seed, runs, killed, exited, finished, settled);
    for (const auto& [name, count] : codes) fmt::print(", {} {}", name, count);
    fmt::print(
        "\nlost files {}, duplicated files {}, unclean reopenings {}, partial copies {} (whole copies {}), "
        "empty reservations left {}, {:.1f} s\n",
        lost, duplicated, unclean, partial_copies, whole_copies, reservations_left, seconds);
    return lost == 0 && duplicated == 0 && unclean == 0 && partial_copies == 0 && reservations_left == 0 ? 0 : 1;
}
