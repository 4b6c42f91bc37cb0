/*
 * Checks the aesthetic scoring against small synthetic models whose answers can be recomputed here
 * in plain arithmetic. Temporary model folders, filled with links to chosen files, decide which
 * models a test finds present, absent or broken. The tests that load models share a fixture that
 * prepares the environment first, while the checks on raw outputs work on plain vectors and need
 * no model file. Where log lines matter, a capture is opened before the calls that write them, and
 * the lines are then looked up by level, target and text.
 */
#include "vt_photo_core/ai/aesthetics.hpp"

#include "temp_dir.hpp"
#include "test_support.hpp"
#include "vt_photo_core/base/log.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace vt_photo_core::ai {
namespace {

namespace fs = std::filesystem;
using test::model;

using Colour = std::array<std::uint8_t, 3>;

// The pixels are interleaved, so byte i belongs to channel i % 3 and the colour repeats every
// three bytes. The first factor is widened to size_t so that the product is not computed in 32
// bits.
RgbImage solid(std::uint32_t width, std::uint32_t height, Colour colour) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = colour[i % 3];
    return image;
}

// What the synthetic NIMA answers for a solid colour: the input's channel means are v / 127.5 − 1.
double expected_nima(Colour colour) {
    // Ten logits, each a bias plus the three scaled channel values times their weights. A channel
    // of 255 scales to 1 and a channel of 0 to −1.
    std::array<double, 10> z{};
    double total = 0;
    for (int k = 0; k < 10; ++k) {
        z[k] = test::nima_bias(k);
        for (int c = 0; c < 3; ++c) z[k] += (colour[c] / 127.5 - 1.0) * test::nima_weight(c, k);
    }
    // Softmax in two steps: the assignment inside the sum replaces each logit by its exponential,
    // so after this loop z holds the unnormalised shares and total their sum. The division follows
    // in the next loop.
    for (double& v : z) total += (v = std::exp(v));
    double mean = 0;
    // Index k stands for rating k + 1, so the mean lies between 1 and 10.
    for (int k = 0; k < 10; ++k) mean += z[k] / total * (k + 1);
    return mean;
}

// What the synthetic CLIP answers for a solid colour: plane means (v / 255 − mean) / std, the
// embedding normalised, then the linear head.
double expected_clip(Colour colour) {
    std::array<double, 512> e{};
    double squares = 0;
    for (int j = 0; j < 512; ++j) {
        e[j] = test::clip_bias(j);
        for (int c = 0; c < 3; ++c) {
            e[j] += ((colour[c] / 255.0 - CLIP_MEAN[c]) / CLIP_STD[c]) * test::clip_weight(c, j);
        }
        // The norm is complete only after the last component, which is why the division waits for
        // a second loop.
        squares += e[j] * e[j];
    }
    double score = test::head_bias;
    for (int j = 0; j < 512; ++j) score += e[j] / std::sqrt(squares) * test::head_weight(j);
    return score;
}

// Model paths in a temporary base, each field pointing at one of the synthetic files (or absent).
struct ModelSet {
    // Must stay declared before paths: members are initialised in declaration order, and paths is
    // built from base.path().
    testing::TempDir base;
    ModelPaths paths = ModelPaths::in(base.path());

    ModelSet(const std::string& nima, const std::string& encoder, const std::string& head) {
        // Creating a link does not create its parent folder, so this has to come before the first
        // link.
        fs::create_directories(base / "models");
        link(paths.nima, nima);
        link(paths.clip_encoder, encoder);
        link(paths.clip_head, head);
    }
    // An empty name makes no link, so the loader finds no file at that path.
    static void link(const fs::path& field, const std::string& file) {
        if (!file.empty()) fs::create_symlink(model(file), field);
    }
};

// Only the tests that load models need this environment; those on plain values use TEST without a
// fixture.
class AiAesthetics : public ::testing::Test {
protected:
    void SetUp() override { test::ensure_environment(); }
};

