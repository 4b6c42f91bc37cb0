/*
 * Pins the cache names to exact byte streams and checks time conversion and sweep on real files.
 * The name tests build the hashed bytes by hand and hash them on their own, so a change in the
 * order, width or byte order of a field shows up, which would orphan the files already in a cache.
 * The sweep test needs the id of a process that has ended, which it gets from a child of its own.
 */
#include "frames/cache_names.hpp"

#include "temp_dir.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace marlowen {
namespace {

using vt_photo_core::testing::TempDir;

// SipHash-1-3, zero keys, over the raw byte stream.
std::uint64_t hash_of_bytes(const std::string& bytes) {
    vt_photo_core::SipHash13 hasher(0, 0);
    hasher.write(bytes);
    return hasher.finish();
}

TEST(CacheNames, WorkedExample) {
    // "C:\shoot\a.jpg", FF, 1,700,000,000,000 as 8 bytes, 320 as 4 bytes.
    const std::string stream = std::string("C:\\shoot\\a.jpg") + '\xff' +
                               std::string("\x00\x68\xe5\xcf\x8b\x01\x00\x00", 8) + std::string("\x40\x01\x00\x00", 4);
    // The stream is checked first on its own: if only the next line fails, the bytes are put
    // together differently, not hashed differently.
    EXPECT_EQ(hash_of_bytes(stream), 0xb732b6b4c6d11098u);
    EXPECT_EQ(cache_hash("C:\\shoot\\a.jpg", 1'700'000'000'000, {320}), 0xb732b6b4c6d11098u);
    EXPECT_EQ(thumbnail_cache_path("/cache/thumbnails", "C:\\shoot\\a.jpg", 1'700'000'000'000, 320),
              "/cache/thumbnails/b732b6b4c6d11098.jpg");
}

// Each name is its own byte stream: crops hash (160, 2) after the time, overlays the step.
TEST(CacheNames, CropAndOverlayStreams) {
    // The length 8 is given because the bytes contain zeros, at which a string made from a plain
    // literal would end.
    const std::string head =
        std::string("/shoot/IMG_1.JPG") + '\xff' + std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
    // 160 is hexadecimal a0 and 2 is 02, each as four bytes, least significant first.
    const std::uint64_t crop = hash_of_bytes(head + std::string("\xa0\x00\x00\x00\x02\x00\x00\x00", 8));
    const std::uint64_t overlay = hash_of_bytes(head + std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(face_crop_cache_path("/t", "/shoot/IMG_1.JPG", 1, 23), fmt::format("/t/{:016x}_f23.jpg", crop));
    EXPECT_EQ(overlay_cache_path("/p", "/shoot/IMG_1.JPG", 1, 7), fmt::format("/p/{:016x}_t07.png", overlay));
    // Skips the sixteen hash digits; a step of 20 fills both places and gets no leading zero.
    EXPECT_EQ(overlay_cache_path("/p", "/shoot/IMG_1.JPG", 1, 20).filename().string().substr(16), "_t20.png");
    // The text as given: another case or another time is another file.
    EXPECT_NE(face_crop_cache_path("/t", "/shoot/img_1.jpg", 1, 0),
              face_crop_cache_path("/t", "/shoot/IMG_1.JPG", 1, 0));
    EXPECT_NE(face_crop_cache_path("/t", "/shoot/IMG_1.JPG", 2, 0),
              face_crop_cache_path("/t", "/shoot/IMG_1.JPG", 1, 0));
    // Hashes with leading zero digits keep all sixteen.
    EXPECT_EQ(thumbnail_cache_path("/t", "x", 0, 0).filename().string().size(), 20u);
}

TEST(CacheNames, ModificationTime) {
    TempDir temp;
    const auto file = temp / "a.jpg";
    vt_photo_core::testing::write_file(file, "x");
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
                  std::chrono::nanoseconds(1'700'000'000'123'999'999))));
    // The 999,999 nanoseconds past millisecond 123 are cut off, not rounded up to 124.
    EXPECT_EQ(cache_mtime_ms(file), 1'700'000'000'123u);
    EXPECT_EQ(cache_mtime_ms(temp / "gone.jpg"), 0u);
    // Five seconds before 1970 is -5,000 ms, which becomes 0 instead of wrapping to a huge
    // unsigned number.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::from_sys(
                                               std::chrono::sys_time<std::chrono::seconds>(std::chrono::seconds(-5))));
    EXPECT_EQ(cache_mtime_ms(file), 0u);
}

