// Writes a shoot folder of generated photos for the window tests and the timing script, and prints
// a JSON manifest of what it wrote, so that a test can check the window against it.
//
//   build/release/bench/make_shoot FOLDER [--small] [--megapixels M] [--count N] [--threads N]
//
// The mixed shoot (the default): three bursts of JPEGs with EXIF DateTimeOriginal and sub-seconds,
// a three-frame exposure bracket (ExposureBiasValue -2, 0, +2 EV in the same second), a PNG without
// metadata, a HEIC with EXIF, a JPEG named like a RAW file (.NEF), one corrupt photo, one video
// and a subfolder with a burst of its own. --count N writes a plain shoot of N JPEGs in bursts of
// eight instead. Photos are 24 megapixels (3:2) unless --megapixels or --small (0.35 MP) says
// otherwise. FOLDER must be absent or empty: nothing is ever overwritten.
//
// The manifest: {"root", "photos": [{"path", "format", "group", "takenMs", "exposureBiasEv"}],
// "bursts": [[path, ...], ...], "bracket": [path, ...], "corrupt": [path], "videos": [path],
// "rawNamedJpeg": [path], "subfolder", "expected": {"photos", "skipped", "videos"}}; paths are
// relative with '/'. The JPEG named .NEF is refused by the RAW road and then read as the JPEG it is,
// so it counts among the photos; only the corrupt one is expected skipped.
#include "bench_args.hpp"
#include "photo_fixtures.hpp"

#include "vt_photo_core/image/encode.hpp"

#include <fmt/format.h>
#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace core = vt_photo_core;
using Json = nlohmann::ordered_json;

constexpr std::string_view usage =
    "usage: make_shoot FOLDER [--small] [--megapixels M] [--count N] [--threads N]\n"
    "  Writes a shoot of generated photos into FOLDER (absent or empty) and prints its JSON manifest.\n"
    "  --small         0.35-megapixel photos, for quick tests\n"
    "  --megapixels M  photo size in megapixels, 3:2 (default 24)\n"
    "  --count N       a plain shoot of N JPEGs in bursts of eight instead of the mixed shoot\n"
    "  --threads N     writer threads (default: the number of processors)\n";

// 2024-05-01 10:00:00 UTC; EXIF times carry no zone, the reader takes them as written.
constexpr std::int64_t base_ms = 1'714'557'600'000;
constexpr std::int64_t plain_base_ms = base_ms + 31 * 86'400'000LL;

// One file to write. `seed` picks the scene (seeds equal modulo 15 share shapes), `ev` brightens or
// darkens it and goes into ExposureBiasValue.
struct Photo {
    std::string path;    // relative, '/'
    std::string format;  // "jpeg", "png", "heic", "raw-named-jpeg"
    std::string group;   // "burst-N", "bracket" or empty
    std::uint32_t seed = 0;
    std::optional<std::int64_t> taken_ms;
    std::optional<int> ev;
};

std::string exif_time(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
    return text;
}

Exiv2::ExifData exif_of(const Photo& photo) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Generated";
    exif["Exif.Image.Model"] = "Shoot Maker";
    exif["Exif.Image.Orientation"] = std::uint16_t{1};
    if (photo.taken_ms) {
        exif["Exif.Photo.DateTimeOriginal"] = exif_time(*photo.taken_ms);
        exif["Exif.Photo.SubSecTimeOriginal"] = fmt::format("{:03}", *photo.taken_ms % 1000);
    }
    exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(photo.ev.value_or(0), 1);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{200};
    return exif;
}

// The JPEG with the photo's EXIF written by exiv2 (in memory).
std::string with_exif(const std::string& jpeg, const Photo& photo) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    image->setExifData(exif_of(photo));
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
    io.close();
    return std::string(reinterpret_cast<const char*>(bytes.pData_), static_cast<std::size_t>(bytes.size_));
}

// The EXIF as a bare TIFF block, as a HEIF file carries it.
std::string exif_tiff(const Photo& photo) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif_of(photo));
    return std::string(blob.begin(), blob.end());
}

