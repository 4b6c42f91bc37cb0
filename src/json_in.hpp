// Reading the page's call messages. The reader is the JSON library's own grammar, except that a
// key met twice in one object is kept under a marked name instead of silently replacing the first,
// so that the records which refuse a repeated key (`FrameTimeDto`, `XmpItem`) can tell.
//
//   Result<nlohmann::json> message = parse_message(R"({"id":1,"cmd":"ai_status","args":{}})");
//
// `read_call_message` takes one whole call message of the page and, when the message cannot be
// taken as a call, still finds its id where the id can be read, so that the call can be answered
// with the reason.
//
//   CallMessage call = read_call_message(text);
//   if (call.refusal) { if (call.id) answer_error(*call.id, *call.refusal); else log(...); }
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/base/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlowen {

// A repeated key is kept as this prefix followed by the key.
using vt_photo_core::duplicate_key_prefix;

// The JSON document, or the reader's message.
vt_photo_core::Result<nlohmann::json> parse_message(std::string_view text);

// One call of the page: {"id": unsigned integer, "cmd": text, "args": any JSON (absent: {})}.
struct CallMessage {
    // The call's id, also when the rest of the message cannot be read: taken from the whole
    // document, or else from the top-level "id" that the reader passed before it stopped.
    std::optional<std::uint64_t> id;
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    // Why the message is not a call (set when it is not); `command` and `args` are then empty.
    std::optional<std::string> refusal;
};
CallMessage read_call_message(std::string_view text);

}  // namespace marlowen
