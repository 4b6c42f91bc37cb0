/*
 * Turns the JSON arguments of a command into typed values, or into an error that says what was
 * wrong. A getter of Args looks its key up, passes the value to one of the small readers at the
 * top, and adds the command and the argument to the reader's message through `fail`. Getters for
 * optional values treat an absent key and null alike, while the others refuse both. The free
 * functions at the end read records nested in an argument; their errors lack that prefix, which
 * the caller can add with `fail` or `fail_element`.
 */
#include "args.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace marlowen {
namespace {

using nlohmann::json;

// How a JSON value is named in a message: its kind, and the value itself when it is short.
std::string describe(const json& value) {
    // Arrays and objects are named by kind alone, which keeps their contents out of the message; a
    // string is given in full.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float: return fmt::format("number `{}`", value.get<double>());
        case json::value_t::string: return fmt::format("string {}", json_text(value));
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        default: return "value";
    }
}

// For example: wrong type: boolean `true`, expected a string.
std::string wrong_type(const json& value, std::string_view expected) {
    return fmt::format("wrong type: {}, expected {}", describe(value), expected);
}

// A JSON integer within [0, max]; anything else is refused with a reader's message.
Result<std::uint64_t> unsigned_within(const json& value, std::uint64_t max, std::string_view expected) {
    // The unsigned test has to come first, because is_number_integer is true for unsigned values
    // too. With a maximum of 255, 300 and -1 are both out of range, while 3.0 is a wrong type
    // since it is stored as a floating-point number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= max) return number;
        return Error(fmt::format("out of range: integer `{}`, expected {}", number, expected));
    }
    // What is left here is stored as signed, which for parsed JSON means a negative number.
    if (value.is_number_integer()) {
        return Error(fmt::format("out of range: integer `{}`, expected {}", value.get<std::int64_t>(), expected));
    }
    return Error(wrong_type(value, expected));
}

Result<std::int64_t> signed_64(const json& value) {
    constexpr std::string_view expected = "a signed 64-bit integer";
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // The limit is converted to unsigned so that both sides compare without a sign:
        // 9223372036854775807 passes and 9223372036854775808 is refused.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return Error(fmt::format("out of range: integer `{}`, expected {}", number, expected));
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return Error(wrong_type(value, expected));
}

// Nothing is converted: the number 5 is refused, not read as the text "5".
Result<std::string> string_of(const json& value) {
    if (!value.is_string()) return Error(wrong_type(value, "a string"));
    return value.get<std::string>();
}

bool is_duplicate_marker(const std::string& key) { return key.starts_with(duplicate_key_prefix); }

// The first of the record's own keys that the reader marked as repeated, if any. Other keys are
// ignored, repeated or not.
std::optional<std::string> repeated_key(const json& object, const std::vector<std::string_view>& keys) {
    // nlohmann::json keeps its members sorted by name, so with several repeated keys the first in
    // that order is reported, not the first in the input.
    for (const auto& [key, value] : object.items()) {
        if (!is_duplicate_marker(key)) continue;
        const std::string_view name = std::string_view(key).substr(duplicate_key_prefix.size());
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) return std::string(name);
    }
    return std::nullopt;
}

// Stops at the first element that `read` refuses and reports its position, counted from 0. An
// empty array gives an empty list.
template <class T, class Read>
Result<std::vector<T>> list_of(const json& value, std::string_view expected, Read read) {
    if (!value.is_array()) return Error(wrong_type(value, expected));
    std::vector<T> list;
    list.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto element = read(value[index]);
        if (!element) return Error(fmt::format("element {}: {}", index, element.error().message()));
        list.push_back(std::move(*element));
    }
    return list;
}

}  // namespace

// Keeps a pointer to the caller's JSON, not a copy, so the object must outlive this Args.
// Arguments that are not an object count as having no keys at all.
Args::Args(std::string_view command, const nlohmann::json& object)
    : command_(command), object_(object.is_object() ? &object : nullptr) {}

