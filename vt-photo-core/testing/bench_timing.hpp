// Wall-clock timing for the benchmarks.
//
//   const auto start = Clock::now();
//   ...;
//   fmt::print("{:.1f} ms\n", ms_since(start));
//   const double per_call = mean_ms(10, [&] { work(); });
#pragma once

#include <chrono>

namespace vt_photo_core::testing {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The mean wall time of one call of `body` over `rounds` calls, in milliseconds.
template <class Body>
double mean_ms(int rounds, Body&& body) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) body();
    return ms_since(start) / rounds;
}

}  // namespace vt_photo_core::testing
