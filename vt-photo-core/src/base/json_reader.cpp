/*
 * Parses JSON into a tree through a SAX handler, which lets it see repeated keys and stop at a
 * depth limit while reading. sax_parse calls TreeBuilder once per event: plain values go through
 * put, containers through open and close, and all of them are stored by place. A handler that
 * returns false ends the parse, and its reason waits in message_ for read_json to return as an
 * error.
 */
#include "vt_photo_core/base/json_reader.hpp"

#include "vt_photo_core/base/text.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vt_photo_core {
namespace {

using Json = nlohmann::json;

// The SAX handler: builds the tree value by value, with the repeated-key choice and the depth limit.
class TreeBuilder {
public:
    TreeBuilder(RepeatedKey repeated, std::size_t max_depth) : repeated_(repeated), max_depth_(max_depth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    // Runs before the key's value arrives and leaves the name in key_ for place. With marking,
    // {"a":1,"a":4} keeps 1 under "a" and puts 4 under the prefixed name; a third "a" gets that
    // same prefixed name and replaces the 4.
    bool key(Json::string_t& key) {
        if (stack_.back()->contains(key)) {
            if (repeated_ == RepeatedKey::refuse) return refuse(fmt::format("повторный ключ {}", to_valid_utf8(key)));
            key = std::string(duplicate_key_prefix) + key;
        }
        key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) { return refuse(error.what()); }

    Json& root() { return root_; }
    const std::string& message() const { return message_; }

private:
    // Stores the value in the innermost open container, or as the root, and returns its address
    // there. The address stays good while the container is open, because its parent receives
    // nothing more until it is closed, so no array on the stack reallocates.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        // Checked before storing. With a limit of 2, {"a":[{}]} opens the object at size 0 and the
        // array at 1, and is refused at the inner object. Plain values do not count.
        if (stack_.size() >= max_depth_) return refuse(fmt::format("вложенность глубже {}", max_depth_));
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    bool refuse(std::string message) {
        message_ = std::move(message);
        return false;
    }

    RepeatedKey repeated_;
    std::size_t max_depth_;
    Json root_;
    // The open containers from the root inwards, as pointers into root_.
    std::vector<Json*> stack_;
    std::string key_;
    std::string message_;
};

}  // namespace

Result<nlohmann::json> read_json(std::string_view text, RepeatedKey repeated, std::size_t max_depth) {
    TreeBuilder builder(repeated, max_depth);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false)) {
            return Error(builder.message().empty() ? std::string("malformed JSON") : builder.message());
        }
    } catch (const std::exception& error) {
        return Error(error.what());
    }
    // root() gives a reference, so the move is needed to avoid copying the whole tree.
    return std::move(builder.root());
}

}  // namespace vt_photo_core