// Only our own temporaries of writers that were killed go, and only old ones.
TEST(CacheNames, SweepTakesOnlyOldTemporariesOfOurOwn) {
    TempDir temp;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // `_exit` ends the child without running the exit handlers and buffer flushes it inherited
    // from the test program.
    if (child == 0) ::_exit(0);
    // An ended child holds its process id until it is waited for, so without this the writer could
    // still count as running.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const int gone = child;  // a process that no longer runs
    const int alive = ::getpid();
    // Read before the files get their times, so the sweep sees ages slightly below `age_ms`;
    // 11,000 against the limit of 10,000 leaves a second of room.
    const std::int64_t now = vt_photo_core::platform::now_unix_ms();
    const std::string hash = "0123456789abcdef";
    // The first four rows cover each variant of a dead writer. The next three try the limits:
    // 1,000 is below 10,000, 600,000 below 3,600,000, and 7,200,000 above both. The rest are old
    // enough for either limit, so only their names can save them.
    const struct Case {
        std::string name;
        std::int64_t age_ms;
        bool removed;
    } cases[] = {
        {fmt::format(".{}.analysis.{}.3.part", hash, gone), 60'000, true},
        {fmt::format(".{}.jpg.{}.0.part", hash, gone), 11'000, true},
        {fmt::format(".{}_f12.jpg.{}.7.part", hash, gone), 60'000, true},
        {fmt::format(".{}_t07.png.{}.1.part", hash, gone), 60'000, true},
        {fmt::format(".{}.jpg.{}.1.part", hash, gone), 1'000, false},  // its writer may have just gone
        {fmt::format(".{}.jpg.{}.2.part", hash, alive), 600'000, false},
        {fmt::format(".{}.jpg.{}.3.part", hash, alive), 7'200'000, true},
        {fmt::format(".{}.jpg.{}.4.part", hash.substr(1), gone), 7'200'000, false},
        {fmt::format(".{}.jpeg.{}.5.part", hash, gone), 7'200'000, false},
        {fmt::format(".{}.jpg.{}.6.tmp", hash, gone), 7'200'000, false},
        {fmt::format("{}.jpg.{}.7.part", hash, gone), 7'200'000, false},
        {fmt::format("{}.analysis", hash), 7'200'000, false},
        {".photo.jpg.12.3.part", 7'200'000, false},
    };
    for (const Case& c : cases) {
        vt_photo_core::testing::write_file(temp / c.name, "x");
        // Set after the write, which would otherwise leave the current time on the file.
        std::filesystem::last_write_time(
            temp / c.name, std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(c.age_ms));
    }
    // A folder under our pattern is not ours to remove.
    const std::string folder = fmt::format(".{}.jpg.{}.9.part", hash, gone);
    std::filesystem::create_directory(temp / folder);
    // Three hours exceed both limits, so only the check for a regular file keeps the folder.
    std::filesystem::last_write_time(temp / folder,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(3));

    std::size_t expected = 0;
    for (const Case& c : cases) expected += c.removed ? 1 : 0;
    // Five rows are marked as removed; the folder must not be counted.
    EXPECT_EQ(sweep_cache_temporaries(temp.path(), now), expected);
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(temp / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(temp / folder));
    EXPECT_EQ(sweep_cache_temporaries(temp / "missing", now), 0u);
}

}  // namespace
}  // namespace marlowen
