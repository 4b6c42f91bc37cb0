// The three-phase stopwatch of the detectors: the moments a call filled its input and got its
// output back, added to the model's totals only when the call succeeds.
#pragma once

#include "vt_photo_core/ai/yolox.hpp"

#include <chrono>

namespace vt_photo_core::ai {

class ModelClock {
public:
    using Clock = std::chrono::steady_clock;

    void input_filled() { t1_ = Clock::now(); }
    void run_returned() { t2_ = Clock::now(); }
    void add_to(ModelTimings& timings) const {
        const auto end = Clock::now();
        timings.pre_ms += ms(t1_ - t0_);
        timings.infer_ms += ms(t2_ - t1_);
        timings.post_ms += ms(end - t2_);
    }

private:
    static double ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

    Clock::time_point t0_ = Clock::now();
    Clock::time_point t1_ = t0_;
    Clock::time_point t2_ = t0_;
};

}  // namespace vt_photo_core::ai
