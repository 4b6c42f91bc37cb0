// Face analysis cost per photo on one thread, with the synthetic models of
// vt-photo-core/testdata/models (or the published ones in DIR/models with `--models DIR`):
// session creation of a face engine, then `analyze_faces` on a 24-megapixel photo (6000 × 4000)
// split into YOLOX, YuNet and the rest, beside the classic whole-frame sharpness measure of the
// same photo. The synthetic models are tiny, so their figures show the program's own share
// (resizing, tensor filling, session overhead); the published models add their inference time.
#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/measures/sharpness.hpp"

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

// A textured photo with a light square where the synthetic scene's head lies (300, 300, 200,
// 200 of a 1600 × 1200 picture, scaled to this size).
RgbImage photo(std::uint32_t width, std::uint32_t height) {
    // Widening `width` to size_t first makes the whole product 64-bit on a 64-bit build, so a
    // larger picture cannot wrap in 32-bit arithmetic. At 6000 × 4000 the buffer is 72,000,000
    // bytes, three per pixel, row after row.
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    // At width 6000 the factor is 3.75, so the light square covers x and y from 1125 up to, but
    // not including, 1875. The same factor serves both axes, which keeps the region square
    // whatever the height.
    const double scale = width / 1600.0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
            const bool face = x >= 300 * scale && x < 500 * scale && y >= 300 * scale && y < 500 * scale;
            // Outside the square, red and green are slow ramps that stay within a byte: the last
            // column gives 5999 * 255 / 6000 = 254. The XOR in blue changes from pixel to pixel
            // and supplies the fine texture.
            p[0] = face ? 220 : static_cast<std::uint8_t>(x * 255 / width);
            p[1] = face ? 170 : static_cast<std::uint8_t>(y * 255 / height);
            p[2] = face ? 140 : static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const testing::BenchArgs args = testing::parse_bench_args(
        argc, argv, "usage: faces_bench [--models DIR]   (DIR/models holds the model files)\n", 0, {"--models"});
    if (args.exit_code) return *args.exit_code;
    testing::TempDir scratch;
    fs::path base = scratch.path();
    if (const auto given = args.options.find("--models"); given != args.options.end()) {
        base = given->second;
    } else {
        // The path is built from the source file's name as it was at compile time, two levels up
        // from `bench`. The source tree must therefore still be there when the program runs
        // without `--models`.
        const fs::path models =
            fs::path(__FILE__).parent_path().parent_path() / "vt-photo-core" / "testdata" / "models";
        // The links give the test models the file names that `ModelPaths` expects under `base`.
        // The `models` folder has to exist before the first link is made. A link can be created
        // even when its target is missing, so an absent model shows up only when it is opened.
        const ai::ModelPaths paths = ai::ModelPaths::in(base);
        fs::create_directories(base / "models");
        fs::create_symlink(models / "yolox_scene_main.onnx", paths.yolox);
        fs::create_symlink(models / "yunet.onnx", paths.yunet);
        fs::create_symlink(models / "ocec.onnx", paths.ocec);
        fs::create_symlink(models / "ferplus.onnx", paths.ferplus);
        fs::create_symlink(models / "movenet.onnx", paths.movenet);
    }
    // A library chosen in the environment wins over the one built in. This has to come before
    // `ai::init`, so that the variable is already set when the runtime starts.
    if (std::getenv("ORT_DYLIB_PATH") == nullptr) setenv("ORT_DYLIB_PATH", VT_ORT_LIBRARY, 1);

    const Result<ai::Runtime>& runtime = ai::init(base);
    if (!runtime) {
        fmt::print(stderr, "faces_bench: {}\n", runtime.error().message());
        return 1;
    }
    fmt::print("ONNX Runtime {}, models in {}\n", runtime->ort_version, (base / "models").string());

    constexpr int load_rounds = 5;
    // The result is dropped inside the lambda, so every round builds a new engine and also
    // destroys it. The engine used for the analysis is made separately below, where a load error
    // can be reported.
    const double load = mean_ms(load_rounds, [&] { (void)FaceEngine::load(runtime->models); });
    auto engine = FaceEngine::load(runtime->models);
    if (!engine) {
        fmt::print(stderr, "faces_bench: {}\n", engine.error().message());
        return 1;
    }
    fmt::print("face engine creation (mean of {}): {:.1f} ms (FER+ {}, MoveNet {})\n", load_rounds, load,
               engine->ferplus ? "loaded" : "absent", engine->movenet ? "loaded" : "absent");

    const RgbImage rgb = photo(6000, 4000);
    // The luma plane is made once, outside the timed calls, so its conversion counts in neither
    // the classic figure nor the analysis figure.
    const LumaImage luma = to_luma8(to_image(rgb));
    constexpr int rounds = 5;
    std::size_t faces = 0;
    // Adding to `faces` makes use of the score, so the measure cannot be dropped as unused work. A
    // score above -1 adds 0 and leaves the face count alone.
    const double classic = mean_ms(rounds, [&] { faces += measure_sharpness(luma).score > -1 ? 0 : 1; });
    // The timings are running totals, so they are copied by value before the analysis. A reference
    // would follow the totals, and the differences below would all be zero.
    const ai::ModelTimings yolox_before = engine->yolox.timings;
    const ai::ModelTimings yunet_before = engine->yunet.timings;
    const double analysis = mean_ms(rounds, [&] { faces += engine->analyze_faces(rgb, luma)->faces.size(); });
    // A total that goes from 12 ms to 512 ms over 5 rounds gives 100 ms a round. This relies on
    // `mean_ms` calling the lambda exactly `rounds` times.
    const auto per_round = [&](double now, double before) { return (now - before) / rounds; };
    const ai::ModelTimings& yolox = engine->yolox.timings;
    const ai::ModelTimings& yunet = engine->yunet.timings;
    const double yolox_ms = per_round(yolox.pre_ms + yolox.infer_ms + yolox.post_ms,
                                      yolox_before.pre_ms + yolox_before.infer_ms + yolox_before.post_ms);
    const double yunet_ms = per_round(yunet.pre_ms + yunet.infer_ms + yunet.post_ms,
                                      yunet_before.pre_ms + yunet_before.infer_ms + yunet_before.post_ms);
    fmt::print("a 6000 x 4000 photo (mean of {}), one thread, {} face(s) a round:\n", rounds, faces / rounds);
    fmt::print("  classic whole-frame sharpness   {:8.1f} ms\n", classic);
    fmt::print("  analyze_faces                   {:8.1f} ms\n", analysis);
    fmt::print("    YOLOX  {:8.1f} ms (resize and fill {:.1f}, run {:.1f}, decode {:.2f})\n", yolox_ms,
               per_round(yolox.pre_ms, yolox_before.pre_ms), per_round(yolox.infer_ms, yolox_before.infer_ms),
               per_round(yolox.post_ms, yolox_before.post_ms));
    fmt::print("    YuNet  {:8.1f} ms (resize and fill {:.1f}, run {:.1f}, decode {:.2f})\n", yunet_ms,
               per_round(yunet.pre_ms, yunet_before.pre_ms), per_round(yunet.infer_ms, yunet_before.infer_ms),
               per_round(yunet.post_ms, yunet_before.post_ms));
    // The rest is found by subtraction, so it also holds any work of `analyze_faces` outside the
    // two models' own timers: 180 ms in all, with 60 and 40 for the detectors, leaves 80.
    fmt::print("    rest   {:8.1f} ms (OCEC, eye-region sharpness, FER+, MoveNet)\n", analysis - yolox_ms - yunet_ms);
    return 0;
}
