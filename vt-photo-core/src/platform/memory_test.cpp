#include "vt_photo_core/platform/memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vt_photo_core::platform {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A kept block comes back for a request it holds, the smallest that does; a third block lets the
// smallest go; the blocks stay writable over their whole length.
TEST(PixelBlocks, AKeepingThreadReusesItsTwoLargestBlocks) {
    KeptPixelBlocks kept;
    void* small = allocate_pixels(3 * mib);
    void* large = allocate_pixels(9 * mib);
    std::memset(small, 1, 3 * mib);
    std::memset(large, 2, 9 * mib);
    free_pixels(small, 3 * mib);
    free_pixels(large, 9 * mib);

    void* again = allocate_pixels(2 * mib);
    EXPECT_EQ(again, small);  // the smallest block that holds it
    void* larger = allocate_pixels(5 * mib);
    EXPECT_EQ(larger, large);
    std::memset(larger, 3, 5 * mib);
    void* fresh = allocate_pixels(20 * mib);  // nothing kept holds it
    std::memset(fresh, 4, 20 * mib);

    free_pixels(again, 2 * mib);
    free_pixels(larger, 5 * mib);
    free_pixels(fresh, 20 * mib);  // the 3 MiB block goes
    EXPECT_EQ(allocate_pixels(4 * mib), large);
    EXPECT_EQ(allocate_pixels(12 * mib), fresh);
    free_pixels(large, 4 * mib);
    free_pixels(fresh, 12 * mib);
}

TEST(PixelBlocks, SmallBlocksAndThreadsWithoutKeepingWork) {
    void* tiny = allocate_pixels(100);
    std::memset(tiny, 0, 100);
    free_pixels(tiny, 100);
    void* block = allocate_pixels(2 * mib);
    std::memset(block, 0, 2 * mib);
    free_pixels(block, 2 * mib);
    free_pixels(nullptr, 2 * mib);
}

}  // namespace
}  // namespace vt_photo_core::platform
