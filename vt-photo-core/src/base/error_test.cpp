/*
 * Checks how VT_TRY and VT_MUST treat good and failed results, and how errno_text ends its
 * message. Small helpers succeed or fail on demand, and sum chains them so that the point of an
 * early return can be seen.
 */
#include "vt_photo_core/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace vt_photo_core {
namespace {

Result<int> number(bool good) {
    if (!good) return make_error("число: нет");
    return 7;
}

Result<void> check(bool good) {
    if (!good) return make_error("проверка: нет");
    return {};
}

// A move-only value shows that VT_TRY hands the value over instead of copying it.
Result<std::unique_ptr<int>> boxed(bool good) {
    if (!good) return make_error("коробка: нет");
    return std::make_unique<int>(5);
}

// Uses VT_TRY on a plain value, on void and on a move-only value. steps is an output parameter so
// that the count survives an early return: it tells how many of the three passed.
Result<int> sum(bool first, bool second, bool third, int& steps) {
    const int a = VT_TRY(number(first));
    ++steps;
    VT_TRY(check(second));
    ++steps;
    std::unique_ptr<int> b = VT_TRY(boxed(third));
    ++steps;
    return a + *b;
}

TEST(Error, TryYieldsTheValueOrReturnsTheFirstErrorUnchanged) {
    struct Case {
        bool first, second, third;
        int steps;
        const char* message;  // empty for success
    };
    // In the third case both the second and third calls would fail, and only the second's message
    // may come back.
    const Case cases[] = {
        {true, true, true, 3, ""},
        {false, true, true, 0, "число: нет"},
        {true, false, false, 1, "проверка: нет"},
        {true, true, false, 2, "коробка: нет"},
    };
    for (const Case& c : cases) {
        int steps = 0;
        const Result<int> result = sum(c.first, c.second, c.third, steps);
        EXPECT_EQ(steps, c.steps) << c.message;
        if (*c.message == '\0') {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, 12);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.message);
        }
    }
}

TEST(Error, MustYieldsTheValueAndEndsTheProcessOnAFailure) {
    EXPECT_EQ(VT_MUST(number(true)), 7);
    VT_MUST(check(true));
    // The pattern is a regular expression, hence the escaped brackets. It expects the failed
    // expression's source text before the error message.
    EXPECT_DEATH(VT_MUST(number(false)), "number\\(false\\): число: нет");
}

TEST(Error, ErrnoTextCarriesTheCodeInHexadecimal) {
    // Only the ending is compared, because the words before it come from the C library.
    EXPECT_TRUE(errno_text(ENOENT).ends_with(" (код 0x2)")) << errno_text(ENOENT);
    EXPECT_TRUE(errno_text(EACCES).ends_with(" (код 0xd)")) << errno_text(EACCES);
}

}  // namespace
}  // namespace vt_photo_core
