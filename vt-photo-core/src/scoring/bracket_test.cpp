/*
 * Runs one table through is_exposure_bracket, which sees whole sequences of time and bias pairs
 * and answers yes or no. The biases helper fills in evenly spaced times where only the biases
 * matter; rows about order, span or missing values spell out their own times.
 */
#include "vt_photo_core/scoring/bracket.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vt_photo_core {
namespace {

// Frames one second apart with the given biases.
std::vector<BracketFrame> biases(std::vector<double> evs) {
    std::vector<BracketFrame> frames;
    // Ten frames made this way span 9000 ms, far below the 90000 ms limit, so these rows are
    // decided by frame count and biases.
    for (std::size_t i = 0; i < evs.size(); ++i) frames.push_back({static_cast<std::int64_t>(i) * 1000, evs[i]});
    return frames;
}

TEST(ExposureBracket, Table) {
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto min_time = std::numeric_limits<std::int64_t>::min();
    constexpr auto max_time = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<BracketFrame> frames;
        bool bracket;
    };
    // The last two rows straddle the tolerance: 0.5 - 1e-16 is stored about 1.1e-16 below 0.5,
    // inside 2^-52 (about 2.2e-16), while 0.5 - 3e-16 is stored about 2.8e-16 below it.
    const std::vector<Case> cases = {
        {"rising by 1", biases({-1, 0, 1}), true},
        {"falling", biases({2, 1, 0, -1, -2}), true},
        {"repeated value still rising", biases({0, 0, 1}), true},
        {"no step reaches 0.3", biases({0, 0.2, 0.4}), false},
        {"steps of exactly 0.3", biases({0, 0.3, 0.6}), true},
        {"neither rising nor falling", biases({0, 1, 0.5}), false},
        {"all equal", biases({0.7, 0.7, 0.7}), false},
        {"two frames", biases({-1, 1}), false},
        {"nine frames", biases({-4, -3, -2, -1, 0, 1, 2, 3, 4}), true},
        {"ten frames", biases({-4, -3, -2, -1, 0, 1, 2, 3, 4, 5}), false},
        {"empty", {}, false},
        {"missing bias", {{0, -1.0}, {1000, std::nullopt}, {2000, 1.0}}, false},
        {"missing time", {{0, -1.0}, {std::nullopt, 0.0}, {2000, 1.0}}, false},
        {"span 90000 ms", {{0, -1.0}, {45'000, 0.0}, {90'000, 1.0}}, true},
        {"span 90001 ms", {{0, -1.0}, {45'000, 0.0}, {90'001, 1.0}}, false},
        {"sorted by time first", {{3, 1.0}, {1, -1.0}, {2, 0.0}}, true},
        {"equal times keep given order", {{5, 0.0}, {5, 1.0}, {5, 2.0}}, true},
        {"equal times out of order", {{5, 0.0}, {5, 2.0}, {5, 1.0}}, false},
        {"NaN bias", biases({0, nan, 1}), false},
        {"whole time range", {{min_time, -1.0}, {0, 0.0}, {max_time, 1.0}}, false},
        {"back-step within 2^-52 ignored", biases({0, 0.5, 0.5 - 1e-16}), true},
        {"back-step beyond 2^-52 counts", biases({0, 0.5, 0.5 - 3e-16}), false},
    };
    // EXPECT lets the remaining rows run after a failure, and the row name identifies the one that
    // failed.
    for (const auto& c : cases) EXPECT_EQ(is_exposure_bracket(c.frames), c.bracket) << c.name;
}

}  // namespace
}  // namespace vt_photo_core
