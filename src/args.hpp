// Taking a command's arguments out of the JSON object that the page sends with the call. Each
// getter reads one key and checks its form; the first failure is the call's argument error, whose
// text names the command, the key and what was wrong:
//
//   Args args("set_rating", call_args);
//   std::string path = VT_TRY(args.text("path"));
//   std::uint8_t stars = VT_TRY(args.byte("stars"));                        // a JSON integer 0..255
//   std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));  // absent or null: none
//
// A list of records (`records`) is read field by field by the command file that knows the record:
//
//   std::vector<Item> items = VT_TRY(args.records<Item>("items", {"an Item record", {"path", "stars"}, "path"},
//       [](const RecordFields& f) -> Result<Item> { return Item{VT_TRY(text_field(*f[0])), ...}; }));
#pragma once

#include "json_in.hpp"
#include "json_out.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

using vt_photo_core::Error;
using vt_photo_core::Result;

using vt_photo_core::Verdict;

// One record of a list argument: its fields' values in the declared order, null for absent ones.
using RecordFields = std::vector<const nlohmann::json*>;
// What such a record looks like: its name in messages, its field keys in the declared order and
// the one key an object must hold. A record comes as an object or as an array of all its fields.
struct RecordShape {
    std::string_view type_name;
    std::vector<std::string_view> keys;
    std::string_view required_key;
};

// The readers of one field of a record; each failure is the reader's message, which `records`
// places under the argument and the element.
Result<std::string> text_field(const nlohmann::json& value);
// A signed 64-bit integer.
Result<std::int64_t> int64_field(const nlohmann::json& value);
// Any JSON number.
Result<double> number_field(const nlohmann::json& value);
// A JSON integer 0..255.
Result<std::uint8_t> byte_field(const nlohmann::json& value);

class Args {
public:
    // A value that is not an object (a missing argument object) reads as an empty one.
    Args(std::string_view command, const nlohmann::json& object);

    Result<std::string> text(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<std::uint8_t> byte(std::string_view key) const;
    Result<std::optional<std::uint8_t>> optional_byte(std::string_view key) const;
    // A JSON integer from 0 up.
    Result<std::uint64_t> count(std::string_view key) const;
    // A signed 64-bit integer; absent or null gives the default.
    Result<std::int64_t> optional_int64(std::string_view key, std::int64_t fallback) const;
    // An unsigned 32-bit integer; absent or null gives the default.
    Result<std::uint32_t> optional_uint32(std::string_view key, std::uint32_t fallback) const;
    // Any JSON number, integer or not, as single precision.
    Result<float> number(std::string_view key) const;
    // A decision's verdict: "keep", "maybe" or "reject", or the same word as the only member of an
    // object with a null value ({"reject": null}).
    Result<Verdict> verdict(std::string_view key) const;
    // An array of records of the shape, each built from its fields by `build`; the first failure
    // is named with its element ("element 2: missing field `id`").
    template <class T>
    Result<std::vector<T>> records(std::string_view key, const RecordShape& shape,
                                   const std::function<Result<T>(const RecordFields&)>& build) const {
        const nlohmann::json* list = VT_TRY(array(key));
        std::vector<T> read;
        read.reserve(list->size());
        for (std::size_t index = 0; index < list->size(); ++index) {
            Result<T> element = [&]() -> Result<T> { return build(VT_TRY(record_fields((*list)[index], shape))); }();
            if (!element) return fail_element(key, index, element.error().message());
            read.push_back(std::move(*element));
        }
        return read;
    }

private:
    // The value under the key, or null when absent.
    const nlohmann::json* find(std::string_view key) const;
    Error fail(std::string_view key, const std::string& reason) const;
    Result<const nlohmann::json*> required(std::string_view key) const;
    // The value under the key, which must be an array.
    Result<const nlohmann::json*> array(std::string_view key) const;
    Error fail_element(std::string_view key, std::size_t index, const std::string& reason) const;
    static Result<RecordFields> record_fields(const nlohmann::json& value, const RecordShape& shape);

    std::string command_;
    const nlohmann::json* object_;
};

}  // namespace marlowen