// A solid image keeps its channel means through resizing and cropping, so the expected scores
// depend on the colour alone and not on the 64 × 48 size.
TEST_F(AiAesthetics, SolidColoursScoreAsTheirPreprocessingImplies) {
    ModelSet set("nima.onnx", "clip_encoder.onnx", "clip_head.onnx");
    Aesthetics aesthetics = Aesthetics::load(set.paths);
    ASSERT_TRUE(aesthetics.nima && aesthetics.clip);
    // Distinct channels, so a swapped channel order, a wrong scaling or a planar NIMA input
    // (which mixes the channels) all change the answer.
    for (const Colour colour : {Colour{255, 0, 0}, Colour{0, 128, 255}, Colour{10, 200, 90}}) {
        const AestheticScores scores = aesthetics.score(solid(64, 48, colour));
        ASSERT_TRUE(scores.nima && scores.clip);
        // The models work in float and the expected values in double; the tolerance covers that
        // difference.
        EXPECT_NEAR(*scores.nima, expected_nima(colour), 1e-4);
        EXPECT_NEAR(*scores.clip, expected_clip(colour), 1e-4);
    }
    // These two guard the test itself: if the synthetic weights treated red and blue alike, a
    // swapped channel order would pass unnoticed above.
    EXPECT_NE(expected_nima({255, 0, 0}), expected_nima({0, 0, 255}));
    EXPECT_NE(expected_clip({255, 0, 0}), expected_clip({0, 0, 255}));
}

TEST_F(AiAesthetics, ClipSeesOnlyTheCentreSquare) {
    auto clip = ClipModel::load(model("clip_encoder.onnx"), model("clip_head.onnx"), 1);
    ASSERT_TRUE(clip.ok()) << clip.error().message();
    // 301 × 200: the square is columns 50 to 249; column 250 and beyond is the odd part.
    const Colour left{250, 10, 10}, middle{20, 180, 60}, right{10, 10, 250};
    // The width exceeds the height by 101, and 101 / 2 is 50 in integer division, so 50 columns
    // are left over on the left and 51 on the right.
    RgbImage image = solid(301, 200, middle);
    for (std::uint32_t y = 0; y < 200; ++y) {
        for (std::uint32_t x = 0; x < 301; ++x) {
            // The two sides get different colours, so a square shifted either way picks up a
            // foreign colour and its score moves.
            if (x >= 50 && x < 250) continue;
            const Colour& colour = x < 50 ? left : right;
            std::copy(colour.begin(), colour.end(), image.pixels.begin() + (std::size_t{y} * 301 + x) * 3);
        }
    }
    auto score = clip->score(image);
    ASSERT_TRUE(score.ok()) << score.error().message();
    // A resizer may let the filter reach a pixel past the square's edge; that moves the score by
    // far less than this, while a square out of place by one column does not.
    EXPECT_NEAR(*score, expected_clip(middle), 0.01);

    struct Case {
        std::uint32_t width, height;
        double x, y, side;
    };
    // An odd remainder rounds down. For 4001 × 4000 one column is left over and 1 / 2 is 0, so the
    // square starts at the left edge; for 4000 × 6001 the 2001 spare rows put it at row 1000. A
    // picture that is already square is taken whole.
    for (const Case& c : std::vector<Case>{
             {6000, 4000, 1000, 0, 4000}, {4001, 4000, 0, 0, 4000}, {4000, 6001, 0, 1000, 4000}, {7, 7, 0, 0, 7}}) {
        const SourceRect square = centre_square(c.width, c.height);
        EXPECT_EQ(square.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(square.y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(square.width, c.side);
        EXPECT_EQ(square.height, c.side);
    }
}

TEST(AiAestheticsOutputs, NimaDistributionCheck) {
    // With only the first of ten values set, that value is both the sum, which the check judges,
    // and the mean, since the first rating is 1.
    auto with_first = [](float first) {
        std::vector<float> values(10, 0.0f);
        values[0] = first;
        return values;
    };
    struct Case {
        std::vector<float> values;
        std::string message;  // empty: accepted
        float mean = 0;
    };
    // Ten shares of 0.1 give the mean 0.1 · (1 + … + 10) = 5.5. Sums of 0.99 and 1.01 are still
    // accepted while 0.989 is not, which pins the tolerance closely on the low side. A NaN sum
    // must be refused too, and a list of nine is refused by its length before any sum is reported.
    const std::vector<Case> cases = {
        {std::vector<float>(10, 0.1f), "", 5.5f},
        {with_first(0.99f), "", 0.99f},
        {with_first(1.01f), "", 1.01f},
        {with_first(0.989f),
         "NIMA: выход не похож на распределение (сумма = 0.9890, ожидали 1.0) - это логиты, а не softmax?"},
        {with_first(3.0f),
         "NIMA: выход не похож на распределение (сумма = 3.0000, ожидали 1.0) - это логиты, а не softmax?"},
        {with_first(std::numeric_limits<float>::quiet_NaN()),
         "NIMA: выход не похож на распределение (сумма = NaN, ожидали 1.0) - это логиты, а не softmax?"},
        {std::vector<float>(9, 0.1f), "NIMA: ожидали 10 корзин, пришло 9"},
    };
    for (const auto& c : cases) {
        auto mean = nima_mean_rating(c.values);
        if (c.message.empty()) {
            ASSERT_TRUE(mean.ok()) << mean.error().message();
            EXPECT_NEAR(*mean, c.mean, 1e-5);
        } else {
            ASSERT_FALSE(mean.ok());
            EXPECT_EQ(mean.error().message(), c.message);
        }
    }
}

TEST(AiAestheticsOutputs, ClipEmbeddingCheck) {
    // The values 3 and 4 give the norm 5, hence 0.6 and 0.8 below. Had the trailing 100 been
    // counted, the norm would be about 100.1 and the two results near 0.03 and 0.04.
    std::vector<float> values(513, 0.0f);
    values[0] = 3.0f;
    values[1] = 4.0f;
    values[512] = 100.0f;  // past the embedding; not part of the norm
    auto normalised = normalised_embedding(values);
    ASSERT_TRUE(normalised.ok()) << normalised.error().message();
    ASSERT_EQ(normalised->size(), 512u);
    EXPECT_FLOAT_EQ((*normalised)[0], 0.6f);
    EXPECT_FLOAT_EQ((*normalised)[1], 0.8f);

    // One infinite component is enough to make the whole norm infinite.
    std::vector<float> infinite(512, 0.0f);
    infinite[7] = std::numeric_limits<float>::infinity();
    // The length is refused first, then a norm that cannot be divided by. The all-zero vector has
    // the right length and fails only on its norm.
    for (const auto& [input, message] : std::vector<std::pair<std::vector<float>, std::string>>{
             {std::vector<float>(511, 1.0f), "CLIP: ожидали эмбеддинг 512, пришло 511"},
             {std::vector<float>(512, 0.0f), "CLIP: вырожденный эмбеддинг (норма = 0)"},
             {infinite, "CLIP: вырожденный эмбеддинг (норма = inf)"}}) {
        auto result = normalised_embedding(input);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), message);
    }
    EXPECT_EQ(scale_embedding(std::vector<float>{1.0f, -2.0f}, 2.0f), (std::vector<float>{0.5f, -1.0f}));
    EXPECT_EQ(clip_io_err("головы", "выходов").message(), "CLIP: у головы нет выходов");
}

