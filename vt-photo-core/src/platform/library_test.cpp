/*
 * Loads the system's math library and calls a function from it, then checks that an unknown symbol
 * gives null and a missing library gives an error.
 */
#include "vt_photo_core/platform/library.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core::platform {
namespace {

TEST(PlatformLibrary, LoadsAndFindsSymbolsOrSaysWhy) {
    Result<Library> math = Library::load("libm.so.6");
    ASSERT_TRUE(math) << math.error().message();
    auto cosine = reinterpret_cast<double (*)(double)>(math->symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(math->symbol("no_such_function_here"), nullptr);

    Result<Library> missing = Library::load("/nonexistent/libnothing.so");
    ASSERT_FALSE(missing);
    // load() adds no prefix, so the path comes from the loader's own text.
    EXPECT_EQ(missing.error().message().rfind("/nonexistent/libnothing.so: ", 0), 0u) << missing.error().message();
}

}  // namespace
}  // namespace vt_photo_core::platform
