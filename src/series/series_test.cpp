/*
 * Checks the grouping at three levels: `build_series` on a table of frame lists, `beyond_gap` at
 * the limits of 64-bit time, and the `group_series` command through the router. The helpers build
 * frames that differ in one respect at a time, and `shape` turns the resulting groups into a short
 * text that a table row can state. Order matters in that text, both of the groups and of the ids
 * inside them.
 */
#include "series/series.hpp"

#include "testing/router_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace marlowen::series {
namespace {

using nlohmann::json;

// A hash whose first `bits` bits are set: two such hashes differ in the difference of their counts.
std::string hash_bits(int bits) {
    // 64 hex digits make 256 bits. Each digit takes up to four of the remaining bits: for 90, 22
    // digits become f (88 bits), the next becomes 3 and the rest stay 0. A smaller count's bits
    // are a subset of a larger one's, so 90 against 200 differs in 110 bits, beyond a distance of
    // 90.
    std::string hex(64, '0');
    for (int nibble = 0; nibble < 64 && bits > 0; ++nibble, bits -= 4) hex[nibble] = "0137f"[std::min(bits, 4)];
    return hex;
}

// The defaults give equal biases and equal hashes, so a row that sets only times tests the cutting
// into runs and the order of frames.
FrameTimeDto timed(std::string id, std::int64_t taken_ms, std::optional<double> bias = 0.0,
                   std::optional<std::string> phash = hash_bits(0)) {
    return {std::move(id), taken_ms, bias, std::move(phash)};
}

FrameTimeDto untimed(std::string id) { return {std::move(id), std::nullopt, std::nullopt, hash_bits(0)}; }

// The groups as "[a b]* [c]": ids in order, '*' for a protected group.
std::string shape(const std::vector<SeriesDto>& groups) {
    // Candidates and demoted ids are left out, so the table checks grouping alone.
    std::string text;
    for (const SeriesDto& group : groups) {
        if (!text.empty()) text += ' ';
        text += '[';
        for (std::size_t i = 0; i < group.ids.size(); ++i) text += (i ? " " : "") + group.ids[i];
        text += group.is_protected ? "]*" : "]";
    }
    return text;
}

// Frames one second apart with the given biases and one shared hash, named f0, f1, ...
std::vector<FrameTimeDto> biased(const std::vector<double>& biases) {
    std::vector<FrameTimeDto> frames;
    for (std::size_t i = 0; i < biases.size(); ++i) {
        // Distinct times decide the order, so f10 stays behind f9 although it sorts before f2 as
        // text. The shared hash keeps whatever is no bracket together in one group per stretch.
        frames.push_back(timed("f" + std::to_string(i), 1000 * static_cast<std::int64_t>(i), biases[i]));
    }
    return frames;
}

TEST(GroupSeries, Table) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<FrameTimeDto> frames;
        std::int64_t gap;
        std::uint32_t max_dist;
        const char* expected;
    };
    // The bracket rows follow the search for the widest, then leftmost window. In the time-lapse
    // row the only four-frame bracket is f9 to f12 (-1, 0, 1, 5), so it is taken first and f0 to
    // f8 then split into threes. In the level-stretch row two windows of five qualify, at f0 and
    // at f4; the left one wins, which leaves -1, 0, 1, 2 as a bracket of four and the last three
    // frames to the hashes.
    const std::vector<Case> cases = {
        {"nothing", {}, 10'000, 90, ""},
        {"untimed frames first, in input order, even with a timed twin",
         {timed("t", 5), untimed("u2"), untimed("u1")},
         10'000,
         90,
         "[u2] [u1] [t]"},
        {"a negative gap is 0: one millisecond apart splits",
         {timed("a", 1000), timed("b", 1001)},
         -5000,
         90,
         "[a] [b]"},
        {"the same millisecond shares a run, ordered by id", {timed("b", 7), timed("a", 7)}, -5000, 90, "[a b]"},
        {"a difference equal to the gap stays in the run", {timed("a", 0), timed("b", 10'000)}, 10'000, 90, "[a b]"},
        {"one more millisecond cuts", {timed("a", 0), timed("b", 10'001)}, 10'000, 90, "[a] [b]"},
        {"times at both ends of the range are far apart", {timed("a", max), timed("b", min)}, max, 90, "[b] [a]"},
        {"negative and positive times one gap apart", {timed("a", -5), timed("b", 5)}, 10, 90, "[a b]"},
        {"a bracket of three", biased({-1, 0, 1}), 10'000, 90, "[f0 f1 f2]*"},
        {"no step of 0.3 EV: grouped by hash", biased({0, 0.1, 0.2}), 10'000, 90, "[f0 f1 f2]"},
        {"a bracket inside a run", biased({0, 0.5, 0, 0.5, -2, -1, 0, 1, 2, 0.5, 0, 0.5}), 10'000, 90,
         "[f0 f1 f2 f3] [f4 f5 f6 f7 f8]* [f9 f10 f11]"},
        {"a level stretch followed by one step is itself a bracket", biased({0, 0, 0, 0, -2, -1, 0, 1, 2, 0, 0, 0}),
         10'000, 90, "[f0 f1 f2 f3 f4]* [f5 f6 f7 f8]* [f9 f10 f11]"},
        {"the larger window wins over an earlier smaller one", biased({1, 0, 0, 0, 1, 2}), 10'000, 90,
         "[f0] [f1 f2 f3 f4 f5]*"},
        {"a bracket of nine", biased({-4, -3, -2, -1, 0, 1, 2, 3, 4}), 10'000, 90, "[f0 f1 f2 f3 f4 f5 f6 f7 f8]*"},
        {"ten steps: the nine-frame window, then the rest", biased({-4, -3, -2, -1, 0, 1, 2, 3, 4, 5}), 10'000, 90,
         "[f0 f1 f2 f3 f4 f5 f6 f7 f8]* [f9]"},
        {"a time-lapse of three-frame brackets", biased({-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, 5}), 10'000, 90,
         "[f0 f1 f2]* [f3 f4 f5]* [f6 f7 f8]* [f9 f10 f11 f12]*"},
        {"two frames never make a bracket", biased({-1, 1}), 10'000, 90, "[f0 f1]"},
        {"max distance 0 joins identical hashes only",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, hash_bits(0)), timed("c", 2, 0.0, hash_bits(1))},
         10'000,
         0,
         "[a b] [c]"},
        {"max distance 256 joins every hashed frame",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, hash_bits(256))},
         10'000,
         256,
         "[a b]"},
        {"within and beyond the distance",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, hash_bits(90)), timed("c", 2, 0.0, hash_bits(200))},
         10'000,
         90,
         "[a b] [c]"},
        {"far hashes without a hashless neighbour: two groups by time",
         {timed("b", 2, 0.0, hash_bits(256)), timed("a", 1, 0.0, hash_bits(0))},
         10'000,
         90,
         "[a] [b]"},
        {"a frame without a usable hash joins both its neighbours",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, ""), timed("c", 2, 0.0, hash_bits(256))},
         10'000,
         90,
         "[a b c]"},
        {"63 digits or an absent hash count as none",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, hash_bits(0).substr(1)),
          timed("c", 2, 0.0, std::nullopt), timed("d", 3, 0.0, hash_bits(256)), timed("e", 4, 0.0, hash_bits(256))},
         10'000,
         90,
         "[a b c d e]"},
        {"similar frames apart in time share a group in time order",
         {timed("a", 0, 0.0, hash_bits(0)), timed("b", 1, 0.0, hash_bits(256)), timed("c", 2, 0.0, hash_bits(0))},
         10'000,
         90,
         "[a c] [b]"},
    };
    for (const Case& c : cases) {
        // The signals are empty because proposals do not show in `shape`. A mismatch prints the
        // row's name and the loop goes on to the next row.
        EXPECT_EQ(shape(build_series(c.frames, c.gap, c.max_dist, {})), c.expected) << c.name;
    }
}