TEST_F(AiAesthetics, LoadingSwitchesOffMissingAndBrokenModels) {
    const std::string missing_nima = "NIMA (эстетика): модели нет - сигнал выключен (сборка без неё)";
    const std::string missing_clip = "CLIP+LAION (красота): модели нет - сигнал выключен (сборка без неё)";
    const std::string broken = ": модель НА МЕСТЕ, но не поднялась - это битая сборка, а не тонкая: ";
    struct Case {
        std::string nima, encoder, head;
        bool has_nima, has_clip;
        // The level is what tells the two situations apart: info for a model that is not there,
        // error for one that is there but does not load.
        log::Level level;
        std::string line;
    };
    // A case holds a single expected line, so the empty folder appears twice, once for each
    // model's line. CLIP with just one of its two files counts as missing. The texts that stop at
    // "ort: " leave the runtime's own wording unchecked.
    const std::vector<Case> cases = {
        {"", "", "", false, false, log::Level::info, missing_nima},
        {"", "", "", false, false, log::Level::info, missing_clip},
        {"nima.onnx", "clip_encoder.onnx", "", true, false, log::Level::info, missing_clip},
        {"nima.onnx", "", "clip_head.onnx", true, false, log::Level::info, missing_clip},
        {"garbage.onnx", "clip_encoder.onnx", "clip_head.onnx", false, true, log::Level::error,
         "NIMA (эстетика)" + broken + "ort: "},
        {"no_input.onnx", "", "", false, false, log::Level::error,
         "NIMA (эстетика)" + broken + "NIMA: у модели нет входов"},
        {"nima.onnx", "clip_encoder.onnx", "garbage.onnx", true, false, log::Level::error,
         "CLIP+LAION (красота)" + broken + "ort: "},
        {"", "no_input.onnx", "clip_head.onnx", false, false, log::Level::error,
         "CLIP+LAION (красота)" + broken + "CLIP: у энкодера нет входов"},
        {"", "clip_encoder.onnx", "no_output.onnx", false, false, log::Level::error,
         "CLIP+LAION (красота)" + broken + "CLIP: у головы нет выходов"},
    };
    for (const auto& c : cases) {
        ModelSet set(c.nima, c.encoder, c.head);
        // Opened before loading, because the expected lines are written while the models load.
        log::Capture capture;
        const Aesthetics aesthetics = Aesthetics::load(set.paths);
        EXPECT_EQ(aesthetics.nima.has_value(), c.has_nima) << c.nima;
        EXPECT_EQ(aesthetics.clip.has_value(), c.has_clip) << c.encoder << " " << c.head;
        EXPECT_TRUE(capture.contains(c.level, "vt_photo_core::ai", c.line)) << c.line;
    }
}

