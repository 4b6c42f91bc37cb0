// Damaged and lying files: every road answers an error or a sound image, never a crash, a hang or
// an unbounded allocation. The corpus is made here: good fixtures cut at several offsets and with
// bytes flipped at fixed pseudo-random places.
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

struct Fixture {
    const char* name;
    std::string bytes;
};

std::vector<Fixture> good_fixtures() {
    const Image rgb = quadrant_image(48, 32, PixelLayout::rgb8);
    const Image rgba = quadrant_image(48, 32, PixelLayout::rgba8);
    const std::string exif =
        write_tiff(TiffIfd()
                       .shorts(0x0112, {6})
                       .child(tag_exif_ifd, TiffIfd().text(0x9003, "2024:05:01 12:34:56").shorts(0x9214, {10, 10, 4})));
    return {
        {"a.jpg", jpeg_with_exif(jpeg_bytes(rgb), exif)},
        {"a.png", png_bytes(quadrant_image(48, 32, PixelLayout::rgba16))},
        {"a.tif", tiff_bytes(rgba)},
        {"a.webp", webp_bytes(rgba)},
        {"a.gif", gif_bytes(rgb)},
        {"a.bmp", bmp_bytes(rgba)},
        {"a.jxl", jxl_bytes(rgb)},
        {"a.heic", heif_bytes(rgb, exif)},
        {"a.dng", dng_bytes({.raw_width = 64, .raw_height = 48, .preview_width = 0})},
        {"b.dng", dng_bytes({.preview_width = 1600, .preview_height = 1067, .raw_compression = 52546})},
    };
}

// A result is sound when it is an error with a message, or an image whose samples match its size.
void expect_sound(const Result<DecodedPhoto>& photo, const std::string& label) {
    if (!photo) {
        EXPECT_FALSE(photo.error().message().empty()) << label;
        return;
    }
    const Image& image = photo->image;
    const std::size_t samples = std::visit([](const auto& v) { return v.size(); }, image.samples);
    EXPECT_EQ(samples, image.sample_count()) << label;
}

TEST(DecodeDamaged, TruncatedAndFlippedFilesNeverCrash) {
    TempDir dir;
    std::mt19937 random(20240501);
    for (const Fixture& fixture : good_fixtures()) {
        const std::string& bytes = fixture.bytes;
        std::vector<std::pair<std::string, std::string>> variants;
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{30}, bytes.size() / 4,
                                bytes.size() / 2, bytes.size() - 1})
            variants.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, std::min(cut, bytes.size())));
        for (int round = 0; round < 24; ++round) {
            std::string flipped = bytes;
            for (int i = 0; i < 4; ++i) flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
            variants.emplace_back("flip round " + std::to_string(round), std::move(flipped));
        }
        for (const auto& [label, data] : variants) {
            const std::string trace = std::string(fixture.name) + ", " + label;
            const std::filesystem::path path = dir / fixture.name;
            write_file(path, data);
            const Result<DecodedPhoto> photo = decode_photo(path);
            expect_sound(photo, trace);
            if (!photo && raw_or_heif(path) == PhotoClass::Raw) {
                EXPECT_EQ(photo.error().message().rfind("raw: ", 0), 0u) << trace << ": " << photo.error().message();
            } else if (!photo && raw_or_heif(path) == PhotoClass::Heif) {
                EXPECT_TRUE(photo.error().message().rfind("heif: ", 0) == 0 ||
                            photo.error().message().rfind("кадр ", 0) == 0)
                    << trace << ": " << photo.error().message();
            }
            (void)read_exif_file(path);
            (void)exif_subject_area(path);
        }
    }
}

