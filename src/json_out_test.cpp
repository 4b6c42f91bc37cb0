/*
 * Compares the written JSON as whole strings, so a change in number form, key order or the mending
 * of text shows up. The last test leaves JSON aside and makes one pool task wait for another.
 */
#include "json_out.hpp"

#include "tasks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

namespace marlowen {
namespace {

TEST(JsonOut, FloatsShortestAndNonFiniteAsNull) {
    struct Case {
        float value;
        const char* text;
    };
    // Widened straight to a double, 0.1f would be written 0.10000000149011612. The cases also take
    // in the smallest subnormal and the largest finite float.
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {3.0f, "3.0"},
        {-0.0f, "-0.0"},
        {1e-45f, "1e-45"},
        {3.4028235e38f, "3.4028235e+38"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_text(json_float(c.value)), c.text) << c.value;
        // What is written reads back as the same float.
        if (std::isfinite(c.value)) {
            // Negative zero equals zero here, so its sign is checked by the text comparison alone.
            EXPECT_EQ(nlohmann::json::parse(c.text).get<float>(), c.value);
        }
    }
    EXPECT_EQ(json_text(json_float(std::optional<float>())), "null");
    EXPECT_EQ(json_text(json_double(std::nan(""))), "null");
}

TEST(JsonOut, KeysInOrderAndInvalidUtf8Mended) {
    Json record = Json::object();
    record["zeta"] = 1;
    record["alpha"] = nullptr;
    // The literal is split because a hex escape swallows following hex digits, and the b of
    // `b.jpg` is one.
    record["name"] = std::string(
        "a\xff"
        "b.jpg");
    // 0xC3 opens a two-byte sequence that the bracket cannot complete, so that byte alone is
    // replaced and the bracket survives.
    record["path"] = json_path(std::filesystem::path("/shoot/\xc3(.jpg"));
    EXPECT_EQ(json_text(record),
              "{\"zeta\":1,\"alpha\":null,\"name\":\"a\xef\xbf\xbd"
              "b.jpg\","
              "\"path\":\"/shoot/\xef\xbf\xbd(.jpg\"}");
}

// A task that waits for another task of the same pool gets a thread of its own to wait for.
TEST(TaskPool, GrowsWhileTasksWait) {
    TaskPool pool("test", 4);
    std::promise<void> inner_started;
    auto inner_future = inner_started.get_future();
    // `outer` can finish only after `inner` has run and set the promise.
    TaskHandle outer = pool.spawn([&] { inner_future.wait(); });
    TaskHandle inner = pool.spawn([&] { inner_started.set_value(); });
    EXPECT_EQ(outer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(inner.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace marlowen
