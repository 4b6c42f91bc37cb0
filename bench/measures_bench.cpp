// The cost of the classic measures on one 24-megapixel frame, single-threaded, against the cost of
// decoding the same frame from a baseline JPEG (libjpeg-turbo): the measures together should cost
// less than that one decode.
//
//   build/release/bench/measures_bench
#include "bench_args.hpp"
#include "vt_photo_core/image/encode.hpp"
#include "vt_photo_core/image/image.hpp"
#include "vt_photo_core/image/resize.hpp"
#include "vt_photo_core/measures/content.hpp"
#include "vt_photo_core/measures/exposure.hpp"
#include "vt_photo_core/measures/motion.hpp"
#include "vt_photo_core/measures/sharpness.hpp"

#include <fmt/format.h>

#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace vt_photo_core;

namespace {

// Builds one synthetic frame in memory, encodes it as JPEG and then times the decode and the
// measures on those same pixels. The encoded bytes, the luma plane and the subject rectangle are
// prepared before any clock starts, so their cost is in none of the figures. Each timed body
// stores a result in a shared volatile and goes through one helper that keeps the fastest run. The
// decode comes first, then each measure alone, then all of them in sequence, and last a few inner
// steps.
constexpr std::uint32_t width = 6000;
constexpr std::uint32_t height = 4000;
constexpr int rounds = 7;

// A frame with what photographs have: a smooth sky, hard-edged shapes, fine texture, a blown
// highlight and sensor noise.
Image make_frame() {
    Image image = Image::make(width, height, PixelLayout::rgb8);
    auto px = image.u8();
    std::uint32_t seed = 12345;
    // A linear congruential generator on wrapping 32-bit arithmetic with a fixed start, so each
    // run of the program gets the same frame. The top byte is used because the low bits of such a
    // generator repeat quickly; modulo 7 minus 3 gives -3 to 3.
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 24) % 7) - 3;
    };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double r = 90 + 100.0 * y / height, g = 120 + 80.0 * y / height, b = 200 - 60.0 * y / height;
            const double dx = x - 2000.0, dy = y - 2200.0;
            // The radius of 900 around (2000, 2200) ends at x = 2900, short of the building at
            // 3600, so the shapes do not overlap. The texture swings by at most 60, which keeps
            // red within 80 to 200 before noise.
            if (dx * dx + dy * dy < 900.0 * 900.0) {  // a disc with fine texture
                const double t = 60 * std::sin(x * 0.35) * std::sin(y * 0.21);
                r = 140 + t, g = 90 + t, b = 60 + t;
            }
            // Integer division makes cells of 80 by 120 pixels that alternate like a chessboard:
            // at y = 1210, x = 3690 gives 46 + 10, even, so 170, and x = 3770 gives 47 + 10, odd,
            // so 60.
            if (x > 3600 && x < 5200 && y > 1200 && y < 3400) {  // a building with windows
                r = g = b = ((x / 80 + y / 120) % 2) ? 60 : 170;
            }
            if (x > 4200 && x < 4500 && y > 400 && y < 700) r = g = b = 255;  // a blown lamp
            // One draw per pixel is added to all three channels, so the noise changes brightness
            // and hardly hue. In the lamp a draw of 0 to 3 is clamped to 255, while a negative one
            // leaves 252 to 254.
            const int n = noise();
            const std::size_t i = (std::size_t{y} * width + x) * 3;
            px[i] = static_cast<std::uint8_t>(std::clamp(r + n, 0.0, 255.0));
            px[i + 1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.0, 255.0));
            px[i + 2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.0, 255.0));
        }
    return image;
}

