// Reading one JSON text into a value tree with the JSON library's grammar, and a choice for a key
// met twice in one object, which the library would otherwise take silently (the last one wins):
// refuse the text, or keep the repeat under a marked name so that a record reading the object
// can tell and refuse it itself. Nesting can be limited.
//
//   Result<nlohmann::json> call = read_json(text, RepeatedKey::mark);
//   Result<nlohmann::json> record = read_json(line, RepeatedKey::refuse, 128);
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <string_view>

namespace vt_photo_core {

enum class RepeatedKey { refuse, mark };

// A repeated key kept by `RepeatedKey::mark` is this prefix followed by the key.
inline constexpr std::string_view duplicate_key_prefix =
    "\x01"
    "duplicate:";

// The document, or why not: the library's message for a text that is not JSON, "повторный ключ
// {}" for a refused repeated key, "вложенность глубже {}" past the depth limit (objects and
// arrays inside one another, the outermost counting 1).
Result<nlohmann::json> read_json(std::string_view text, RepeatedKey repeated,
                                 std::size_t max_depth = std::numeric_limits<std::size_t>::max());

}  // namespace vt_photo_core
