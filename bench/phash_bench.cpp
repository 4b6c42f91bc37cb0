// The perceptual hash on a generated 24-megapixel luma image (6000 × 4000), single-threaded: the
// box-average thumbnail alone and the whole hash, best of several runs. Also group fusion over a
// series of 50 frames, as series grouping runs it for every group.
#include "bench_args.hpp"
#include "vt_photo_core/image/box_thumbnail.hpp"
#include "vt_photo_core/scoring/fusion.hpp"
#include "vt_photo_core/scoring/phash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

using namespace vt_photo_core;

// Times hashing steps on one generated image and fusion on a generated series, keeping the
// shortest run of each. The clock is wall time, so other load on the machine can lengthen a run,
// and taking the minimum limits that effect. One fixed-seed generator fills first the pixels and
// then the sharpness scores, so changing the image size also changes the series.
template <class Work>
double best_ms(int runs, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args =
        vt_photo_core::testing::parse_bench_args(argc, argv,
                                                 "usage: phash_bench\n  Times the perceptual hash of a 24-megapixel "
                                                 "luma image and group fusion over 50 frames.\n",
                                                 0);
    if (args.exit_code) return *args.exit_code;
    constexpr std::uint32_t width = 6000;
    constexpr std::uint32_t height = 4000;
    LumaImage luma{width, height, PixelVector<std::uint8_t>(std::size_t{width} * height, 0)};
    std::mt19937 random(7);
    // The blocky gradient reaches at most 199 and the noise at most 39, so the sum of 238 fits a
    // byte without wrapping.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            luma.pixels[std::size_t{y} * width + x] =
                static_cast<std::uint8_t>((x / 37 + y / 23) % 200 + random() % 40);

    // Reading and writing a volatile keeps the timed calls from being optimised away. The sum
    // wraps modulo 256, which does not matter because its value is never reported.
    volatile std::uint8_t sink = 0;
    const double thumb_ms = best_ms(5, [&] { sink = sink + box_thumbnail(luma, 128, 128).pixels[0]; });
    const double hash_ms = best_ms(5, [&] { sink = sink + phash_of(luma).bytes[0]; });

    std::vector<FrameSignals> series(50);
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Scores run from 6.00 to 11.99 in steps of 0.01; a remainder of 437 gives 10.37. The
        // other signals set here are equal across the frames.
        series[i].sharpness.score = 6 + static_cast<double>(random() % 600) / 100;
        series[i].luma.entropy = 7;
        series[i].luma.mean = 0.5;
        series[i].long_side = 6000;
    }
    // The helper returns milliseconds, so the factor 1000 turns 0.05 ms into 50 us.
    const double fuse_us =
        1000 * best_ms(20, [&] { sink = sink + static_cast<std::uint8_t>(fuse_group(series).size()); });

    fmt::print("phash_bench: 6000 x 4000 luma, single thread, best of 5\n");
    fmt::print("  box thumbnail to 128 x 128 : {:8.2f} ms\n", thumb_ms);
    fmt::print("  phash_of (whole)           : {:8.2f} ms\n", hash_ms);
    fmt::print("  fuse_group of 50 frames    : {:8.2f} us\n", fuse_us);
    return 0;
}
