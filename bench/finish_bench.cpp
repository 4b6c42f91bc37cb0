// Figures for the finishing steps: copying photos into a selection folder, and writing and
// patching XMP sidecars.
//
//   finish_bench [FOLDER] [FILES] [MEBIBYTES]
//
// FOLDER (default: a temporary folder) is where the files are made; pick one on the disk to
// measure. FILES photos of MEBIBYTES each (default 40 of 24) are copied once (new copies), then
// again (every copy recognised as already there). Then FILES sidecars are created and patched.
#include "vt_photo_core/fileops/copy.hpp"
#include "vt_photo_core/fileops/xmp.hpp"

#include "bench_args.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vt_photo_core;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `index` is the position of an alternative in the `outcome` variant. The callers below pass 0 for
// a new copy and 1 for a file already there, so reordering the alternatives would change the
// printed counts without a compile error.
int count_kind(const std::vector<fileops::CopyItem>& items, std::size_t index) {
    int count = 0;
    for (const auto& item : items) count += item.outcome.index() == index ? 1 : 0;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const testing::BenchArgs args = testing::parse_bench_args(
        argc, argv,
        "usage: finish_bench [FOLDER] [FILES] [MEBIBYTES]\n"
        "  Copies FILES photos of MEBIBYTES each (default 40 of 24) into a selection folder twice,\n"
        "  then creates and patches FILES sidecars. FOLDER (default: a temporary folder) is where\n"
        "  the files are made; pick one on the disk to measure.\n",
        3);
    if (args.exit_code) return *args.exit_code;
    const std::vector<std::string>& given = args.positional;
    testing::TempDir scratch;
    // A given folder gets its own `finish_bench` subfolder, so that the clean-up at the end can
    // delete everything made here without touching the folder's other contents.
    const fs::path base = given.size() > 0 ? fs::path(given[0]) / "finish_bench" : scratch.path();
    const int files = given.size() > 1 ? std::atoi(given[1].c_str()) : 40;
    const int mebibytes = given.size() > 2 ? std::atoi(given[2].c_str()) : 24;
    fs::create_directories(base / "shoot");

    std::vector<fs::path> photos;
    // The cast comes before the shift because 2048 MiB would already overflow an int. The default
    // of 24 gives 25,165,824 bytes.
    std::string bytes(static_cast<std::size_t>(mebibytes) << 20, '\0');
    // Each byte is bits 24 to 31 of the product, which gives varied content without a random
    // generator: i = 1 yields 158 and i = 2 yields 60. All the photos share these bytes and differ
    // only in name.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    for (int i = 0; i < files; ++i) {
        photos.push_back(base / "shoot" / fmt::format("IMG_{:04}.CR2", i));
        testing::write_file(photos.back(), bytes);
    }
    const double total_mib = double(files) * mebibytes;

    auto start = std::chrono::steady_clock::now();
    auto first = fileops::copy_unique_keep_mtime(base / "shoot/_Selected", photos);
    const double first_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // The same sources and the same target as before: this pass finds the first pass's copies in
    // place, so the order of the two calls decides what each one measures.
    auto again = fileops::copy_unique_keep_mtime(base / "shoot/_Selected", photos);
    const double again_seconds = seconds_since(start);
    if (!first || !again) {
        fmt::print("copy failed\n");
        return 1;
    }
    // The rate is taken over the whole set: 40 files of 24 MiB are 960 MiB, so 2 seconds would
    // print 480 MiB/s.
    fmt::print("copy: {} files of {} MiB: {:.3f} s, {:.0f} MiB/s ({} copied)\n", files, mebibytes, first_seconds,
               total_mib / first_seconds, count_kind(*first, 0));
    fmt::print("copy again: {:.1f} us per file ({} already there)\n", again_seconds * 1e6 / files,
               count_kind(*again, 1));

    start = std::chrono::steady_clock::now();
    for (const auto& photo : photos) {
        if (!xmp::write_sidecar(photo, 4, "Red")) return 1;
    }
    const double created_seconds = seconds_since(start);
    // The second loop meets the sidecars left by the first, which makes it the patching case. Its
    // rating and label differ from the first loop's, so there is a real change to write in each
    // file.
    start = std::chrono::steady_clock::now();
    for (const auto& photo : photos) {
        if (!xmp::write_sidecar(photo, 2, "Green")) return 1;
    }
    const double patched_seconds = seconds_since(start);
    fmt::print("sidecars: created {:.2f} ms each, patched {:.2f} ms each (each synced to disk)\n",
               created_seconds * 1e3 / files, patched_seconds * 1e3 / files);

    // Only a folder named by the user is removed here; the temporary one is left to `scratch`.
    if (!given.empty()) fs::remove_all(base);
    return 0;
}