// A null pointer means the key is absent; a key whose value is null gives a pointer to that null.
// Callers that accept both must test for both.
const nlohmann::json* Args::find(std::string_view key) const {
    if (object_ == nullptr) return nullptr;
    auto found = object_->find(std::string(key));
    return found == object_->end() ? nullptr : &*found;
}

Error Args::fail(std::string_view key, const std::string& reason) const {
    return Error(fmt::format("command {}: argument {}: {}", command_, key, reason));
}

// Checks presence only. A null value gets through here and is then refused by the typed reader as
// a wrong type.
Result<const nlohmann::json*> Args::required(std::string_view key) const {
    const json* value = find(key);
    if (value == nullptr) return fail(key, fmt::format("missing required key {}", key));
    return value;
}

Result<std::string> Args::text(std::string_view key) const {
    // VT_TRY returns the error for a missing key unchanged; it already names the command and the
    // argument, so it must not go through `fail` again.
    auto value = VT_TRY(required(key));
    auto text = string_of(*value);
    if (!text) return fail(key, text.error().message());
    return text;
}

// A bad element is reported with both places, as in: argument names: element 2: wrong type.
Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    auto value = VT_TRY(required(key));
    auto list = list_of<std::string>(*value, "an array", string_of);
    if (!list) return fail(key, list.error().message());
    return list;
}

Result<std::uint8_t> Args::byte(std::string_view key) const {
    auto value = VT_TRY(required(key));
    auto number = unsigned_within(*value, 255, "an integer from 0 to 255");
    if (!number) return fail(key, number.error().message());
    // The cast loses nothing, since unsigned_within has already held the number to 255.
    return static_cast<std::uint8_t>(*number);
}

Result<std::optional<std::uint8_t>> Args::optional_byte(std::string_view key) const {
    const json* value = find(key);
    // The empty optional is written out so that the Result is a success holding no value, not an
    // error.
    if (value == nullptr || value->is_null()) return std::optional<std::uint8_t>();
    auto number = unsigned_within(*value, 255, "an integer from 0 to 255");
    if (!number) return fail(key, number.error().message());
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*number));
}

Result<std::uint64_t> Args::count(std::string_view key) const {
    auto value = VT_TRY(required(key));
    // The limit is the whole range of the type, so a number can fail only by being negative or not
    // an integer.
    auto number = unsigned_within(*value, std::numeric_limits<std::uint64_t>::max(), "an integer from 0 up");
    if (!number) return fail(key, number.error().message());
    return number;
}

Result<std::int64_t> Args::optional_int64(std::string_view key, std::int64_t fallback) const {
    const json* value = find(key);
    // The fallback stands in for absence or null alone; a value of the wrong type or out of range
    // is still an error.
    if (value == nullptr || value->is_null()) return fallback;
    auto number = signed_64(*value);
    if (!number) return fail(key, number.error().message());
    return number;
}

Result<std::uint32_t> Args::optional_uint32(std::string_view key, std::uint32_t fallback) const {
    const json* value = find(key);
    if (value == nullptr || value->is_null()) return fallback;
    auto number = unsigned_within(*value, std::numeric_limits<std::uint32_t>::max(), "an integer from 0 to 4294967295");
    if (!number) return fail(key, number.error().message());
    return static_cast<std::uint32_t>(*number);
}

