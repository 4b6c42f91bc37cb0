#include "json_in.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marlowen {
namespace {

using ::testing::StartsWith;

TEST(CallMessage, ReadsACall) {
    const CallMessage call =
        read_call_message(R"({"id":7,"cmd":"set_verdict","args":{"path":"/a.jpg","verdict":"keep"}})");
    ASSERT_FALSE(call.refusal) << *call.refusal;
    EXPECT_EQ(call.id, 7u);
    EXPECT_EQ(call.command, "set_verdict");
    EXPECT_EQ(call.args["verdict"], "keep");
    EXPECT_EQ(read_call_message(R"({"id":8,"cmd":"counts"})").args, nlohmann::json::object());
}

// What the page's JSON.stringify makes of a string with a lone surrogate is refused by the reader;
// the call is still answered by its id, with the reader's reason.
TEST(CallMessage, UnreadableMessagesKeepTheirReadableId) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> id;
        const char* refusal;
    };
    const Case cases[] = {
        {R"({"id":41,"cmd":"set_verdict","args":{"path":"/a\ud800.jpg","verdict":"keep"}})", 41,
         "message could not be read: "},
        {R"({"id":42,"cmd":"recycle","args":{"paths":["\udc00"]}})", 42, "message could not be read: "},
        {R"({"id":43,"cmd":"counts","args":{"id":5},)", 43, "message could not be read: "},
        {R"({"id":44,"args":{}})", 44, "message has no command name"},
        {R"({"id":45,"cmd":3})", 45, "message has no command name"},
        // No readable id: nothing to answer, the caller logs it.
        {R"({"cmd":"counts","args":{"p":"\ud800"},"id":46})", std::nullopt, "message could not be read: "},
        {R"({"args":{"id":47,"x":"\ud800"}})", std::nullopt, "message could not be read: "},
        {R"({"id":-1,"cmd":"counts"})", std::nullopt, "message has no id"},
        {R"({"id":"48","cmd":"counts"})", std::nullopt, "message has no id"},
        {R"([{"id":49}])", std::nullopt, "message is not an object"},
        {"", std::nullopt, "message could not be read: "},
    };
    for (const Case& c : cases) {
        const CallMessage message = read_call_message(c.text);
        ASSERT_TRUE(message.refusal) << c.text;
        EXPECT_THAT(*message.refusal, StartsWith(c.refusal)) << c.text;
        EXPECT_EQ(message.id, c.id) << c.text;
        EXPECT_TRUE(message.command.empty()) << c.text;
    }
}

}  // namespace
}  // namespace marlowen