TEST_F(AiAesthetics, AFailingModelCostsOnlyItsOwnScore) {
    struct Case {
        std::string nima, encoder, head;
        bool has_nima, has_clip;
        std::string warning;
    };
    // The models here load without trouble and fail only when they run. Each warning begins with
    // the label that keep_finite_score adds, followed by the model's own message, hence the
    // doubled "NIMA: NIMA:". The NaN score carries one label only, because it came back as a
    // success and was refused by the finite check.
    const std::vector<Case> cases = {
        {"nima_logits.onnx", "clip_encoder.onnx", "clip_head.onnx", false, true,
         "NIMA: NIMA: выход не похож на распределение (сумма = "},
        {"nima_short.onnx", "clip_encoder.onnx", "clip_head.onnx", false, true,
         "NIMA: NIMA: ожидали 10 корзин, пришло 9"},
        {"nima_int32_output.onnx", "", "", false, false, "NIMA: ort: выход типа int32, а не float32"},
        {"nima.onnx", "clip_encoder_short.onnx", "clip_head.onnx", true, false,
         "CLIP: CLIP: ожидали эмбеддинг 512, пришло 511"},
        {"nima.onnx", "clip_encoder.onnx", "clip_head_nan.onnx", true, false, "CLIP: балл не число (NaN)"},
        {"nima.onnx", "clip_encoder.onnx", "clip_head_empty.onnx", true, false, "CLIP: CLIP: голова не вернула балл"},
    };
    for (const auto& c : cases) {
        ModelSet set(c.nima, c.encoder, c.head);
        Aesthetics aesthetics = Aesthetics::load(set.paths);
        // Opened after loading, so the lines written by load, such as the one for a missing CLIP,
        // stay out of it.
        log::Capture capture;
        // Twice: a failure on one photo leaves the model usable for the next.
        for (int round = 0; round < 2; ++round) {
            const AestheticScores scores = aesthetics.score(solid(32, 32, {90, 120, 200}));
            EXPECT_EQ(scores.nima.has_value(), c.has_nima) << c.nima;
            EXPECT_EQ(scores.clip.has_value(), c.has_clip) << c.encoder << " " << c.head;
        }
        EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai", c.warning)) << c.warning;
    }

    // A picture the resizer refuses costs both scores, each with its warning.
    ModelSet set("nima.onnx", "clip_encoder.onnx", "clip_head.onnx");
    Aesthetics aesthetics = Aesthetics::load(set.paths);
    log::Capture capture;
    const AestheticScores scores = aesthetics.score(RgbImage{});
    EXPECT_FALSE(scores.nima || scores.clip);
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai", "NIMA: "));
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai", "CLIP: "));
}

TEST_F(AiAesthetics, CreatedFromTheRuntimeResult) {
    // A failed runtime gives no object at all, unlike a working runtime without models, which
    // would give an object holding none.
    EXPECT_FALSE(Aesthetics::create(Result<Runtime>(Error("ИИ недоступен"))).has_value());
    ModelSet set("nima.onnx", "", "");
    // Only NIMA is linked, so this also shows that one model is enough for holds_any.
    auto aesthetics = Aesthetics::create(Runtime{"1.30.0", set.paths});
    ASSERT_TRUE(aesthetics.has_value());
    EXPECT_TRUE(aesthetics->nima.has_value());
    EXPECT_FALSE(aesthetics->clip.has_value());
    EXPECT_TRUE(aesthetics->holds_any());
}

TEST(AiAestheticsLog, KeepFiniteScore) {
    // A finite score passes unchanged. An error and an infinity both give none, but the first is
    // logged with the error's text and the second with the value itself.
    log::Capture capture;
    EXPECT_EQ(keep_finite_score(Result<float>(6.5f), "NIMA"), 6.5f);
    EXPECT_FALSE(keep_finite_score(Result<float>(Error("сломалось")), "NIMA"));
    EXPECT_FALSE(keep_finite_score(Result<float>(-std::numeric_limits<float>::infinity()), "CLIP"));
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai", "NIMA: сломалось"));
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai", "CLIP: балл не число (-inf)"));
}

}  // namespace
}  // namespace vt_photo_core::ai
