#include "series/series.hpp"

#include "series/proposals.hpp"

#include "vt_photo_core/scoring/bracket.hpp"
#include "vt_photo_core/scoring/phash.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace marlowen::series {
namespace {

namespace core = vt_photo_core;

constexpr std::size_t largest_window = 9;
constexpr std::size_t smallest_window = 3;

std::vector<core::BracketFrame> bracket_frames(FrameRun frames) {
    std::vector<core::BracketFrame> times;
    times.reserve(frames.size());
    for (const FrameTimeDto* frame : frames) times.push_back({frame->taken_ms, frame->exposure_bias_ev});
    return times;
}

SeriesDto group_of(FrameRun frames, bool is_protected) {
    SeriesDto group;
    group.ids.reserve(frames.size());
    for (const FrameTimeDto* frame : frames) group.ids.push_back(frame->id);
    group.is_protected = is_protected;
    return group;
}

// The root of a slot, halving the path on the way.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t slot) {
    while (parent[slot] != slot) {
        parent[slot] = parent[parent[slot]];
        slot = parent[slot];
    }
    return slot;
}

void unite(std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
    const std::size_t root_a = find_root(parent, a);
    const std::size_t root_b = find_root(parent, b);
    if (root_a != root_b) parent[root_a] = root_b;
}

// Frames that look alike (hash distance within max_dist) share a group; a frame without a usable
// hash is joined to both its time neighbours. Groups come in the order of their earliest frame.
void group_by_similarity(FrameRun run, std::uint32_t max_dist, std::vector<SeriesDto>& out) {
    const std::size_t n = run.size();
    std::vector<std::optional<core::Phash>> keys;
    keys.reserve(n);
    for (const FrameTimeDto* frame : run) {
        keys.push_back(frame->phash ? core::phash_from_hex(*frame->phash) : std::nullopt);
    }
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t p = 0; p < n; ++p) {
        if (!keys[p]) continue;
        for (std::size_t q = p + 1; q < n; ++q) {
            if (keys[q] && core::phash_distance(*keys[p], *keys[q], max_dist)) unite(parent, p, q);
        }
    }
    for (std::size_t q = 1; q < n; ++q) {
        if (!keys[q] || !keys[q - 1]) unite(parent, q - 1, q);
    }

    constexpr std::size_t unseen = static_cast<std::size_t>(-1);
    std::vector<std::size_t> bucket_of_root(n, unseen);
    std::vector<std::vector<const FrameTimeDto*>> buckets;
    for (std::size_t position = 0; position < n; ++position) {
        const std::size_t root = find_root(parent, position);
        if (bucket_of_root[root] == unseen) {
            bucket_of_root[root] = buckets.size();
            buckets.emplace_back();
        }
        buckets[bucket_of_root[root]].push_back(run[position]);
    }
    for (const auto& bucket : buckets) out.push_back(group_of(bucket, run_is_bracket(bucket)));
}

// The exposure brackets among the windows of one run: for each width from 3 to 9 the ascending
// start positions of the windows of that width that test as a bracket. Each window is tested once,
// so splitting a long run around many small brackets stays linear in the windows.
class BracketWindows {
public:
    explicit BracketWindows(FrameRun run) {
        const std::vector<core::BracketFrame> times = bracket_frames(run);
        for (std::size_t width = smallest_window; width <= largest_window; ++width) {
            for (std::size_t start = 0; start + width <= times.size(); ++start) {
                if (core::is_exposure_bracket(std::span(times).subspan(start, width))) starts_[width].push_back(start);
            }
        }
    }

    struct Window {
        std::size_t start = 0;
        std::size_t width = 0;
    };

    // The widest bracket window inside [begin, end), the leftmost of that width.
    std::optional<Window> widest(std::size_t begin, std::size_t end) const {
        for (std::size_t width = std::min(end - begin, largest_window); width >= smallest_window; --width) {
            const std::vector<std::size_t>& starts = starts_[width];
            const auto found = std::lower_bound(starts.begin(), starts.end(), begin);
            if (found != starts.end() && *found + width <= end) return Window{*found, width};
        }
        return std::nullopt;
    }

private:
    std::array<std::vector<std::size_t>, largest_window + 1> starts_;
};

// The frames of [begin, end): the widest, leftmost bracket window as a protected group with the
// frames before it split the same way first and those after it next; without one, similarity. A
// whole range of 3 to 9 frames that is a bracket is its own widest window.
void split_range(FrameRun run, const BracketWindows& windows, std::size_t begin, std::size_t end,
                 std::uint32_t max_dist, std::vector<SeriesDto>& out) {
    while (begin < end) {
        const std::optional<BracketWindows::Window> window = windows.widest(begin, end);
        if (!window) {
            group_by_similarity(run.subspan(begin, end - begin), max_dist, out);
            return;
        }
        split_range(run, windows, begin, window->start, max_dist, out);
        out.push_back(group_of(run.subspan(window->start, window->width), true));
        begin = window->start + window->width;
    }
}

bool earlier_frame(const FrameTimeDto* a, const FrameTimeDto* b) {
    if (*a->taken_ms != *b->taken_ms) return *a->taken_ms < *b->taken_ms;
    return a->id < b->id;
}

}  // namespace

bool beyond_gap(std::int64_t earlier, std::int64_t later, std::int64_t gap_ms) {
    // The difference of two signed 64-bit times fits an unsigned 64-bit number when later >= earlier.
    const std::uint64_t difference = static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
    return difference > static_cast<std::uint64_t>(std::max<std::int64_t>(gap_ms, 0));
}

bool run_is_bracket(FrameRun frames) {
    const std::vector<core::BracketFrame> times = bracket_frames(frames);
    return core::is_exposure_bracket(times);
}

std::vector<SeriesDto> split_run(FrameRun run, std::uint32_t max_dist) {
    std::vector<SeriesDto> groups;
    split_range(run, BracketWindows(run), 0, run.size(), max_dist, groups);
    return groups;
}

std::vector<SeriesDto> build_series(const std::vector<FrameTimeDto>& frames, std::int64_t gap_ms,
                                    std::uint32_t max_dist, const SignalsById& signals) {
    std::vector<SeriesDto> groups;
    std::vector<const FrameTimeDto*> timed;
    timed.reserve(frames.size());
    for (const FrameTimeDto& frame : frames) {
        if (frame.taken_ms) {
            timed.push_back(&frame);
        } else {
            SeriesDto alone;
            alone.ids.push_back(frame.id);
            groups.push_back(std::move(alone));
        }
    }
    std::stable_sort(timed.begin(), timed.end(), earlier_frame);

    const FrameRun all(timed);
    std::size_t run_start = 0;
    for (std::size_t i = 1; i <= timed.size(); ++i) {
        if (i < timed.size() && !beyond_gap(*timed[i - 1]->taken_ms, *timed[i]->taken_ms, gap_ms)) continue;
        std::vector<SeriesDto> run_groups = split_run(all.subspan(run_start, i - run_start), max_dist);
        groups.insert(groups.end(), std::make_move_iterator(run_groups.begin()),
                      std::make_move_iterator(run_groups.end()));
        run_start = i;
    }
    for (SeriesDto& group : groups) propose(group, signals);
    return groups;
}

std::vector<SeriesDto> group_series(AppState& state, const std::vector<FrameTimeDto>& frames, std::int64_t gap_ms,
                                    std::uint32_t max_dist) {
    const std::shared_ptr<SeriesCache> cache = state.series_cache;
    std::lock_guard lock(cache->mutex);
    return build_series(frames, gap_ms, max_dist, cache->signals);
}

}  // namespace marlowen::series