Image decode_jpeg(const std::vector<unsigned char>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager must be set before the decompressor is created. The standard one ends the
    // process on a fatal error, so this function expects a well-formed JPEG and has no failure
    // return.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must stand between reading the header, which sets the default output colour space, and
    // starting the decompression, which fixes it. The three-byte row stride below depends on it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Image image = Image::make(cinfo.output_width, cinfo.output_height, PixelLayout::rgb8);
    auto samples = image.u8();
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library writes straight into the image and advances output_scanline itself, which is
        // what ends the loop.
        JSAMPROW row = samples.data() + std::size_t{cinfo.output_scanline} * image.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// The best of several runs, in milliseconds of this thread's processor time (user and system),
// so that other programs sharing the machine do not count.
double best_ms(const std::function<void()>& run) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    // Starts above any real time so that the first run replaces it. Only the calling thread's
    // clock is read, so work handed to other threads would be missing from the result.
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const double start = now();
        run();
        best = std::min(best, now() - start);
    }
    return best;
}

// Volatile, so the compiler must perform each store and cannot drop the computation behind it.
volatile double sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args =
        vt_photo_core::testing::parse_bench_args(argc, argv,
                                                 "usage: measures_bench\n  Times the classic measures on one "
                                                 "24-megapixel frame against one baseline JPEG decode of it.\n",
                                                 0);
    if (args.exit_code) return *args.exit_code;
    const Image frame = make_frame();
    const Result<std::string> encoded = encode_jpeg(to_rgb8(frame), 90);
    if (!encoded) {
        fmt::print(stderr, "measures_bench: {}\n", encoded.error().message());
        return 1;
    }
    const std::vector<unsigned char> jpeg(encoded->begin(), encoded->end());
    const LumaImage luma = to_luma8(frame);
    // A 1000-pixel square centred on the disc. Its corners lie about 707 pixels from the centre,
    // inside the radius of 900, so it holds textured pixels only.
    const PixelRect subject{1500, 1700, 1000, 1000};
    fmt::print("frame {} × {}, JPEG {:.1f} MB (quality 90), best of {} runs, thread CPU time\n", width, height,
               jpeg.size() / 1e6, rounds);

    const double decode = best_ms([&] { sink = decode_jpeg(jpeg).width; });

    struct Measure {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Measure> measures = {
        {"measure_sharpness (frame)", [&] { sink = measure_sharpness(luma).score; }},
        {"measure_sharpness (subject)", [&] { sink = measure_sharpness(luma, subject).score; }},
        {"detect_motion_blur", [&] { sink = detect_motion_blur(luma).anisotropy; }},
        {"flat_fraction", [&] { sink = flat_fraction(luma); }},
        {"luma_histogram_stats", [&] { sink = luma_histogram_stats(luma).mean; }},
        {"subject_exposure", [&] { sink = subject_exposure(luma, subject)->ev_gap; }},
        {"highlight_clipping", [&] { sink = highlight_clipping(frame).blown; }},
    };
    double parts = 0;
    for (const Measure& m : measures) {
        const double ms = best_ms(m.run);
        parts += ms;
        fmt::print("  {:<30} {:8.2f} ms\n", m.name, ms);
    }
    // Times the whole sequence as one run. The sum of the parts adds bests that may come from
    // different rounds, so the two figures need not agree.
    const double whole = best_ms([&] {
        for (const Measure& m : measures) m.run();
    });
    fmt::print("  {:<30} {:8.2f} ms (sum of the parts {:.2f} ms)\n", "all measures", whole, parts);
    fmt::print("  {:<30} {:8.2f} ms\n", "JPEG decode (libjpeg-turbo)", decode);
    // Below 1 the measures cost less than the decode: 60 ms against 80 ms prints 0.75.
    fmt::print("  all measures / decode         {:8.2f}\n", whole / decode);

    // Parts of the measures, for profiling.
    fmt::print("components:\n");
    fmt::print("  {:<30} {:8.2f} ms\n", "edge_width_stats (frame)",
               best_ms([&] { sink = edge_width_stats(luma).value_or(0); }));
    // Both targets keep the 3:2 shape with the height rounded down: 1024 / 1.5 is 682.67 and 512 /
    // 1.5 is 341.33.
    fmt::print("  {:<30} {:8.2f} ms\n", "resize luma to 1024", best_ms([&] { sink = resize(luma, 1024, 682)->width; }));
    fmt::print("  {:<30} {:8.2f} ms\n", "resize rgb8 to 512", best_ms([&] { sink = resize(frame, 512, 341)->width; }));
    return 0;
}
