// Reading the page's call messages. The reader is the JSON library's own grammar, except that a
// key met twice in one object is kept under a marked name instead of silently replacing the first,
// so that the records which refuse a repeated key (`FrameTimeDto`, `XmpItem`) can tell.
//
//   Result<nlohmann::json> message = parse_message(R"({"id":1,"cmd":"ai_status","args":{}})");
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/base/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace marlowen {

// A repeated key is kept as this prefix followed by the key.
using vt_photo_core::duplicate_key_prefix;

// The JSON document, or the reader's message.
vt_photo_core::Result<nlohmann::json> parse_message(std::string_view text);

}  // namespace marlowen
