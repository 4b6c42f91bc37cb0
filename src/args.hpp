// Taking a command's arguments out of the JSON object that the page sends with the call. Each
// getter reads one key and checks its form; the first failure is the call's argument error, whose
// text names the command, the key and what was wrong:
//
//   Args args("set_rating", call_args);
//   std::string path = VT_TRY(args.text("path"));
//   std::uint8_t stars = VT_TRY(args.byte("stars"));                        // a JSON integer 0..255
//   std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));  // absent or null: none
#pragma once

#include "finishing/finish.hpp"
#include "json_in.hpp"
#include "json_out.hpp"
#include "series/series.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

using vt_photo_core::Error;
using vt_photo_core::Result;

using vt_photo_core::Verdict;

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
    Result<std::vector<series::FrameTimeDto>> frame_times(std::string_view key) const;
    Result<std::vector<finishing::XmpItem>> xmp_items(std::string_view key) const;

private:
    // The value under the key, or null when absent.
    const nlohmann::json* find(std::string_view key) const;
    Error fail(std::string_view key, const std::string& reason) const;
    Result<const nlohmann::json*> required(std::string_view key) const;

    std::string command_;
    const nlohmann::json* object_;
};

}  // namespace marlowen
