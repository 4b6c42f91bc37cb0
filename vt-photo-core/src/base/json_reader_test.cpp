/*
 * Checks read_json on repeated keys, nesting depth, number kinds and malformed text. Successful
 * parses are compared by content, refused ones by their message.
 */
#include "vt_photo_core/base/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt_photo_core {
namespace {

using nlohmann::json;

std::string marked(const std::string& key) { return std::string(duplicate_key_prefix) + key; }

TEST(JsonReader, RepeatedKeyIsMarkedOrRefused) {
    const std::string text = R"({"a":1,"b":{"c":2,"c":3},"a":4})";

    Result<json> kept = read_json(text, RepeatedKey::mark);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ((*kept)["a"], 1);  // the first stays under its own name
    EXPECT_EQ((*kept)[marked("a")], 4);
    EXPECT_EQ((*kept)["b"]["c"], 2);
    EXPECT_EQ((*kept)["b"][marked("c")], 3);
    // The three are "a", "b" and the marked "a"; the repeat of "c" stays inside "b".
    EXPECT_EQ(kept->size(), 3u);

    Result<json> refused = read_json(text, RepeatedKey::refuse);
    ASSERT_FALSE(refused);
    // The repeated "c" comes before the second "a", and parsing ends at the first refusal.
    EXPECT_EQ(refused.error().message(), "повторный ключ c");

    // The same key in sibling objects is no repeat.
    EXPECT_TRUE(read_json(R"([{"a":1},{"a":2}])", RepeatedKey::refuse));
}

TEST(JsonReader, DepthLimitCountsNestedObjectsAndArrays) {
    EXPECT_TRUE(read_json(R"({"a":[1]})", RepeatedKey::refuse, 2));
    // The object and the array use up both levels, so the empty object inside is one too deep.
    // Without a limit argument the same text passes.
    Result<json> deep = read_json(R"({"a":[{}]})", RepeatedKey::refuse, 2);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "вложенность глубже 2");
    EXPECT_TRUE(read_json(R"({"a":[{}]})", RepeatedKey::mark));
}

TEST(JsonReader, ValuesKeepTheirKindsAndBadTextsGiveTheReadersMessage) {
    // The first number is the largest 64-bit unsigned value: it fits no signed type, and a double
    // would lose digits.
    Result<json> value = read_json(R"([18446744073709551615,-1,1.5,"x",null,true])", RepeatedKey::refuse);
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_TRUE((*value)[0].is_number_unsigned());
    EXPECT_TRUE((*value)[1].is_number_integer());
    EXPECT_TRUE((*value)[2].is_number_float());
    EXPECT_EQ(value->dump(), R"([18446744073709551615,-1,1.5,"x",null,true])");

    // In turn: no text, an unclosed object, a trailing comma, text after the value, and a byte
    // that is not UTF-8.
    for (const char* bad : {"", "{", R"({"a":1,})", "[1] 2", "{\"a\":\"\xFF\"}"}) {
        Result<json> refused = read_json(bad, RepeatedKey::mark);
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().message().find("parse error"), std::string::npos) << refused.error().message();
    }
}

}  // namespace
}  // namespace vt_photo_core
