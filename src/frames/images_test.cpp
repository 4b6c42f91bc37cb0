#include "frames/images.hpp"

#include "command_handlers.hpp"
#include "frames/cache_names.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <gtest/gtest.h>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
using core::testing::TempDir;

TEST(Histogram, Luma) {
    struct Case {
        std::uint8_t r, g, b, luma;
    };
    const Case cases[] = {
        {0, 0, 0, 0},         {255, 0, 0, 76},      {0, 255, 0, 150},     {0, 0, 255, 29},
        {128, 128, 128, 128}, {255, 255, 255, 255}, {100, 150, 200, 141},
    };
    for (const auto& c : cases)
        EXPECT_EQ(histogram_luma(c.r, c.g, c.b), c.luma) << int(c.r) << ',' << int(c.g) << ',' << int(c.b);
}

TEST(Histogram, EachTableScaledToItsOwnTop) {
    core::RgbImage black{4, 2, std::vector<std::uint8_t>(24, 0)};
    const Histogram dark = histogram_of(black);
    for (const auto* table : {&dark.r, &dark.g, &dark.b, &dark.luma}) {
        EXPECT_EQ((*table)[0], 1.0f);
        for (std::size_t i = 1; i < 256; ++i) ASSERT_EQ((*table)[i], 0.0f) << i;
    }
    // Three red pixels and one (100, 150, 200): red peaks at 255, green at 0, luma at 76.
    core::RgbImage mixed{2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 100, 150, 200}};
    const Histogram levels = histogram_of(mixed);
    EXPECT_EQ(levels.r[255], 1.0f);
    EXPECT_EQ(levels.r[100], 1.0f / 3.0f);
    EXPECT_EQ(levels.g[150], 1.0f / 3.0f);
    EXPECT_EQ(levels.luma[76], 1.0f);
    EXPECT_EQ(levels.luma[141], 1.0f / 3.0f);
    const Histogram empty = histogram_of(core::RgbImage{});
    EXPECT_EQ(empty.luma[0], 0.0f);

    const std::string text = json_text(histogram_json(levels));
    EXPECT_EQ(text.rfind(R"({"r":[0.0,0.0,)", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find(R"(],"g":[1.0,0.0,)"), std::string::npos);
    EXPECT_NE(text.find("0.33333334"), std::string::npos);  // the float's own shortest form
}

class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::testing::write_file(
            photo, core::testing::jpeg_bytes(core::testing::quadrant_image(2000, 1000, core::PixelLayout::rgb8)));
    }
    TempDir temp;
    std::filesystem::path photo = temp / "shoot" / "a.jpg";
    std::filesystem::path thumbnails = temp / "cache" / "thumbnails";
};

TEST_F(ImagesTest, PreviewIsMadeOnceThenReused) {
    const auto first = build_preview(CacheFolder{thumbnails}, photo);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, thumbnail_cache_path(thumbnails, photo, cache_mtime_ms(photo), 1600).string());
    const auto made = core::decode_codec(*first);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->image.width, 1600u);
    EXPECT_EQ(made->image.height, 800u);

    // The cached file is answered whatever it holds; the photo is not decoded again.
    core::testing::write_file(*first, "kept");
    const auto second = build_preview(CacheFolder{thumbnails}, photo);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(core::testing::read_file(*second), "kept");
}

// A photo analysed afresh has its picture made again from the image handed in.
TEST_F(ImagesTest, ARewriteMakesThePictureAgainFromTheImageHandedIn) {
    const core::Image wide = core::Image::make(800, 400, core::PixelLayout::rgb8);
    const core::Image tall = core::Image::make(400, 800, core::PixelLayout::rgb8);
    const auto first = cache_picture(CacheFolder{thumbnails}, "p.jpg", 5, 320, &wide);
    ASSERT_TRUE(first && first->kept());
    const auto kept = cache_picture(CacheFolder{thumbnails}, "p.jpg", 5, 320, &tall);
    ASSERT_TRUE(kept && kept->kept());
    EXPECT_EQ(core::decode_codec(kept->file)->image.height, 160u);
    const auto rewritten = cache_picture(CacheFolder{thumbnails}, "p.jpg", 5, 320, &tall, core::CacheReuse::rewrite);
    ASSERT_TRUE(rewritten && rewritten->kept());
    EXPECT_EQ(rewritten->file, first->file);
    EXPECT_EQ(core::decode_codec(rewritten->file)->image.height, 320u) << "the tall image replaced the wide one";
}

