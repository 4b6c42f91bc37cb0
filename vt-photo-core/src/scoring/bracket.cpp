#include "vt_photo_core/scoring/bracket.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vt_photo_core {

bool is_exposure_bracket(std::span<const BracketFrame> frames) {
    constexpr std::size_t min_frames = 3;
    constexpr std::size_t max_frames = 9;
    constexpr std::uint64_t max_span_ms = 90'000;
    constexpr double min_step_ev = 0.3;
    constexpr double epsilon = std::numeric_limits<double>::epsilon();  // 2^-52

    if (frames.size() < min_frames || frames.size() > max_frames) return false;
    struct Shot {
        std::int64_t taken_ms;
        double ev;
    };
    std::array<Shot, max_frames> shots;
    std::size_t count = 0;
    for (const BracketFrame& frame : frames) {
        if (!frame.taken_ms || !frame.exposure_bias_ev) return false;
        shots[count++] = {*frame.taken_ms, *frame.exposure_bias_ev};
    }
    const auto end = shots.begin() + static_cast<std::ptrdiff_t>(count);
    std::stable_sort(shots.begin(), end, [](const Shot& a, const Shot& b) { return a.taken_ms < b.taken_ms; });

    // The times are sorted, so the difference is non-negative and fits in 64 unsigned bits even
    // across the whole signed range.
    const std::uint64_t span =
        static_cast<std::uint64_t>(shots[count - 1].taken_ms) - static_cast<std::uint64_t>(shots[0].taken_ms);
    if (span > max_span_ms) return false;

    bool rising = true;
    bool falling = true;
    bool stepped = false;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const double step = shots[k + 1].ev - shots[k].ev;
        // Written so that a NaN step (from a NaN or infinite bias) breaks both orders.
        if (!(step >= -epsilon)) rising = false;
        if (!(step <= epsilon)) falling = false;
        if (std::fabs(step) >= min_step_ev) stepped = true;
    }
    return stepped && (rising || falling);
}

}  // namespace vt_photo_core