TEST(GroupSeries, BeyondGapIsExactOverTheWholeRange) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // From min to max the difference is 2^64 - 1, which a signed subtraction could not hold. From
    // min to -1 it is 2^63 - 1, equal to the gap and so not beyond it; one millisecond more, from
    // min to 0, is. The last two checks take negative gaps as 0.
    EXPECT_TRUE(beyond_gap(min, max, max));
    EXPECT_FALSE(beyond_gap(min, -1, max));
    EXPECT_TRUE(beyond_gap(min, 0, max));
    EXPECT_FALSE(beyond_gap(-1, max - 1, max));
    EXPECT_FALSE(beyond_gap(3, 3, -1));
    EXPECT_TRUE(beyond_gap(3, 4, min));
}

// The command needs no open folder; its answer keeps its keys in order, also with empty lists.
TEST(GroupSeries, CommandAnswer) {
    testing::RouterFixture fixture;
    // One frame is an object without a hash, one an array in field order with nulls, and one has
    // an id only. The two timed frames share a millisecond and arrive in reverse id order; with no
    // hash they are joined as neighbours in time.
    const json frames = json::array({{{"id", "IMG_2.JPG"}, {"takenMs", 1000}, {"exposureBiasEv", 0}},
                                     json::array({"IMG_1.JPG", 1000, nullptr, nullptr}),
                                     {{"id", "Untimed.jpg"}}});
    const Answer answer = fixture.call("group_series", {{"frames", frames}});
    ASSERT_TRUE(answer.ok) << answer.body;
    // Compared as text, since comparing parsed objects would not notice a changed key order.
    EXPECT_EQ(answer.body, R"([{"ids":["Untimed.jpg"],"protected":false,"candidates":[],"demoted":[]},)"
                           R"({"ids":["IMG_1.JPG","IMG_2.JPG"],"protected":false,"candidates":[],"demoted":[]}])");
    EXPECT_EQ(fixture.result("group_series", {{"frames", json::array()}}), json::array());
}

}  // namespace
}  // namespace marlowen::series
