/*
 * Covers the preview cache from name to file: pinned hash values, the sizes fit_within chooses, a
 * preview written and decoded again, and a write that fails half-way. The failing write runs in a
 * child process, which reports through its exit status and leaves the folder for the parent to
 * inspect.
 */
#include "vt_photo_core/analysis/preview_cache.hpp"

#include "temp_dir.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vt_photo_core {
namespace {

using testing::TempDir;

// The exact names are pinned because files already in a cache can be found again only while the
// same inputs give the same name.
TEST(PreviewCache, NamesFollowPathTimeAndSide) {
    EXPECT_EQ(preview_cache_name("/c", "a.jpg", 0, 320), std::filesystem::path("/c/86dcfd19f5a0bc73.jpg"));
    EXPECT_EQ(preview_cache_name("/c", "a.jpg", 0, 1600), std::filesystem::path("/c/b350dece56cebecc.jpg"));
    EXPECT_NE(preview_cache_name("/c", "a.jpg", 1, 320), preview_cache_name("/c", "a.jpg", 0, 320));
    EXPECT_NE(preview_cache_name("/c", "A.jpg", 0, 320), preview_cache_name("/c", "a.jpg", 0, 320));
}

// The one hash every cache file of the application is named by: thumbnails and previews (one
// number), face crops (160, 2) and overlays (the step) all come from it.
TEST(PreviewCache, TheNameHashKeepsItsValues) {
    EXPECT_EQ(cache_name_hash("a.jpg", 0, {320}), 0x86dcfd19f5a0bc73u);
    EXPECT_EQ(cache_name_hash("a.jpg", 0, {1600}), 0xb350dece56cebeccu);
    EXPECT_EQ(cache_name_hash("C:\\shoot\\a.jpg", 1'700'000'000'000, {320}), 0xb732b6b4c6d11098u);
    EXPECT_NE(cache_name_hash("a.jpg", 0, {160, 2}), cache_name_hash("a.jpg", 0, {160}));
    // An empty list differs from a single zero because the zero still adds four bytes.
    EXPECT_NE(cache_name_hash("a.jpg", 0, {}), cache_name_hash("a.jpg", 0, {0}));
}

TEST(PreviewCache, FitWithinKeepsAspectAndNeverEnlarges) {
    struct Case {
        std::uint32_t width, height, side, out_width, out_height;
    };
    // In 10000 × 10 at 320 the ratio is 0.032, so the height becomes 0.32, rounds to 0 and is
    // raised to 1. The cases 300 × 200 and 320 × 100 already fit and keep their size.
    const std::vector<Case> cases = {
        {6000, 4000, 320, 320, 213}, {6000, 4000, 1600, 1600, 1067}, {300, 200, 320, 300, 200},
        {320, 100, 320, 320, 100},   {10000, 10, 320, 320, 1},       {4000, 6000, 320, 213, 320},
    };
    for (const auto& c : cases) {
        const Image fitted = fit_within(Image::make(c.width, c.height, PixelLayout::rgba16), c.side);
        EXPECT_EQ(fitted.width, c.out_width) << c.width << "x" << c.height << "@" << c.side;
        EXPECT_EQ(fitted.height, c.out_height) << c.width << "x" << c.height << "@" << c.side;
        EXPECT_EQ(fitted.layout, PixelLayout::rgba16);
    }
}

TEST(PreviewCache, APreviewIsAnRgbJpegOfTheFittedImage) {
    TempDir dir;
    // Grey with alpha on purpose: the RGB layout found after decoding then shows that the
    // conversion took place. The ratio is 320 / 800 = 0.4, which gives 320 × 160.
    Image grey = Image::make(800, 400, PixelLayout::luma_alpha8);
    for (std::size_t i = 0; i < grey.u8().size(); ++i) grey.u8()[i] = static_cast<std::uint8_t>(i * 7);
    const auto made = make_preview(grey, 320);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->pixels.width, 320u);
    EXPECT_EQ(made->pixels.height, 160u);
    ASSERT_TRUE(write_atomically(dir / "p.jpg", made->jpeg));
    const auto decoded = decode_photo(dir / "p.jpg");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->image.layout, PixelLayout::rgb8);
    EXPECT_EQ(decoded->image.width, 320u);
    EXPECT_EQ(decoded->image.height, 160u);
}

TEST(PreviewCache, AFailedWriteLeavesNoFileBehind) {
    TempDir dir;
    // The file size limit applies to a whole process, so it is set in a child and the test runner
    // keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write call returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // At 100 bytes the limit is below the size of the JPEG, so writing starts but cannot
        // finish.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Image image = Image::make(400, 400, PixelLayout::rgb8);
        for (std::size_t i = 0; i < image.u8().size(); ++i) image.u8()[i] = static_cast<std::uint8_t>(i * 31);
        const auto made = make_preview(image, 320);
        std::filesystem::create_directories(dir / "cache");
        // Exit status 0 stands for an error result. Leaving through _exit runs no destructors, so
        // the child's copy of dir does not clean up the folder the parent is about to check.
        const auto written = made ? write_atomically(dir / "cache" / "p.jpg", made->jpeg) : Result<void>(made.error());
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    // The folder's presence shows that the child got as far as the write; its emptiness rules out
    // both a partial target and a left-over temporary file.
    ASSERT_TRUE(std::filesystem::exists(dir / "cache"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "cache"));
}

}  // namespace
}  // namespace vt_photo_core