TEST_F(ImagesTest, HistogramReadsTheScansThumbnail) {
    core::Image grey = core::Image::make(1000, 600, core::PixelLayout::rgb8);
    std::fill(grey.u8().begin(), grey.u8().end(), std::uint8_t{128});
    const auto flat = temp / "shoot" / "grey.jpg";
    core::testing::write_file(flat, core::testing::jpeg_bytes(grey));

    const auto levels = build_histogram(CacheFolder{thumbnails}, flat);
    ASSERT_TRUE(levels) << levels.error().message();
    // Made under the scan's name for a 320-pixel thumbnail, which the scan will then reuse.
    const auto thumb = thumbnail_cache_path(thumbnails, flat, cache_mtime_ms(flat), 320);
    ASSERT_TRUE(std::filesystem::exists(thumb));
    EXPECT_EQ(core::decode_codec(thumb)->image.width, 320u);
    for (const auto* table : {&levels->r, &levels->g, &levels->b, &levels->luma}) {
        EXPECT_EQ((*table)[128], 1.0f);
        EXPECT_EQ((*table)[0], 0.0f);
    }

    // The thumbnail as it lies in the cache is what is counted; one that is not an image is the
    // decoder's error.
    core::testing::write_file(thumb, "broken");
    EXPECT_FALSE(build_histogram(CacheFolder{thumbnails}, flat));
}

TEST_F(ImagesTest, GoneOrChangedPhoto) {
    const auto missing = temp / "shoot" / "gone.jpg";
    const auto preview = build_preview(CacheFolder{thumbnails}, missing);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), core::decode_photo(missing).error().message());
    EXPECT_FALSE(build_histogram(CacheFolder{thumbnails}, missing));

    const auto before = build_preview(CacheFolder{thumbnails}, photo);
    ASSERT_TRUE(before);
    std::filesystem::last_write_time(photo, std::filesystem::last_write_time(photo) + std::chrono::seconds(5));
    const auto after = build_preview(CacheFolder{thumbnails}, photo);
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
    EXPECT_TRUE(std::filesystem::exists(*before));
}

TEST(Base64, StandardAlphabetAndPadding) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x00"sv, "//4A"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_text(bytes), text) << bytes;
}

// A cache that will not keep the files (full or read-only) still shows the photo: the preview
// comes as the JPEG itself, the histogram is counted in memory, each refusal is told, nothing is
// kept and the next request makes them again. With room again the file is made as usual.
TEST_F(ImagesTest, ACacheThatRefusesTheFileStillShowsThePhoto) {
    core::testing::write_file(temp / "cache", "a file where the cache folder should be");
    std::vector<std::string> refusals;
    const CacheFolder refusing{thumbnails, [&](const std::string& error) { refusals.push_back(error); }};

    const auto shown = build_preview(refusing, photo);
    ASSERT_TRUE(shown) << shown.error().message();
    ASSERT_TRUE(shown->starts_with(unkept_preview_prefix)) << shown->substr(0, 40);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find((temp / "cache").string()), std::string::npos) << refusals[0];
    const auto again = build_preview(refusing, photo);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *shown);
    EXPECT_EQ(refusals.size(), 2u) << "made again, refused again";

    core::Image grey = core::Image::make(1000, 600, core::PixelLayout::rgb8);
    std::fill(grey.u8().begin(), grey.u8().end(), std::uint8_t{128});
    const auto flat = temp / "shoot" / "grey.jpg";
    core::testing::write_file(flat, core::testing::jpeg_bytes(grey));
    const auto levels = build_histogram(refusing, flat);
    ASSERT_TRUE(levels) << levels.error().message();
    for (const auto* table : {&levels->r, &levels->g, &levels->b, &levels->luma}) EXPECT_EQ((*table)[128], 1.0f);
    EXPECT_EQ(refusals.size(), 3u);
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "cache")) << "nothing was written";

    // Room again: the file is made, and it is the very picture that was shown.
    std::filesystem::remove(temp / "cache");
    const auto kept = build_preview(refusing, photo);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(std::filesystem::is_regular_file(*kept)) << *kept;
    EXPECT_EQ(*shown, std::string(unkept_preview_prefix) + base64_text(core::testing::read_file(*kept)));
    const auto made = core::decode_codec(*kept);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->image.width, 1600u);
    EXPECT_EQ(refusals.size(), 3u);
}

}  // namespace
}  // namespace marlowen