TEST(DecodeDamaged, LyingAndEmptyFilesGiveTheirRoadsError) {
    TempDir dir;
    write_file(dir / "text.dng", "plain text, not a camera file");
    write_file(dir / "png.tif", png_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    write_file(dir / "jpeg.webp", jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    write_file(dir / "jpeg.gif", jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    write_file(dir / "jpeg.bmp", jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    write_file(dir / "jpeg.jxl", jpeg_bytes(quadrant_image(8, 8, PixelLayout::rgb8)));
    for (const char* name : {"text.dng", "png.tif", "jpeg.webp", "jpeg.gif", "jpeg.bmp", "jpeg.jxl"})
        EXPECT_FALSE(decode_photo(dir / name)) << name;
    for (std::string_view extension : CODEC_EXTENSIONS) {
        const std::filesystem::path path = dir / ("empty." + std::string(extension));
        write_file(path, "");
        EXPECT_FALSE(decode_photo(path)) << path;
    }
    write_file(dir / "empty.heic", "");
    EXPECT_FALSE(decode_photo(dir / "empty.heic"));
}

// A TIFF whose later strips lie beyond the end of the file fails on both readers: the straight one
// and libtiff's RGBA reader (palette here), which must stop at the first bad strip rather than
// answer an image it never read.
TEST(DecodeDamaged, TiffWithMissingStripsFails) {
    TempDir dir;
    std::vector<std::uint16_t> map(3 * 256, 0x8000);
    TiffIfd palette;
    palette.longs(256, {16}).longs(257, {16}).shorts(258, {8}).shorts(259, {1}).shorts(262, {3});
    palette.shorts(277, {1}).longs(278, {4}).shorts(284, {1}).shorts(320, map);
    // The first strip reads the file's own first bytes as indices; the other three are missing.
    palette.longs(273, {0, 1'000'000, 1'000'000, 1'000'000}).longs(279, {64, 64, 64, 64});
    write_file(dir / "palette.tif", write_tiff(palette));
    const std::string grey = tiff_bytes(quadrant_image(16, 16, PixelLayout::luma8));
    write_file(dir / "grey.tif", grey.substr(0, grey.size() - 40));
    for (const char* name : {"palette.tif", "grey.tif"}) {
        const Result<DecodedPhoto> photo = decode_photo(dir / name);
        EXPECT_FALSE(photo) << name;
    }
}

// 739 bytes whose primary image is a grid declared as 6 × 8 pixels while its grid description asks
// for 14441 × 27759: libheif decoded that (2.7 GB) and the road answered a 6 × 8 frame. Refused now,
// as a frame past the pixel limit.
TEST(DecodeDamaged, HeifGridFarLargerThanDeclaredIsNotDecoded) {
    const std::filesystem::path input = std::filesystem::path(VT_SOURCE_DIR) / "fuzz" / "regressions" / "decode_heif" /
                                        "grid-decoded-far-beyond-its-declared-size";
    TempDir dir;
    write_file(dir / "grid.heic", read_file(input));
    const Result<DecodedPhoto> photo = decode_photo(dir / "grid.heic");
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message().rfind("heif: convert to RGBA: ", 0), 0u) << photo.error().message();
}

// 336 bytes whose header claims 32,803 × 20,481 pixels: LibRaw would allocate a 5 GB working image
// for the develop. Refused first, as the file cannot hold such an image.
TEST(DecodeDamaged, RawClaimingFarMoreThanItHoldsIsNotDeveloped) {
    const std::filesystem::path input = std::filesystem::path(VT_SOURCE_DIR) / "fuzz" / "regressions" / "decode_raw" /
                                        "claims-32803x20481-in-336-bytes";
    TempDir dir;
    write_file(dir / "claim.dng", read_file(input));
    const Result<DecodedPhoto> photo = decode_photo(dir / "claim.dng");
    ASSERT_FALSE(photo);
    EXPECT_NE(photo.error().message().find("the file claims 32803×20481 pixels but holds only 336 bytes"),
              std::string::npos)
        << photo.error().message();
}

// Inputs that the fuzz harnesses found trouble with, kept in fuzz/regressions/decode_<road>/:
// each must decode to a sound result (see fuzz/NOTES.md for what each one was).
TEST(DecodeDamaged, KeptFuzzInputsGiveSoundResults) {
    const std::filesystem::path kept = std::filesystem::path(VT_SOURCE_DIR) / "fuzz" / "regressions";
    const std::map<std::string, std::string> extensions = {
        {"decode_jpeg", "jpg"},  {"decode_png", "png"},   {"decode_tiff", "tif"},
        {"decode_webp", "webp"}, {"decode_gif", "gif"},   {"decode_bmp", "bmp"},
        {"decode_jxl", "jxl"},   {"decode_heif", "heic"}, {"decode_raw", "dng"}};
    TempDir dir;
    std::size_t seen = 0;
    for (const auto& [harness, extension] : extensions) {
        if (!std::filesystem::is_directory(kept / harness)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(kept / harness)) {
            const std::filesystem::path path = dir / ("input." + extension);
            write_file(path, read_file(entry.path()));
            expect_sound(decode_photo(path), path_text(entry.path()));
            (void)read_exif_file(path);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(DecodeDamaged, RawWhoseDevelopFailsNamesThePathThenTheCause) {
    TempDir dir;
    const std::string dng = dng_bytes({.raw_width = 1200, .raw_height = 800, .preview_width = 0});
    // The raw strip is the last thing in the file; cut it short.
    write_file(dir / "cut.dng", dng.substr(0, dng.size() * 2 / 3));
    const Result<DecodedPhoto> photo = decode_photo(dir / "cut.dng");
    ASSERT_FALSE(photo);
    const std::string prefix = "raw: no preview and develop failed for " + path_text(dir / "cut.dng") + ": ";
    EXPECT_EQ(photo.error().message().rfind(prefix, 0), 0u) << photo.error().message();
    EXPECT_GT(photo.error().message().size(), prefix.size());
}

}  // namespace
}  // namespace vt_photo_core

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;

// Workers decode at the same time: every road must give each of them the same answer.
TEST(DecodeConcurrency, ParallelDecodesAgreeWithASerialOne) {
    TempDir dir;
    write_file(dir / "a.dng", dng_bytes({.raw_width = 128, .raw_height = 96, .preview_width = 0}));
    write_file(dir / "b.dng", dng_bytes({}));
    write_file(dir / "c.jpg", jpeg_with_exif(jpeg_bytes(quadrant_image(64, 48, PixelLayout::rgb8)),
                                             write_tiff(TiffIfd().shorts(0x0112, {8}))));
    write_file(dir / "d.heic", heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8)));
    write_file(dir / "e.png", png_bytes(quadrant_image(64, 48, PixelLayout::rgba16)));
    const std::vector<std::filesystem::path> files = {dir / "a.dng", dir / "b.dng", dir / "c.jpg", dir / "d.heic",
                                                      dir / "e.png"};
    std::vector<Image> expected;
    for (const auto& file : files) {
        Result<DecodedPhoto> photo = decode_photo(file);
        ASSERT_TRUE(photo) << photo.error().message();
        expected.push_back(std::move(photo->image));
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&, worker] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    Result<DecodedPhoto> photo = decode_photo(files[i]);
                    const PhotoMeta meta = read_exif_file(files[i]);
                    if (!photo || photo->image.samples != expected[i].samples) ++mismatches[worker];
                    (void)meta;
                }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vt_photo_core
