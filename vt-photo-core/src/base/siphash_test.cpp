/*
 * Checks that splitting the input leaves the hash unchanged and that another key changes it.
 */
#include "vt_photo_core/base/siphash.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

TEST(SipHash13, ChunkingDoesNotChangeTheHash) {
    SipHash13 whole(1, 2);
    whole.write("0123456789abcdefXYZ");
    SipHash13 pieces(1, 2);
    // Pieces of 4, 1 and 14 bytes, so the last crosses both word boundaries.
    pieces.write("0123");
    pieces.write_u8('4');
    pieces.write("56789abcdefXYZ");
    EXPECT_EQ(whole.finish(), pieces.finish());
    SipHash13 other(1, 3);
    other.write("0123456789abcdefXYZ");
    EXPECT_NE(whole.finish(), other.finish());
}

}  // namespace
}  // namespace vt_photo_core
