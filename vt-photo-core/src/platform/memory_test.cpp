#include "vt_photo_core/platform/memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vt_photo_core::platform {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A kept block comes back for a request it holds, the smallest that does; a fourth block lets the
// smallest go; the blocks stay writable over their whole length.
TEST(PixelBlocks, AKeepingThreadReusesItsThreeLargestBlocks) {
    if (!pixel_blocks_mapped()) GTEST_SKIP() << "the sanitizer's build takes every block from the heap";
    KeptPixelBlocks kept;
    const std::size_t sizes[] = {3 * mib, 9 * mib, 6 * mib};
    void* blocks[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = allocate_pixels(sizes[i]);
        std::memset(blocks[i], i, sizes[i]);
    }
    for (int i = 0; i < 3; ++i) free_pixels(blocks[i], sizes[i]);

    EXPECT_EQ(allocate_pixels(2 * mib), blocks[0]);
    EXPECT_EQ(allocate_pixels(5 * mib), blocks[2]);
    EXPECT_EQ(allocate_pixels(8 * mib), blocks[1]);
    void* fresh = allocate_pixels(20 * mib);  // nothing kept is left
    std::memset(fresh, 4, 20 * mib);
    free_pixels(blocks[0], 2 * mib);
    free_pixels(blocks[2], 5 * mib);
    free_pixels(blocks[1], 8 * mib);
    free_pixels(fresh, 20 * mib);  // the 3 MiB block goes

    EXPECT_EQ(allocate_pixels(4 * mib), blocks[2]);
    EXPECT_EQ(allocate_pixels(12 * mib), fresh);
    EXPECT_EQ(allocate_pixels(2 * mib), blocks[1]);
    std::memset(blocks[1], 5, 9 * mib);  // a block handed out again still holds its whole length
    free_pixels(blocks[2], 4 * mib);
    free_pixels(fresh, 12 * mib);
    free_pixels(blocks[1], 2 * mib);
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
