// Series grouping: the frames the page sends, split into bursts of frames taken close together
// that look alike, and exposure brackets.
//
// Untimed frames stand alone, first. The timed frames are sorted by capture time (then id) and cut
// into runs wherever two neighbours lie more than the gap apart. Inside a run an exposure bracket
// is looked for, first over the whole run, then in windows of 9 frames down to 3 (largest first,
// then leftmost); a bracket becomes a protected group and the frames on either side are split the
// same way. What is left of a run is joined by perceptual-hash similarity (union-find), a frame
// without a usable hash being joined to both its time neighbours. Every group then gets its
// proposals (proposals.hpp) from the signals of its analysed frames.
//
//   std::vector<SeriesDto> groups = build_series(frames, 10'000, 90, cache.signals);
#pragma once

#include "app_state.hpp"

#include "vt_photo_core/scoring/signals.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace marlowen::series {

inline constexpr std::int64_t default_gap_ms = 10'000;
inline constexpr std::uint32_t default_max_dist = 90;

// One frame as the page sends it.
struct FrameTimeDto {
    std::string id;
    std::optional<std::int64_t> taken_ms;
    std::optional<double> exposure_bias_ev;
    std::optional<std::string> phash;
};

// One group of the answer.
struct SeriesDto {
    std::vector<std::string> ids;
    bool is_protected = false;            // an exposure bracket
    std::vector<std::string> candidates;  // proposed keepers, best first, at most three
    std::vector<std::string> demoted;     // green on their own, not candidates; in id order
};

using SignalsById = std::unordered_map<std::string, vt_photo_core::FrameSignals>;
using FrameRun = std::span<const FrameTimeDto* const>;

// The whole grouping with the proposals; a gap below 0 is taken as 0.
std::vector<SeriesDto> build_series(const std::vector<FrameTimeDto>& frames, std::int64_t gap_ms,
                                    std::uint32_t max_dist, const SignalsById& signals);

// The groups of one run of timed frames in time order (without proposals).
std::vector<SeriesDto> split_run(FrameRun run, std::uint32_t max_dist);

// Whether the frames, in this order, test as an exposure bracket.
bool run_is_bracket(FrameRun frames);

// Whether `later` was taken more than `gap_ms` after `earlier` (later >= earlier); exact over the
// whole signed 64-bit range.
bool beyond_gap(std::int64_t earlier, std::int64_t later, std::int64_t gap_ms);

// The command: groups the frames under the series cache's lock, held for the whole grouping.
std::vector<SeriesDto> group_series(AppState& state, const std::vector<FrameTimeDto>& frames, std::int64_t gap_ms,
                                    std::uint32_t max_dist);

}  // namespace marlowen::series
