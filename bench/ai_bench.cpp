// Aesthetics scoring cost on one thread: session creation for the synthetic NIMA and CLIP models
// of vt-photo-core/testdata/models, and per-image scoring of a 24-megapixel photo (6000 × 4000),
// the resize to 224 × 224 included. The synthetic models are tiny, so the figures show the
// program's own share (resize, tensor filling, session overhead); the published models add
// their inference time on top.
#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/ai/aesthetics.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace vt_photo_core;
namespace fs = std::filesystem;
using testing::Clock;
using testing::mean_ms;
using testing::ms_since;

namespace {

// Builds a packed test picture, three bytes a pixel with no row padding: red grows with x, green
// with y. Division truncates, so at width 6000 the last column gives 5999 * 255 / 6000 = 254, and
// the cast to a byte cannot overflow.
RgbImage photo(std::uint32_t width, std::uint32_t height) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The cast widens the product before it is multiplied. Pixel (1, 2) of a 6000-wide
            // picture starts at byte (2 * 6000 + 1) * 3 = 36003.
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            // The low eight bits of x ^ y change from one pixel to the next, which lays fine
            // texture over the two smooth gradients; x = 300, y = 5 gives 297, stored as 41.
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args =
        vt_photo_core::testing::parse_bench_args(argc, argv,
                                                 "usage: ai_bench\n  Times aesthetics scoring (NIMA, CLIP) of a "
                                                 "24-megapixel photo with the synthetic test models.\n",
                                                 0);
    if (args.exit_code) return *args.exit_code;
    // Two parent steps lead from this source file to the directory that holds both bench and
    // vt-photo-core.
    const fs::path models = fs::path(__FILE__).parent_path().parent_path() / "vt-photo-core" / "testdata" / "models";
    testing::TempDir base;
    const ai::ModelPaths paths = ai::ModelPaths::in(base.path());
    // The bench never scores with these three models, so empty files stand at their paths; the
    // models it times are linked in below.
    for (const auto* required : {&paths.yolox, &paths.yunet, &paths.ocec}) testing::write_file(*required, "");
    fs::create_symlink(models / "nima.onnx", paths.nima);
    fs::create_symlink(models / "clip_encoder.onnx", paths.clip_encoder);
    fs::create_symlink(models / "clip_head.onnx", paths.clip_head);
    // Set before ai::init, so that the runtime's start sees it; the final 1 replaces a value
    // inherited from the shell.
    setenv("ORT_DYLIB_PATH", VT_ORT_LIBRARY, 1);

    auto start = Clock::now();
    const Result<ai::Runtime>& runtime = ai::init(base.path());
    if (!runtime) {
        fmt::print(stderr, "ai_bench: {}\n", runtime.error().message());
        return 1;
    }
    fmt::print("ONNX Runtime {}: probe and environment {:.1f} ms\n", runtime->ort_version, ms_since(start));

    constexpr int load_rounds = 10;
    // Each round drops its model at once, so the mean covers destruction as well as creation.
    const double nima_load = mean_ms(load_rounds, [&] { (void)ai::NimaModel::load(paths.nima, 1); });
    const double clip_load =
        mean_ms(load_rounds, [&] { (void)ai::ClipModel::load(paths.clip_encoder, paths.clip_head, 1); });
    fmt::print("session creation (mean of {}): NIMA {:.2f} ms, CLIP encoder + head {:.2f} ms\n", load_rounds, nima_load,
               clip_load);

    ai::Aesthetics aesthetics = ai::Aesthetics::load(paths);
    // Both models must be present, because the timed calls below dereference them without another
    // check.
    if (!aesthetics.nima || !aesthetics.clip) {
        fmt::print(stderr, "ai_bench: the synthetic models did not load\n");
        return 1;
    }
    const RgbImage image = photo(6000, 4000);
    constexpr int score_rounds = 5;
    // Every timed scoring or resize adds a value here and the exit code reads the sum, so the
    // results count as used.
    float sink = 0;
    // The two resizes are timed alone, on the same photo, to show how much of each model's figure
    // below is resizing.
    const double resize_whole = mean_ms(score_rounds, [&] { sink += resize(image, 224, 224)->pixels[0]; });
    const double resize_square = mean_ms(score_rounds, [&] {
        sink += resize(image, 224, 224, ai::centre_square(image.width, image.height))->pixels[0];
    });
    const double nima = mean_ms(score_rounds, [&] { sink += aesthetics.nima->score(image).value(); });
    const double clip = mean_ms(score_rounds, [&] { sink += aesthetics.clip->score(image).value(); });
    // A missing NIMA score adds 0, so this round needs no check of its own.
    const double both = mean_ms(score_rounds, [&] { sink += aesthetics.score(image).nima.value_or(0); });
    fmt::print("scoring a 6000 x 4000 photo (mean of {}), one thread:\n", score_rounds);
    fmt::print("  NIMA {:.1f} ms (of which resize of the whole frame {:.1f} ms)\n", nima, resize_whole);
    fmt::print("  CLIP {:.1f} ms (of which resize of the centre square {:.1f} ms)\n", clip, resize_square);
    fmt::print("  Aesthetics::score, both {:.1f} ms\n", both);
    return sink == -1.0f ? 2 : 0;
}
