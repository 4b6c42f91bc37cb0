// JSON as the application sends it to the page: objects keep their keys in the order in which
// they were added, every key is present (an absent value is null), a 32-bit float is written in
// the shortest form that reads back as the same float, a value that is not finite is null, and
// text that is not valid UTF-8 (a file name, say) is mended instead of failing.
//
//   Json frame = Json::object();
//   frame["id"] = id;
//   frame["score"] = json_float(score);     // 0.1f is written 0.1, NaN is written null
//   std::string text = json_text(frame);
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace marlowen {

using Json = nlohmann::ordered_json;

// The float as the shortest decimal that reads back as the same float; null when not finite.
Json json_float(float value);
// An optional float: null when absent or not finite.
Json json_float(std::optional<float> value);
// A 64-bit float; null when not finite.
Json json_double(double value);
// An optional value: null when absent.
template <class T>
Json json_optional(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}
// A path as text, invalid UTF-8 replaced by U+FFFD.
Json json_path(const std::filesystem::path& path);

// Compact JSON text. Never throws: invalid UTF-8 inside strings is replaced by U+FFFD.
std::string json_text(const Json& value);
std::string json_text(const nlohmann::json& value);

}  // namespace marlowen