core::RgbImage scene(const Photo& photo, std::uint32_t width, std::uint32_t height) {
    core::RgbImage image = core::testing::synthetic_frame(photo.seed, width, height);
    if (photo.ev && *photo.ev != 0) {
        // Half the nominal step keeps some detail at either end of the bracket.
        const double gain = std::pow(2.0, *photo.ev * 0.5);
        for (std::uint8_t& value : image.pixels) value = static_cast<std::uint8_t>(std::min(255.0, value * gain));
    }
    return image;
}

core::Image as_image(const core::RgbImage& rgb) { return core::to_image(rgb); }

std::string photo_bytes(const Photo& photo, std::uint32_t width, std::uint32_t height) {
    core::RgbImage image = scene(photo, width, height);
    if (photo.format == "png") return core::testing::png_bytes(as_image(std::move(image)));
    if (photo.format == "heic") return core::testing::heif_bytes(as_image(std::move(image)), exif_tiff(photo));
    core::Result<std::string> jpeg = core::encode_jpeg(image, 90);
    if (!jpeg) throw std::runtime_error(jpeg.error().message());
    return with_exif(*jpeg, photo);
}

void write_new(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wbx");  // never overwrite
    if (!file) throw std::runtime_error(fmt::format("cannot create {}", path.string()));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !ok) throw std::runtime_error(fmt::format("cannot write {}", path.string()));
}

// A burst: `count` frames of one scene, 250 ms apart.
void add_burst(std::vector<Photo>& photos, const std::string& prefix, std::uint32_t burst, std::uint32_t count,
               std::int64_t start_ms) {
    for (std::uint32_t k = 0; k < count; ++k)
        photos.push_back({fmt::format("{}{:03}.jpg", prefix, k + 1), "jpeg", fmt::format("burst-{}", burst),
                          burst % 15 + 15 * k, start_ms + 250 * k, std::nullopt});
}

