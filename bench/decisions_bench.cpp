// Figures for the commands the user drives while culling: series grouping of a whole shoot, one
// verdict through the command router with its flushed journal line, a batch of verdicts and the
// bulk undo of that batch, a move of many rejects into `_Rejected` and the restore of everything
// in `_Rejected`, the same move and its bulk undo, and a send of as many photos to the Trash (a
// Trash of its own in the bench's folder, never the user's), the last three each with the longest
// wait of a key press sent while it runs.
//
//   decisions_bench [FRAMES] [FOLDER] [--moves N]
//
// FRAMES (default 20,000) frames with capture times, exposure biases and perceptual hashes are
// grouped, with the signals of every frame in the series cache. FOLDER (default: a temporary
// folder) holds the shoot and its session journal; pick one on the disk to measure.
#include "commands.hpp"

#include "frame_signals.hpp"
#include "json_in.hpp"
#include "open_session.hpp"
#include "series/series.hpp"

#include "vt_photo_core/scoring/phash.hpp"

#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "child_process.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace marlowen;
using series::FrameTimeDto;
using vt_photo_core::testing::Clock;
using vt_photo_core::testing::ms_since;

namespace {

class QuietApp final : public AppHandle {
public:
    void emit(std::string_view, const Json&) override {}
    fs::path cache_dir() const override { return "/nonexistent"; }
    TaskPool& runtime() override { return runtime_; }
    TaskPool& blocking() override { return blocking_; }

private:
    TaskPool runtime_{"runtime", 2};
    TaskPool blocking_{"blocking", 2};
};

// A shoot as a camera makes it: bursts of 1 to 12 frames a third of a second apart, 15 to 90 s
// between bursts, every tenth burst a five-frame bracket; frames of a burst differ in a few hash bits.
std::vector<FrameTimeDto> synthetic_shoot(std::size_t count, std::mt19937_64& random) {
    std::vector<FrameTimeDto> frames;
    std::int64_t time = 1'700'000'000'000;
    for (std::size_t burst = 0; frames.size() < count; ++burst) {
        vt_photo_core::Phash scene;
        for (auto& byte : scene.bytes) byte = static_cast<std::uint8_t>(random());
        const bool bracket = burst % 10 == 9;
        const std::size_t length = bracket ? 5 : 1 + random() % 12;
        for (std::size_t i = 0; i < length && frames.size() < count; ++i) {
            vt_photo_core::Phash hash = scene;
            for (int flip = 0; flip < 6; ++flip)
                hash.bytes[random() % 32] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            const double bias = bracket ? static_cast<double>(i) - 2.0 : 0.0;
            frames.push_back({fmt::format("Day {}/IMG_{:05}.CR3", burst / 500, frames.size()), time, bias,
                              vt_photo_core::phash_to_hex(hash)});
            time += 333;
        }
        time += 15'000 + static_cast<std::int64_t>(random() % 75'000);
    }
    return frames;
}

vt_photo_core::FrameSignals signals_for(std::mt19937_64& random) {
    return vt_photo_core::testing::well_exposed_frame(6 + static_cast<double>(random() % 800) / 100, 6000);
}

// The arguments as the router gets them from the page's text.
nlohmann::json as_sent(const nlohmann::json& args) {
    auto read = parse_message(args.dump());
    return read ? std::move(*read) : nlohmann::json::object();
}

Answer call_sent(Context& context, const std::string& command, nlohmann::json sent) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    invoke_router(Call{command, std::move(sent), [&answered](Answer answer) { answered.set_value(std::move(answer)); }},
                  context);
    return future.get();
}

