/*
 * Checks that keep, maybe and reject survive the trip to text and back, and that words differing
 * in case or spacing give no verdict.
 */
#include "vt_photo_core/scoring/verdict.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core {
namespace {

TEST(Verdict, WordsBothWays) {
    for (const Verdict v : {Verdict::keep, Verdict::maybe, Verdict::reject})
        EXPECT_EQ(verdict_from_text(verdict_text(v)), v);
    EXPECT_EQ(verdict_text(Verdict::maybe), "maybe");
    for (const char* word : {"", "Keep", "REJECT", "maybe ", "null"}) EXPECT_FALSE(verdict_from_text(word)) << word;
}

}  // namespace
}  // namespace vt_photo_core