std::vector<Photo> mixed_shoot() {
    std::vector<Photo> photos;
    // Bursts five minutes apart, well beyond any series gap.
    add_burst(photos, "burst1_", 1, 4, base_ms);
    add_burst(photos, "burst2_", 2, 5, base_ms + 5 * 60'000);
    add_burst(photos, "burst3_", 3, 3, base_ms + 10 * 60'000);
    for (const int ev : {-2, 0, 2})
        photos.push_back(
            {fmt::format("bracket_{:+d}EV.jpg", ev), "jpeg", "bracket", 7, base_ms + 15 * 60'000 + 100 * (ev + 2), ev});
    photos.push_back({"lone.png", "png", "", 8, std::nullopt, std::nullopt});
    photos.push_back({"lone.heic", "heic", "", 9, base_ms + 20 * 60'000, std::nullopt});
    photos.push_back({"camera.NEF", "raw-named-jpeg", "", 10, base_ms + 25 * 60'000, std::nullopt});
    add_burst(photos, "day2/burst4_", 4, 3, base_ms + 24 * 3'600'000);
    return photos;
}

std::vector<Photo> plain_shoot(std::uint32_t count) {
    std::vector<Photo> photos;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t burst = i / 8 + 1;
        // Other seeds and another day than the mixed shoot's, so that no file of one equals a file of the other.
        photos.push_back({fmt::format("shot_{:05}.jpg", i + 1), "jpeg", fmt::format("burst-{}", burst),
                          burst % 15 + 15 * (i % 8 + 8), plain_base_ms + (burst - 1) * 30'000 + 250 * (i % 8),
                          std::nullopt});
    }
    return photos;
}

bool folder_usable(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return fs::create_directories(folder, error);
    return fs::is_directory(folder, error) && fs::is_empty(folder, error);
}

}  // namespace

int main(int argc, char** argv) {
    // --small is the one option without a value; the rest go to the shared parser.
    std::vector<char*> rest;
    bool small = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string_view(argv[i]) == "--small")
            small = true;
        else
            rest.push_back(argv[i]);
    }
    const core::testing::BenchArgs args = core::testing::parse_bench_args(
        static_cast<int>(rest.size()), rest.data(), usage, 1, {"--megapixels", "--count", "--threads"});
    if (args.exit_code) return *args.exit_code;
    if (args.positional.empty()) {
        std::cerr << usage;
        return 2;
    }
    double megapixels = small ? 0.35 : 24.0;
    std::uint32_t count = 0, threads = std::max(1u, std::thread::hardware_concurrency());
    try {
        if (auto it = args.options.find("--megapixels"); it != args.options.end()) megapixels = std::stod(it->second);
        if (auto it = args.options.find("--count"); it != args.options.end())
            count = static_cast<std::uint32_t>(std::stoul(it->second));
        if (auto it = args.options.find("--threads"); it != args.options.end())
            threads = static_cast<std::uint32_t>(std::stoul(it->second));
    } catch (const std::exception&) {
        std::cerr << usage;
        return 2;
    }
    if (!(megapixels >= 0.01 && megapixels <= 100) || threads == 0 ||
        (args.options.contains("--count") && count == 0)) {
        std::cerr << usage;
        return 2;
    }
    const std::uint32_t width = static_cast<std::uint32_t>(std::lround(std::sqrt(megapixels * 1e6 * 1.5))) & ~1u;
    const std::uint32_t height = static_cast<std::uint32_t>(std::lround(width / 1.5)) & ~1u;

    const fs::path folder = fs::absolute(args.positional[0]);
    if (!folder_usable(folder)) {
        std::cerr << fmt::format("make_shoot: {} must be absent or an empty folder\n", folder.string());
        return 1;
    }
    const bool plain = count > 0;
    const std::vector<Photo> photos = plain ? plain_shoot(count) : mixed_shoot();

    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::string failure;
    std::vector<std::thread> pool;
    for (std::uint32_t t = 0; t < std::min<std::size_t>(threads, photos.size()); ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < photos.size(); i = next++) {
                try {
                    write_new(folder / photos[i].path, photo_bytes(photos[i], width, height));
                } catch (const std::exception& error) {
                    std::lock_guard lock(failure_mutex);
                    if (failure.empty()) failure = fmt::format("{}: {}", photos[i].path, error.what());
                }
            }
        });
    }
    for (auto& thread : pool) thread.join();

    std::vector<std::string> corrupt, videos, raw_named;
    for (const Photo& photo : photos)
        if (photo.format == "raw-named-jpeg") raw_named.push_back(photo.path);
    try {
        if (!plain) {
            // A JPEG start and then nothing a decoder can use.
            write_new(folder / "broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2048, '\x5A'));
            corrupt.push_back("broken.jpg");
            write_new(folder / "clip.mp4", std::string("\0\0\0\x18"
                                                       "ftypmp42",
                                                       12));
            videos.push_back("clip.mp4");
        }
    } catch (const std::exception& error) {
        if (failure.empty()) failure = error.what();
    }
    if (!failure.empty()) {
        std::cerr << "make_shoot: " << failure << "\n";
        return 1;
    }

    Json manifest;
    manifest["root"] = folder.string();
    manifest["width"] = width;
    manifest["height"] = height;
    Json list = Json::array(), bursts = Json::object(), bracket = Json::array();
    for (const Photo& photo : photos) {
        Json entry{{"path", photo.path}, {"format", photo.format}, {"group", photo.group}};
        entry["takenMs"] = photo.taken_ms ? Json(*photo.taken_ms) : Json(nullptr);
        entry["exposureBiasEv"] = photo.ev ? Json(*photo.ev) : Json(nullptr);
        list.push_back(entry);
        if (photo.group == "bracket")
            bracket.push_back(photo.path);
        else if (!photo.group.empty())
            bursts[photo.group].push_back(photo.path);
    }
    manifest["photos"] = list;
    Json burst_list = Json::array();
    for (auto& [name, paths] : bursts.items()) burst_list.push_back(paths);
    manifest["bursts"] = burst_list;
    manifest["bracket"] = bracket;
    manifest["corrupt"] = corrupt;
    manifest["videos"] = videos;
    manifest["rawNamedJpeg"] = raw_named;
    manifest["subfolder"] = plain ? Json(nullptr) : Json("day2");
    manifest["expected"] = {{"photos", photos.size()}, {"skipped", corrupt.size()}, {"videos", videos.size()}};
    std::cout << manifest.dump(2) << "\n";
    return 0;
}
