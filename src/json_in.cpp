/*
 * Takes one message text through a strict parse and then through checks of its shape, in the order
 * object, id, command name, args. A failed parse leaves no document to search, so the same text is
 * read again as a stream of events, which gives up the id met before the fault. A check that fails
 * returns at once through `refused`, with the id when it is already known.
 */
#include "json_in.hpp"

#include <fmt/format.h>

namespace marlowen {
namespace {

using Json = nlohmann::json;

// Watches the reader's events for a top-level "id" holding an unsigned integer, and stops at the
// first error: what the reader passed before it is all that can be trusted.
class IdFinder final : public nlohmann::json_sax<Json> {
public:
    std::optional<std::uint64_t> id;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t number) override {
        // Depth 1 is the inside of the outermost object: in `{"args":{"id":5}}` the 5 arrives at
        // depth 2 and is passed over.
        if (depth_ == 1 && id_key_) id = number;
        return value();
    }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // The flag covers just the value that follows this key; `value` and `open` clear it, so
        // `{"id":[7]}` yields no id.
        id_key_ = depth_ == 1 && name == "id";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value() {
        id_key_ = false;
        return true;
    }
    bool open() {
        ++depth_;
        id_key_ = false;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool id_key_ = false;
};

std::optional<std::uint64_t> id_before_the_fault(std::string_view text) {
    IdFinder finder;
    // An exception ends the search as a parse error does, and an id found before it stays in
    // `finder`.
    try {
        Json::sax_parse(text, &finder);
    } catch (const std::exception&) {
    }
    return finder.id;
}

CallMessage refused(std::optional<std::uint64_t> id, std::string reason) {
    CallMessage message;
    message.id = id;
    message.refusal = std::move(reason);
    return message;
}

}  // namespace

vt_photo_core::Result<nlohmann::json> parse_message(std::string_view text) {
    return vt_photo_core::read_json(text, vt_photo_core::RepeatedKey::mark);
}

CallMessage read_call_message(std::string_view text) {
    auto document = parse_message(text);
    if (!document) {
        return refused(id_before_the_fault(text),
                       fmt::format("message could not be read: {}", document.error().message()));
    }
    if (!document->is_object()) return refused(std::nullopt, "message is not an object");
    const auto id = document->find("id");
    std::optional<std::uint64_t> number;
    // Both -1 and "48" fail the unsigned test and leave `number` empty, so their refusal carries
    // no id.
    if (id != document->end() && id->is_number_unsigned()) number = id->get<std::uint64_t>();
    if (!number) return refused(std::nullopt, "message has no id");
    const auto command = document->find("cmd");
    if (command == document->end() || !command->is_string()) return refused(number, "message has no command name");
    CallMessage call;
    call.id = number;
    call.command = command->get<std::string>();
    const auto args = document->find("args");
    // Args of any JSON type are taken as they are, null included; without the key the default
    // empty object stays.
    if (args != document->end()) call.args = std::move(*args);
    return call;
}

}  // namespace marlowen
