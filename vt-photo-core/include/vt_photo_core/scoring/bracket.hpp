// The exposure-bracket test: whether a short run of frames was shot as a bracket, that is within
// 90 seconds, with exposure biases that move in one direction by a real step somewhere. Series
// grouping marks such a group protected, so that none of its frames is proposed for rejection.
//
//   std::vector<BracketFrame> run = {{1000, -1.0}, {1200, 0.0}, {1400, 1.0}};
//   bool bracket = is_exposure_bracket(run);   // true
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vt_photo_core {

struct BracketFrame {
    std::optional<std::int64_t> taken_ms;    // capture time, Unix milliseconds
    std::optional<double> exposure_bias_ev;  // exposure bias, EV
};

// True for 3 to 9 frames, all with capture time and bias, spanning at most 90,000 ms, whose biases
// in time order rise or fall throughout (equal neighbours allowed) with at least one step of 0.3 EV.
bool is_exposure_bracket(std::span<const BracketFrame> frames);

}  // namespace vt_photo_core