Answer call(Context& context, const std::string& command, const nlohmann::json& args) {
    return call_sent(context, command, as_sent(args));
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Runs one long call while a key press (a `set_verdict` of `probe`, keep and maybe in turn) is
// sent again and again, each as soon as the last is answered, the way a photographer keeps
// deciding; prints the call's time and the key presses' waits.
void timed_with_key_presses(Context& context, const std::string& what, const std::string& command,
                            const nlohmann::json& args, const std::string& probe) {
    std::atomic<bool> running = true;
    std::vector<double> waits;  // of the key presses sent once the call was under way
    std::atomic<bool> call_sent = false;
    std::thread presses([&] {
        for (int i = 0; running; ++i) {
            const bool counted = call_sent;
            const auto start = Clock::now();
            const Answer answer =
                call(context, "set_verdict", {{"path", probe}, {"verdict", i % 2 ? "keep" : "maybe"}});
            if (counted) waits.push_back(ms_since(start));
            if (!answer.ok) fmt::print("set_verdict during {}: {}\n", what, answer.body);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    std::promise<Answer> reply;
    auto future = reply.get_future();
    invoke_router(Call{command, as_sent(args), [&reply](Answer answer) { reply.set_value(std::move(answer)); }},
                  context);
    call_sent = true;
    const Answer answer = future.get();
    const double took = ms_since(start);
    running = false;
    presses.join();
    std::string answered = answer.ok ? "" : " FAILED: " + answer.body;
    if (answer.ok) {
        const nlohmann::json body = nlohmann::json::parse(answer.body);
        answered = body.is_array()             ? fmt::format(", {} entries", body.size())
                   : body.contains("recycled") ? fmt::format(", {} sent to the Trash", body.value("recycled", 0))
                                               : fmt::format(", {} moved", body.value("moved", 0));
    }
    fmt::print("{}: {:.1f} ms{}; key presses meanwhile: {}, longest wait {:.1f} ms, p50 {:.1f} ms\n", what, took,
               answered, waits.size(), waits.empty() ? 0.0 : percentile(waits, 1.0),
               waits.empty() ? 0.0 : percentile(waits, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args = vt_photo_core::testing::parse_bench_args(
        argc, argv,
        "usage: decisions_bench [FRAMES] [FOLDER] [--moves N]\n"
        "  Times group_series over FRAMES synthetic frames (default 20000), a set_verdict round trip\n"
        "  through the router with its flushed journal line, set_verdicts and undo_many of 1000, and\n"
        "  restore_rejected of N photos (default 3000) moved to _Rejected, move_to_rejected of them and\n"
        "  undo_many of that move, and recycle of N photos into a Trash made in the bench's folder,\n"
        "  the last three each with the longest wait of a key press sent meanwhile. FOLDER (default:\n"
        "  a temporary folder) is where the shoot, its journal and that Trash are made.\n",
        2, {"--moves"});
    if (args.exit_code) return *args.exit_code;
    const std::size_t frame_count =
        args.positional.empty() ? 20'000 : std::strtoull(args.positional[0].c_str(), nullptr, 10);
    vt_photo_core::testing::TempDir scratch;
    const fs::path base =
        args.positional.size() > 1 ? fs::path(args.positional[1]) / "decisions_bench" : scratch.path();
    std::mt19937_64 random(7);
    const auto moves_option = args.options.find("--moves");
    const std::size_t move_count =
        moves_option == args.options.end() ? 3000 : std::strtoull(moves_option->second.c_str(), nullptr, 10);

    AppState state;
    ScanState scan_state;
    QuietApp app;
    Context context{state, scan_state, app, {"decisions_bench"}};

    // Series grouping of a whole shoot, proposals included.
    const std::vector<FrameTimeDto> frames = synthetic_shoot(frame_count, random);
    for (const FrameTimeDto& frame : frames) state.series_cache->signals[frame.id] = signals_for(random);
    std::vector<double> grouping;
    std::size_t groups = 0;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        const std::vector<series::SeriesDto> answer =
            series::group_series(state, frames, series::default_gap_ms, series::default_max_dist);
        grouping.push_back(ms_since(start));
        groups = answer.size();
    }
    fmt::print("group_series: {} frames -> {} groups: median {:.1f} ms, best {:.1f} ms\n", frames.size(), groups,
               percentile(grouping, 0.5), percentile(grouping, 0));
    // A bracketed time-lapse: one unbroken run of three-frame brackets, a frame every second.
    std::vector<FrameTimeDto> lapse;
    for (std::size_t i = 0; i < frame_count; ++i) {
        lapse.push_back({fmt::format("LAPSE_{:05}.CR3", i), 1'700'000'000'000 + static_cast<std::int64_t>(i) * 1000,
                         static_cast<double>(i % 3) - 1.0, std::nullopt});
    }
    const auto lapse_start = Clock::now();
    const std::size_t lapse_groups =
        series::build_series(lapse, series::default_gap_ms, series::default_max_dist, {}).size();
    fmt::print("group_series of a bracketed time-lapse: {} frames in one run -> {} groups: {:.1f} ms\n", lapse.size(),
               lapse_groups, ms_since(lapse_start));

    nlohmann::json frame_list = nlohmann::json::array();
    for (const FrameTimeDto& frame : frames) {
        frame_list.push_back({{"id", frame.id},
                              {"takenMs", *frame.taken_ms},
                              {"exposureBiasEv", *frame.exposure_bias_ev},
                              {"phash", *frame.phash}});
    }
    nlohmann::json sent = as_sent({{"frames", frame_list}});
    const auto routed_start = Clock::now();
    const Answer routed = call_sent(context, "group_series", std::move(sent));
    fmt::print("group_series through the router (arguments read, answer written): {:.1f} ms, {} bytes{}\n",
               ms_since(routed_start), routed.body.size(), routed.ok ? "" : " FAILED");

    // Decisions on a shoot of 1,000 small files with its session open.
    fs::create_directories(base / "shoot");
    const fs::path root = fs::canonical(base / "shoot");
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        paths.push_back((root / fmt::format("IMG_{:04}.JPG", i)).string());
        vt_photo_core::testing::write_file(paths.back(), std::string(200'000, static_cast<char>(i)));
    }
    auto opened = vt_photo_core::Session::open_in(root, base / "sessions");
    if (!opened) {
        fmt::print("session: {}\n", opened.error().message());
        return 1;
    }
    state.root = root;
    state.session = std::make_shared<SharedSession>(std::move(*opened));

    std::vector<double> round_trips;
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        const Answer answer =
            call(context, "set_verdict", {{"path", paths[i % 50]}, {"verdict", i / 50 % 2 == 0 ? "keep" : "reject"}});
        round_trips.push_back(ms_since(start));
        if (!answer.ok) fmt::print("set_verdict: {}\n", answer.body);
    }
    fmt::print("set_verdict round trip with its flushed journal line: p50 {:.3f} ms, p99 {:.3f} ms ({} calls)\n",
               percentile(round_trips, 0.5), percentile(round_trips, 0.99), round_trips.size());

    const auto batch_start = Clock::now();
    const Answer batch = call(context, "set_verdicts", {{"paths", paths}, {"verdict", "maybe"}});
    fmt::print("set_verdicts of {} frames: {:.1f} ms, answer {}\n", paths.size(), ms_since(batch_start), batch.body);

    const auto undo_start = Clock::now();
    const Answer undone = call(context, "undo_many", {{"n", 1000}});
    fmt::print("undo_many of 1000: {:.1f} ms, {} entries{}\n", ms_since(undo_start),
               undone.ok ? nlohmann::json::parse(undone.body).size() : 0, undone.ok ? "" : " FAILED: " + undone.body);

    // A move of many rejects into `_Rejected` and its bulk undo, while key presses go on.
    std::vector<std::string> rejects;
    for (std::size_t i = 0; i < move_count; ++i) {
        rejects.push_back((root / "rejects" / fmt::format("DSC_{:05}.JPG", i)).string());
        vt_photo_core::testing::write_file(rejects.back(), std::string(20'000, static_cast<char>(i)));
    }
    // The photos moved and brought back all at once ("Restore everything"), both alone: the
    // restore's work then depends only on the photos and the history's length.
    const Answer moved_alone = call(context, "move_to_rejected", {{"paths", rejects}});
    const std::size_t history = state.session->session.history().size();
    const auto restore_start = Clock::now();
    const Answer restored = call(context, "restore_rejected", nlohmann::json::object());
    fmt::print("restore_rejected of {} over a history of {} entries: {:.1f} ms{}\n", move_count, history,
               ms_since(restore_start),
               moved_alone.ok && restored.ok
                   ? fmt::format(", {} moved", nlohmann::json::parse(restored.body).value("moved", 0))
                   : " FAILED: " + moved_alone.body + restored.body);

    const std::uint64_t cursor_before = state.session->session.cursor();
    timed_with_key_presses(context, fmt::format("move_to_rejected of {}", move_count), "move_to_rejected",
                           {{"paths", rejects}}, paths[0]);
    // The move's verdicts and the key presses made meanwhile: all of them are taken back.
    const std::uint64_t steps = state.session->session.cursor() - cursor_before;
    timed_with_key_presses(context, fmt::format("undo_many of that move and its key presses ({} steps)", steps),
                           "undo_many", {{"n", steps}}, paths[1]);

    // As many photos sent to the Trash, while key presses go on. The Trash is one of the bench's
    // own, beside the shoot on the same disk, never the user's.
    const vt_photo_core::testing::ScopedEnvironment home("HOME", (base / "home").string());
    const vt_photo_core::testing::ScopedEnvironment data_home("XDG_DATA_HOME", (base / "home" / "data").string());
    std::vector<std::string> trashed;
    for (std::size_t i = 0; i < move_count; ++i) {
        trashed.push_back((root / "trashed" / fmt::format("DSC_{:05}.JPG", i)).string());
        vt_photo_core::testing::write_file(trashed.back(), std::string(20'000, static_cast<char>(i)));
    }
    timed_with_key_presses(context, fmt::format("recycle of {}", move_count), "recycle", {{"paths", trashed}},
                           paths[2]);
    return 0;
}
