#include "frames/focus_peak.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
using core::testing::TempDir;

TEST(FocusPeak, Step) {
    struct Case {
        float threshold;
        std::uint32_t step;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.35f, 7}, {0.33f, 7}, {0.37f, 7}, {0.2f, 4},  {0.9f, 18}, {1.0f, 20},         {1.5f, 20},
        {inf, 20},  {0.0f, 1},  {-1.0f, 1}, {0.02f, 1}, {-inf, 1},  {std::nanf(""), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(focus_peak_step(c.threshold), c.step) << c.threshold;
}

TEST(FocusPeak, Reference) {
    std::vector<float> none;
    EXPECT_EQ(focus_peak_reference(none), 0.0f);
    std::vector<float> few = {0.5f, 3, 1, 2};
    EXPECT_EQ(focus_peak_reference(few), 3.0f);  // up to 51 values: the largest
    std::vector<float> fifty_one(51);
    std::iota(fifty_one.rbegin(), fifty_one.rend(), 0.0f);
    EXPECT_EQ(focus_peak_reference(fifty_one), 50.0f);
    std::vector<float> hundred_one(101);
    std::iota(hundred_one.rbegin(), hundred_one.rend(), 0.0f);
    EXPECT_EQ(focus_peak_reference(hundred_one), 99.0f);  // position round(100 · 0.99)
}

// Left half black, right half at `right`; width × height.
core::Image step_edge(std::uint32_t width, std::uint32_t height, std::uint8_t right) {
    core::Image image = core::Image::make(width, height, core::PixelLayout::luma8);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = width / 2; x < width; ++x) image.u8()[std::size_t{y} * width + x] = right;
    }
    return image;
}

// The painted pixels as (x, y) pairs, checking every pixel's colour on the way.
std::vector<std::pair<std::uint32_t, std::uint32_t>> painted(const core::Image& overlay) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    EXPECT_EQ(overlay.layout, core::PixelLayout::rgba8);
    const auto pixels = overlay.u8();
    for (std::uint32_t y = 0; y < overlay.height; ++y) {
        for (std::uint32_t x = 0; x < overlay.width; ++x) {
            const std::uint8_t* p = &pixels[(std::size_t{y} * overlay.width + x) * 4];
            if (p[3] == 0) {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << ',' << y;
                continue;
            }
            EXPECT_TRUE(p[0] == 255 && p[1] == 32 && p[2] == 32 && p[3] == 255) << x << ',' << y;
            found.emplace_back(x, y);
        }
    }
    return found;
}

TEST(FocusPeak, Overlay) {
    // A contrasty edge paints the two columns beside it, on the inner rows only.
    const auto edge = painted(focus_peak_of(step_edge(10, 10, 255), 0.35f));
    ASSERT_EQ(edge.size(), 16u);
    for (const auto& [x, y] : edge) {
        EXPECT_TRUE(x == 4 || x == 5) << x;
        EXPECT_TRUE(y >= 1 && y <= 8) << y;
    }
    // The same edge at 10 levels (magnitude 0.157) is measured against 0.5, not against itself.
    EXPECT_TRUE(painted(focus_peak_of(step_edge(10, 10, 10), 0.35f)).empty());
    EXPECT_EQ(painted(focus_peak_of(step_edge(10, 10, 10), 0.3f)).size(), 16u);
    // Uniform, or too small to have inner pixels: nothing painted, the size kept.
    EXPECT_TRUE(painted(focus_peak_of(step_edge(8, 8, 0), 0.05f)).empty());
    const core::Image thin = focus_peak_of(step_edge(2, 100, 255), 0.05f);
    EXPECT_EQ(thin.width, 2u);
    EXPECT_EQ(thin.height, 100u);
    EXPECT_TRUE(painted(thin).empty());
    // A 4 × 4 image has four inner pixels; the reference is the largest, which a threshold of 1
    // still reaches.
    core::Image small = step_edge(4, 4, 255);
    small.u8()[5] = 40;
    const auto four = painted(focus_peak_of(small, 1.0f));
    ASSERT_FALSE(four.empty());
    for (const auto& [x, y] : four) EXPECT_TRUE(x >= 1 && x <= 2 && y >= 1 && y <= 2);
}

class BuildFocusPeak : public ::testing::Test {
protected:
    void SetUp() override { core::testing::write_file(source, core::testing::png_bytes(step_edge(40, 30, 255))); }
    TempDir temp;
    std::filesystem::path source = temp / "previews" / "p.png";
    std::filesystem::path folder = temp / "cache" / "peak";
};

TEST_F(BuildFocusPeak, WrittenOnceAndReused) {
    const auto first = build_focus_peak(folder, source.string(), 0.35f);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(std::filesystem::path(*first).parent_path(), folder);
    EXPECT_EQ(first->substr(first->size() - 8), "_t07.png");
    const auto written = core::decode_codec(*first);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(written->image.width, 40u);
    EXPECT_EQ(written->image.height, 30u);
    EXPECT_EQ(written->image.layout, core::PixelLayout::rgba8);
    EXPECT_EQ(painted(written->image).size(), 2u * 28u);

    // Another threshold on the same step answers the file as it lies, unread.
    core::testing::write_file(*first, "kept");
    const auto again = build_focus_peak(folder, source.string(), 0.33f);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(core::testing::read_file(*again), "kept");

    // A touched source gets a new file; the old one stays.
    std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::seconds(3));
    const auto touched = build_focus_peak(folder, source.string(), 0.35f);
    ASSERT_TRUE(touched);
    EXPECT_NE(*touched, *first);
    EXPECT_TRUE(std::filesystem::exists(*first));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) EXPECT_EQ(entry.path().extension(), ".png");
}

TEST_F(BuildFocusPeak, Refusals) {
    const std::string gone = (temp / "previews" / "gone.png").string();
    const auto missing = build_focus_peak(folder, gone, 0.5f);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind(gone + ": ", 0), 0u) << missing.error().message();

    // A RAW extension names no decoder here, whatever the bytes.
    const auto raw = temp / "previews" / "p.nef";
    std::filesystem::copy_file(source, raw);
    EXPECT_FALSE(build_focus_peak(folder, raw.string(), 0.5f));
    const auto broken = temp / "previews" / "broken.png";
    core::testing::write_file(broken, "not a png");
    EXPECT_FALSE(build_focus_peak(folder, broken.string(), 0.5f));
    EXPECT_FALSE(std::filesystem::exists(folder));

    // A peak folder that cannot be made.
    core::testing::write_file(temp / "file", "");
    EXPECT_FALSE(build_focus_peak(temp / "file" / "peak", source.string(), 0.5f));
}

}  // namespace
}  // namespace marlowen
