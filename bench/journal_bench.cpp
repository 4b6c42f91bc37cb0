// Journal benchmark: how many records a session appends per second, each flushed to disk before
// the next (the rate of decisions and file actions the journal allows), and how long opening a
// folder takes when its journal holds 100,000 records (reading, checking and replaying them).
//
//   build/release/bench/journal_bench [folder on the disk to measure]
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/journal/session.hpp"

#include "bench_args.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace vt_photo_core;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The key depends on the number alone, so the same photo gets an equal key each time. Photo 1234
// becomes `Day 2/IMG_01234.CR3`, with 25,001,234 and 1,700,000,001,234 as the next two values. The
// last value is the product cut to its low 32 bits.
FileKey key_of(std::uint64_t photo) {
    return FileKey{fmt::format("Day {}/IMG_{:05}.CR3", photo / 500, photo), 25'000'000 + photo,
                   1'700'000'000'000 + static_cast<std::int64_t>(photo),
                   static_cast<std::uint32_t>(photo * 2654435761u)};
}

// Runs both measurements under one `base` but with two shoot folders, so the records appended in
// the first part do not mix with the prepared journal of the second. Returns 0 when both succeed
// and 1 at the first failure.
int run(const fs::path& work) {
    const fs::path root = work / "shoot";
    const fs::path base = work / "base";
    fs::create_directories(root);

    // Appends: each record is written and flushed (fdatasync) before the call returns.
    {
        // The session lives only in this block, so it is closed before the replay part begins.
        Result<Session> session = Session::open_in(root, base);
        if (!session) {
            fmt::print(stderr, "journal_bench: {}\n", session.error().message());
            return 1;
        }
        const Clock::time_point start = Clock::now();
        std::uint64_t appended = 0;
        // At least 200 records are written however slow the disk is, and at most 20,000; between
        // those limits the loop stops after 3 seconds. At 5 ms a record that is about 600 records,
        // while at 0.1 ms the upper limit is reached first, after 2 seconds.
        while (appended < 20'000 && (appended < 200 || seconds_since(start) < 3.0)) {
            // The verdict cycles through three values and the next field through 0 to 5. Each
            // record is for a new photo, so no append repeats an earlier one.
            const Decision decision{static_cast<Verdict>(appended % 3), static_cast<std::uint8_t>(appended % 6),
                                    std::nullopt, Actor::human};
            Result<bool> written = session->set_decision(key_of(appended), decision);
            if (!written) {
                fmt::print(stderr, "journal_bench: {}\n", written.error().message());
                return 1;
            }
            ++appended;
        }
        const double elapsed = seconds_since(start);
        fmt::print("append with per-line flush: {} records in {:.3f} s: {:.0f} records/s ({:.1f} us each)\n", appended,
                   elapsed, appended / elapsed, elapsed * 1e6 / appended);
    }

    // Replay: a journal of 100,000 records (decisions over 5,000 photos with some undos and redos,
    // file actions, skipped files), read, checked and folded by a fresh open.
    constexpr std::uint64_t records = 100'000;
    const fs::path root2 = work / "shoot2";
    fs::create_directories(root2);
    // This journal is written directly, without a session, so it must lie exactly where `open_in`
    // will look for the shoot. The folder name is derived from the canonical path, which is why
    // `root2` has to be created first.
    const fs::path dir = base / "Marlowen" / "sessions" / session_dir_name(fs::canonical(root2));
    fs::create_directories(dir);
    std::uint64_t bytes = 0;
    {
        std::ofstream out(dir / "journal.jsonl", std::ios::binary | std::ios::trunc);
        // Record 1 is prepared here and written by the first turn of the loop, which skips the
        // encoding for `seq` 1. The journal therefore begins with the start record, and its
        // numbers run from 1 to 100,000 without a gap.
        std::string line =
            JournalLine::encode(1, 1'700'000'000'000, Event::Started{fs::canonical(root2).string(), "0.1.0"});
        std::uint64_t op = 1;
        std::optional<Decision> previous;
        for (std::uint64_t seq = 1; seq <= records; ++seq) {
            if (seq > 1) {
                const std::int64_t ts = 1'700'000'000'000 + static_cast<std::int64_t>(seq);
                Event event;
                // The first test that matches wins, so the order matters where divisors coincide:
                // 18,721 is divisible by both 97 and 193 and becomes an undo.
                if (seq % 97 == 0) {
                    event = Event::Undo{};
                } else if (seq % 193 == 0) {
                    event = Event::Redo{};
                } else if (seq % 251 == 0) {
                    event = Event::Intent{op, IntentKind::to_rejected, fmt::format("/p/IMG_{}.CR3", seq),
                                          fmt::format("/p/_Rejected/IMG_{}.CR3", seq)};
                } else if (seq % 251 == 1) {
                    // An intent and its completion are neighbours that share `op`, and the number
                    // moves on only here. Record 251 announces operation 1, record 252 completes
                    // it with the paths of 251, and the next pair uses 2.
                    event = Event::Done{op++, fmt::format("/p/IMG_{}.CR3", seq - 1),
                                        Outcome::moved(fmt::format("/p/_Rejected/IMG_{}.CR3", seq - 1))};
                } else if (seq % 1009 == 0) {
                    event = Event::Skipped{fmt::format("/p/BROKEN_{}.NEF", seq), "raw: файл повреждён"};
                } else {
                    const Decision to{static_cast<Verdict>(seq % 3), static_cast<std::uint8_t>(seq % 6),
                                      seq % 4 == 0 ? std::optional<std::uint8_t>(2) : std::nullopt, Actor::human};
                    // The remainder brings the same 5,000 photos round again, so later decisions
                    // replace earlier ones: record 5001 is about photo 1. This is why the history
                    // printed at the end can be much longer than the set in force.
                    event = Event::Set{key_of(seq % 5000), previous, to};
                    previous = to;
                }
                line = JournalLine::encode(seq, ts, event);
            }
            // Nothing is added between records, so `encode` has to supply each line's ending
            // itself.
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            bytes += line.size();
        }
    }
    std::string content;
    {
        // The writer's block has ended by now, which closes the stream and hands all its bytes to
        // the file before they are read back.
        std::ifstream in(dir / "journal.jsonl", std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    const Clock::time_point scan_start = Clock::now();
    // The scan works on text already in memory, so its figure leaves out reading the file. The
    // full open, timed next, includes finding and reading the journal as well as folding it.
    const JournalScan scan = JournalLine::scan_file(content);
    const double scan_seconds = seconds_since(scan_start);

    const Clock::time_point open_start = Clock::now();
    Result<Session> replayed = Session::open_in(root2, base);
    const double open_seconds = seconds_since(open_start);
    // An open that succeeds is not enough: the scan must also return all 100,000 records, or the
    // printed times would describe a shorter journal.
    if (!replayed || scan.records.size() != records) {
        fmt::print(stderr, "journal_bench: replay failed ({} records read)\n", scan.records.size());
        return 1;
    }
    fmt::print(
        "replay of {} records ({:.1f} MB): checking and reading {:.3f} s, whole open {:.3f} s "
        "({} decisions in history, {} in force)\n",
        records, bytes / 1e6, scan_seconds, open_seconds, replayed->history().size(), replayed->current().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args = vt_photo_core::testing::parse_bench_args(
        argc, argv,
        "usage: journal_bench [FOLDER]\n"
        "  Appends records to a session journal (each flushed to disk) and times the open of a folder\n"
        "  whose journal holds 100,000 records. FOLDER (default: a temporary folder) is where the\n"
        "  session and its journal are made; pick one on the disk to measure.\n",
        1);
    if (args.exit_code) return *args.exit_code;
    if (!args.positional.empty()) return run(args.positional[0]);
    // The temporary folder is made only when no folder was given, and it outlives the call because
    // `run` returns before `dir` is destroyed. In a given folder the shoots and journals stay
    // behind, since `run` deletes nothing.
    vt_photo_core::testing::TempDir dir;
    return run(dir.path());
}
