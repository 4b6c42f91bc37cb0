// RAW files LibRaw cannot read go through the camera's own JPEG preview when it is large enough,
// exactly as the RAW road's preview path would show them; otherwise the road's own error stands.
#include "vt_photo_core/decode/embedded_preview.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

auto fields(const PhotoMeta& m) {
    return std::tuple(m.f_number, m.gps_lat, m.gps_lon, m.make, m.model, m.date_taken, m.exposure_time, m.focal_length,
                      m.iso, m.taken_ms, m.exposure_bias_ev, m.orientation, m.x_resolution);
}

TEST(EmbeddedPreview, UnreadableRawIsItsLargestPreviewAsTheRoadWouldShowIt) {
    TempDir dir;
    // A 160-pixel thumbnail ahead of the 2,000-pixel preview; the twin is the same file with raw
    // data LibRaw reads, so that it takes the road's own preview path.
    DngOptions options{.preview_width = 2000, .preview_height = 1333, .orientation = 6, .thumbnail_width = 160};
    write_file(dir / "known.dng", dng_bytes(options));
    options.raw_compression = dng_jpeg_xl;
    write_file(dir / "new.dng", dng_bytes(options));

    Result<DecodedPhoto> known = decode_photo(dir / "known.dng");
    ASSERT_TRUE(known) << known.error().message();
    log::Capture capture;
    Result<DecodedPhoto> photo = decode_photo(dir / "new.dng");
    ASSERT_TRUE(photo) << photo.error().message();
    EXPECT_TRUE(capture.contains(log::Level::info, decode_log_target,
                                 "raw: " + path_text(dir / "new.dng") + " read from its embedded 2000×1333 preview"));

    // The same pixels as the road's preview path gives, turned a quarter clockwise.
    EXPECT_EQ(photo->image.width, 1333u);
    EXPECT_EQ(photo->image.height, 2000u);
    EXPECT_EQ(photo->image.layout, known->image.layout);
    EXPECT_TRUE(photo->image.samples == known->image.samples);

    ASSERT_TRUE(photo->raw_meta);
    ASSERT_TRUE(known->raw_meta);
    const PhotoMeta meta = meta_from_raw(*photo->raw_meta);
    EXPECT_EQ(fields(meta), fields(meta_from_raw(*known->raw_meta)));
    EXPECT_EQ(meta.model, "Test Body");
    EXPECT_EQ(meta.date_taken, "2024-05-01T12:34:56");
    EXPECT_EQ(meta.exposure_time, "10/2500");
    EXPECT_EQ(meta.orientation, "Right-top");
}

TEST(EmbeddedPreview, TooSmallOrNoPreviewLeavesTheRoadsError) {
    TempDir dir;
    const std::filesystem::path path = dir / "new.dng";
    write_file(path, dng_bytes({.preview_width = 0, .raw_compression = dng_jpeg_xl}));
    const Result<DecodedPhoto> none = decode_photo(path);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message().rfind("raw: no decoder for " + path_text(path) + ": ", 0), 0u)
        << none.error().message();

    // The largest JPEG preview a pixel short, and one of 160 pixels.
    for (const auto& [width, height] : {std::pair{1599u, 1066u}, std::pair{160u, 107u}}) {
        write_file(path, dng_bytes({.preview_width = width,
                                    .preview_height = height,
                                    .raw_compression = dng_jpeg_xl,
                                    .thumbnail_width = 150}));
        const std::optional<EmbeddedJpeg> largest = largest_embedded_jpeg(path);
        ASSERT_TRUE(largest);
        EXPECT_EQ(largest->width, width);
        log::Capture capture;
        const Result<DecodedPhoto> photo = decode_photo(path);
        ASSERT_FALSE(photo);
        EXPECT_EQ(photo.error().message(), none.error().message());
        EXPECT_TRUE(capture.contains(log::Level::info, decode_log_target,
                                     fmt::format("has only a {}×{} embedded preview", width, height)));
    }
}

// ../shared/fixtures/real beside the repository (one level further up from a helper's worktree).
std::filesystem::path real_raw_fixtures() {
    const std::filesystem::path root(VT_SOURCE_DIR);
    for (const auto& candidate : {root / ".." / "shared", root / ".." / ".." / "shared"})
        if (std::filesystem::is_directory(candidate / "fixtures" / "real" / "raw"))
            return candidate / "fixtures" / "real" / "raw";
    return {};
}

// Real camera files of every make (not part of the repository): the preview search never throws
// or crashes, and what it answers is a sound image with its metadata block.
TEST(EmbeddedPreviewReal, CameraFilesGoThroughCleanly) {
    const std::filesystem::path folder = real_raw_fixtures();
    if (folder.empty()) GTEST_SKIP() << "no real fixtures";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || raw_or_heif(entry.path()) != PhotoClass::Raw) continue;
        const std::optional<EmbeddedJpeg> largest = largest_embedded_jpeg(entry.path());
        const std::optional<DecodedPhoto> photo = decode_embedded_preview(entry.path());
        std::printf("%s: largest %ux%u, %s\n", entry.path().filename().c_str(), largest ? largest->width : 0,
                    largest ? largest->height : 0, photo ? "decoded" : "not used");
        if (!photo) continue;
        ASSERT_TRUE(largest);
        EXPECT_GE(std::max(largest->width, largest->height), RAW_PREVIEW_MIN_SIDE);
        EXPECT_EQ(photo->image.pixel_count(), std::uint64_t{largest->width} * largest->height);
        EXPECT_TRUE(photo->raw_meta) << entry.path();
    }
}

}  // namespace
}  // namespace vt_photo_core