Result<float> Args::number(std::string_view key) const {
    auto value = VT_TRY(required(key));
    // Integers are welcome too: 3 reads as 3.0.
    if (!value->is_number()) return fail(key, wrong_type(*value, "a number"));
    // Beyond the range of a float the number reads as an infinity: a plain narrowing of such a
    // double is undefined.
    const double number = value->get<double>();
    // 1e39, for instance, is above the largest float of about 3.4e38 and becomes infinity.
    if (number > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (number < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

// Accepts the plain word, "keep", or an object whose one member is named by the word and holds
// null, {"keep": null}.
Result<Verdict> Args::verdict(std::string_view key) const {
    const json& value = *VT_TRY(required(key));
    auto word = [&](const std::string& text) -> Result<Verdict> {
        if (std::optional<Verdict> verdict = vt_photo_core::verdict_from_text(text)) return *verdict;
        return fail(key, fmt::format("unknown verdict `{}`, expected one of `keep`, `maybe`, `reject`",
                                     vt_photo_core::to_valid_utf8(text)));
    };
    if (value.is_string()) return word(value.get<std::string>());
    if (value.is_object()) {
        // This also turns away the empty object, for which the begin() calls below would have
        // nothing to point at.
        if (value.size() != 1) return fail(key, "expected an object with exactly one member, a verdict");
        const std::string& name = value.begin().key();
        const json& inner = value.begin().value();
        // Tested before the name is read as a verdict, so that the reader's internal marker is not
        // quoted in the message.
        if (is_duplicate_marker(name)) return fail(key, "expected an object with exactly one member, a verdict");
        // The name is judged before its value: an unknown word is reported as such even when its
        // value is not null either.
        auto verdict = word(name);
        if (!verdict) return verdict;
        if (!inner.is_null()) return fail(key, wrong_type(inner, "null"));
        return verdict;
    }
    return fail(key, wrong_type(value, "a verdict: `keep`, `maybe` or `reject`"));
}

// Leaves the elements unread. The pointer leads into the caller's JSON and is valid only as long
// as that is.
Result<const nlohmann::json*> Args::array(std::string_view key) const {
    const json* value = VT_TRY(required(key));
    if (!value->is_array()) return fail(key, wrong_type(*value, "an array"));
    return value;
}

Error Args::fail_element(std::string_view key, std::size_t index, const std::string& reason) const {
    return fail(key, fmt::format("element {}: {}", index, reason));
}

// A record given as an object or as an array of its fields in declared order; answers the fields'
// values (null for absent ones) or why the value is not such a record.
Result<RecordFields> Args::record_fields(const json& value, const RecordShape& shape) {
    const std::string_view type_name = shape.type_name;
    const std::vector<std::string_view>& keys = shape.keys;
    const std::string_view required_key = shape.required_key;
    // Absent fields point at this one shared null, so it must be static to outlive the call.
    static const json null_value;
    RecordFields fields;
    if (value.is_array()) {
        // An array cannot leave a field out, so its length must match exactly and an unused field
        // is written as null. The required key is not looked at in this form.
        if (value.size() != keys.size()) {
            return Error(fmt::format("wrong length: an array of {}, expected {} of {} fields", value.size(), type_name,
                                     keys.size()));
        }
        for (const auto& element : value) fields.push_back(&element);
        return fields;
    }
    if (!value.is_object()) return Error(wrong_type(value, type_name));
    if (auto key = repeated_key(value, keys)) return Error(fmt::format("repeated field `{}`", *key));
    // Walking the declared keys, not the object's members, makes fields[i] belong to keys[i]
    // whatever the order of the input. With keys rel and size, {"rel": "a"} gives "a" and null.
    for (std::string_view key : keys) {
        auto found = value.find(std::string(key));
        if (found == value.end()) {
            // Only absence is an error here; a required field that is present but null is passed
            // on for the field's reader to judge.
            if (key == required_key) return Error(fmt::format("missing field `{}`", key));
            fields.push_back(&null_value);
        } else {
            fields.push_back(&*found);
        }
    }
    return fields;
}

Result<std::string> text_field(const json& value) { return string_of(value); }

Result<std::int64_t> int64_field(const json& value) { return signed_64(value); }

// Integers are accepted as well, though beyond 2^53 a double may round them.
Result<double> number_field(const json& value) {
    if (!value.is_number()) return Error(wrong_type(value, "a number"));
    return value.get<double>();
}

Result<std::uint8_t> byte_field(const json& value) {
    // VT_TRY returns early with the reader's error, so the cast sees only numbers up to 255.
    return static_cast<std::uint8_t>(VT_TRY(unsigned_within(value, 255, "an integer from 0 to 255")));
}

}  // namespace marlowen
