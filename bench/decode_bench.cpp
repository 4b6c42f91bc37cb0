// Decode time per road: every codec format, HEIF, and a DNG through its preview and through the
// full develop, on generated files; plus a 24-megapixel baseline JPEG. Prints milliseconds (the
// median of several runs; one run for the develop). The RAW preview road and the HEIC are also
// decoded in this process and through the decoder helper side by side, and the helper's start,
// paid once per worker thread, is printed apart. With `djpeg` on the PATH, the 24-megapixel JPEG
// (stored landscape, and the same photo turned to portrait by its EXIF orientation) is also decoded
// by djpeg, side by side with our decode and with the thumbnail and analysis of the photo. The
// bench keeps its pixel blocks as a scan worker does.
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/image/encode.hpp"

#include "frames/cache_names.hpp"
#include "frames/cache_writes.hpp"

#include "bench_args.hpp"
#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

extern char** environ;

using namespace vt_photo_core;
using namespace vt_photo_core::testing;

namespace {

// A photo-like test card: smooth gradients with fine noise, so that encoders do real work.
Image test_card(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Image image = Image::make(width, height, layout);
    const unsigned channels = channel_count(layout);
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                const unsigned value = (x * 255 / width + y * 255 / height * (c + 1) / 3 + random() % 24) & 0xFF;
                image.u8()[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>(value);
            }
    return image;
}

double milliseconds(const std::function<void()>& work, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measure(const char* label, const std::filesystem::path& path, int runs) {
    Result<DecodedPhoto> check = decode_photo(path);
    if (!check) {
        std::printf("%-34s failed: %s\n", label, check.error().message().c_str());
        return;
    }
    const double ms = milliseconds([&] { (void)decode_photo(path); }, runs);
    std::printf("%-34s %5u x %-5u %8.1f ms  (%.1f MB file)\n", label, check->image.width, check->image.height, ms,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
}

// Processor time of this process and of its reaped children, in milliseconds.
double processor_ms() {
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// The same file decoded in this process and through the helper: the median wall time of
// interleaved runs, so that both see the same machine (on a busy machine the helper's wall time
// also holds its waits for a processor), and the processor time per file of everything involved,
// the helper's start (`start_ms`, measured apart) taken out.
void compare(const char* label, const std::filesystem::path& path,
             Result<DecodedPhoto> (*in_process)(const std::filesystem::path&), int runs, double start_ms) {
    if (!in_process(path) || !decode_photo(path)) {
        std::printf("%-34s failed\n", label);
        return;
    }
    std::vector<double> local, helper;
    for (int i = 0; i < runs; ++i) {
        local.push_back(milliseconds([&] { (void)in_process(path); }, 1));
        helper.push_back(milliseconds([&] { (void)decode_photo(path); }, 1));
    }
    std::sort(local.begin(), local.end());
    std::sort(helper.begin(), helper.end());
    const double a = local[local.size() / 2], b = helper[helper.size() / 2];
    // The middle half of the runs, for the spread on a shared machine.
    const auto quartiles = [](const std::vector<double>& sorted) {
        return fmt::format("{:.1f}-{:.1f}", sorted[sorted.size() / 4], sorted[sorted.size() * 3 / 4]);
    };

    double before = processor_ms();
    for (int i = 0; i < runs; ++i) (void)in_process(path);
    const double local_cpu = (processor_ms() - before) / runs;
    decoder_helper::stop_for_this_thread();
    before = processor_ms();
    (void)decoder_helper::start_for_this_thread();
    for (int i = 0; i < runs; ++i) (void)decode_photo(path);
    decoder_helper::stop_for_this_thread();  // the helper's processor time counts once it is reaped
    const double helper_cpu = (processor_ms() - before - start_ms) / runs;
    std::printf("%-34s wall %7.2f ms %7.2f ms %+6.1f %%   processor %7.1f ms %7.1f ms %+6.1f %%\n", label, a, b,
                100.0 * (b - a) / a, local_cpu, helper_cpu, 100.0 * (helper_cpu - local_cpu) / local_cpu);
    std::printf("%-34s      middle half of %d runs: %s ms in process, %s ms through the helper\n", "", runs,
                quartiles(local).c_str(), quartiles(helper).c_str());
}

// The JPEG with an EXIF block whose only tag is the orientation, put right after its start marker.
std::string with_orientation(const std::string& jpeg, std::uint16_t orientation) {
    const unsigned char tiff[26] = {'I',  'I',  42, 0, 8, 0, 0, 0,  // little-endian, first directory at 8
                                    1,    0,                        // one entry
                                    0x12, 0x01, 3,  0, 1, 0, 0, 0, static_cast<unsigned char>(orientation),
                                    0,    0,    0,  0, 0, 0, 0};  // no next directory
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(0);
    segment += static_cast<char>(2 + 6 + sizeof tiff);
    segment.append("Exif\0\0", 6);
    segment.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// djpeg's full decode of the file into /dev/null, wall milliseconds with its start (the median of
// `runs`); none when djpeg cannot be run.
std::optional<double> djpeg_ms(const std::filesystem::path& path, int runs) {
    bool failed = false;
    const double ms = milliseconds(
        [&] {
            std::string program = "djpeg", out = "-outfile", null = "/dev/null", file = path.string();
            char* argv[] = {program.data(), out.data(), null.data(), file.data(), nullptr};
            pid_t pid = 0;
            int status = 0;
            if (::posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) != 0 ||
                ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                failed = true;
        },
        runs);
    if (failed) return std::nullopt;
    return ms;
}

// Our decode against djpeg's of the same file, and the thumbnail (written as the scan writes it)
// and the analysis of the decoded photo, one thread: medians of interleaved runs.
void against_djpeg(const char* label, const std::filesystem::path& path, const std::filesystem::path& cache, int runs) {
    Result<DecodedPhoto> photo = decode_photo(path);
    if (!photo) {
        std::printf("%-34s failed: %s\n", label, photo.error().message().c_str());
        return;
    }
    std::vector<double> ours, theirs, thumbnail, analysis;
    bool djpeg_runs = true;
    for (int i = 0; i < runs && djpeg_runs; ++i) {
        ours.push_back(milliseconds([&] { (void)decode_photo(path); }, 1));
        const std::optional<double> djpeg = djpeg_ms(path, 1);
        djpeg_runs = djpeg.has_value();
        if (djpeg) theirs.push_back(*djpeg);
        DecodedPhoto copy = *photo;
        thumbnail.push_back(milliseconds(
            [&] {
                (void)marlowen::cache_picture({cache}, path, static_cast<std::uint64_t>(i), marlowen::thumbnail_side,
                                              &copy.image);
            },
            1));
        analysis.push_back(milliseconds([&] { (void)analyze_photo(path, std::move(copy), nullptr); }, 1));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double decode = median(ours), thumb = median(thumbnail), analyse = median(analysis);
    if (!djpeg_runs) {
        std::printf("%-34s decode %7.1f ms  thumbnail %6.1f ms  analysis %6.1f ms  (djpeg not found)\n", label, decode,
                    thumb, analyse);
        return;
    }
    const double d = median(theirs);
    std::printf("%-34s decode %7.1f ms  djpeg %7.1f ms  decode / djpeg %5.2f\n", label, decode, d, decode / d);
    std::printf("%-34s thumbnail %6.1f ms + analysis %6.1f ms = %6.1f ms  / djpeg %5.2f\n", "", thumb, analyse,
                thumb + analyse, (thumb + analyse) / d);
}

}  // namespace

int main(int argc, char** argv) {
    const vt_photo_core::testing::BenchArgs args = vt_photo_core::testing::parse_bench_args(
        argc, argv,
        "usage: decode_bench\n"
        "  Writes fixtures of every format and times their decoding, the RAW preview road and a HEIC\n"
        "  in process and through the decoder helper side by side.\n",
        0);
    if (args.exit_code) return *args.exit_code;
    platform::KeptPixelBlocks kept_pixels;
    TempDir dir;
    std::printf("Writing fixtures...\n");
    const Image card24 = test_card(6000, 4000, PixelLayout::rgb8);
    const std::string jpeg24 = *encode_jpeg(to_rgb8(card24), 90);
    write_file(dir / "24mp.jpg", jpeg24);
    write_file(dir / "24mp-portrait.jpg", with_orientation(jpeg24, 6));
    // A photograph's content for the thumbnail and analysis figures: the test card is too regular.
    const std::string camera24 = *encode_jpeg(synthetic_frame(3), 90);
    write_file(dir / "24mp-camera.jpg", camera24);
    write_file(dir / "24mp-camera-portrait.jpg", with_orientation(camera24, 6));
    const Image card = test_card(2000, 1500, PixelLayout::rgb8);
    const Image card_alpha = test_card(2000, 1500, PixelLayout::rgba8);
    write_file(dir / "3mp.jpg", *encode_jpeg(to_rgb8(card), 90));
    write_file(dir / "3mp.png", png_bytes(card));
    write_file(dir / "3mp.tif", tiff_bytes(card));
    write_file(dir / "3mp.webp", webp_bytes(card_alpha));
    write_file(dir / "3mp.bmp", bmp_bytes(card));
    write_file(dir / "3mp.jxl", jxl_bytes(card));
    write_file(dir / "3mp.heic", heif_bytes(card));
    write_file(dir / "3mp.gif", gif_bytes(quadrant_image(2000, 1500, PixelLayout::rgb8)));
    write_file(
        dir / "24mp-preview.dng",
        dng_bytes(
            {.raw_width = 6000, .raw_height = 4000, .preview_width = 1600, .preview_height = 1067, .orientation = 1}));
    write_file(dir / "24mp-develop.dng",
               dng_bytes({.raw_width = 6000, .raw_height = 4000, .preview_width = 0, .orientation = 1}));

    // The helper's start, paid once per worker thread: wall time to its first answer, and the
    // processor time of starting it, answering and stopping it.
    std::vector<double> starts;
    double start_cpu = 0;
    constexpr int start_runs = 9;
    for (int i = 0; i < start_runs; ++i) {
        decoder_helper::stop_for_this_thread();
        const double before = processor_ms();
        const auto start = std::chrono::steady_clock::now();
        if (!decoder_helper::start_for_this_thread()) break;
        (void)decode_photo(dir / "missing.dng");  // a first (failing) answer: the helper is ready
        starts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        decoder_helper::stop_for_this_thread();
        start_cpu += processor_ms() - before;
    }
    start_cpu /= start_runs;
    std::sort(starts.begin(), starts.end());
    if (!starts.empty())
        std::printf("\nDecoder helper start, once per worker: %.1f ms to its first answer, %.1f ms of processor\n",
                    starts[starts.size() / 2], start_cpu);

    // The comparison means little on a busy machine: the load stands beside it.
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) std::printf("\nLoad average over the last minute: %.1f\n", load[0]);
    std::printf(
        "\nIn process and through the helper       in process  helper   extra         in process  helper   extra\n");
    compare("raw    DNG 24 MP, preview road", dir / "24mp-preview.dng", decode_raw_in_process, 41, start_cpu);
    compare("heif   HEIC 3 MP", dir / "3mp.heic", decode_heif_in_process, 9, start_cpu);

    std::printf("\nAgainst djpeg (one thread, median of 9 interleaved runs; djpeg's time includes its start)\n");
    against_djpeg("24 MP JPEG, landscape", dir / "24mp-camera.jpg", dir / "thumbnails", 9);
    against_djpeg("24 MP JPEG, portrait (EXIF 6)", dir / "24mp-camera-portrait.jpg", dir / "thumbnails", 9);
    against_djpeg("24 MP test card, landscape", dir / "24mp.jpg", dir / "thumbnails", 9);
    against_djpeg("24 MP test card, portrait (EXIF 6)", dir / "24mp-portrait.jpg", dir / "thumbnails", 9);

    std::printf("\nRoad / file                         size          median\n");
    measure("codec  JPEG baseline 24 MP", dir / "24mp.jpg", 5);
    measure("codec  JPEG 3 MP", dir / "3mp.jpg", 9);
    measure("codec  PNG 3 MP", dir / "3mp.png", 5);
    measure("codec  TIFF 3 MP (uncompressed)", dir / "3mp.tif", 9);
    measure("codec  WebP lossless RGBA 3 MP", dir / "3mp.webp", 5);
    measure("codec  GIF 3 MP", dir / "3mp.gif", 5);
    measure("codec  BMP 3 MP", dir / "3mp.bmp", 9);
    measure("codec  JPEG XL lossless 3 MP", dir / "3mp.jxl", 3);
    measure("heif   HEIC 3 MP", dir / "3mp.heic", 5);
    measure("raw    DNG 24 MP, preview road", dir / "24mp-preview.dng", 5);
    measure("raw    DNG 24 MP, develop road", dir / "24mp-develop.dng", 1);

    const double exif_ms = milliseconds([&] { (void)read_exif_file(dir / "24mp-preview.dng"); }, 21);
    std::printf("\nread_exif_file on the DNG            %8.2f ms\n", exif_ms);
    return 0;
}
