// The decoder helper's records, shared by the application's client (decoder_helper.cpp) and the
// helper program. Little-endian fixed fields, then the variable parts; every count is checked
// against what arrived before anything is read, so a damaged or hostile answer is an error, never
// a read out of bounds.
//
// Request: magic, road, delay in ms (tests only; 0), then the path's bytes.
// Answer:  magic, outcome, value (the signal of a crash), layout, width, height, payload size
//          (8 bytes), message length, metadata length, log length, then the message, the
//          metadata block (the RAW metadata block and the photo's metadata, each perhaps absent)
//          and the log lines the road wrote. Metadata whose texts pass MAX_TEXT, or whose block
//          would pass MAX_METADATA, is left out: the application then reads it from the file.
//          A payload (pixels, a RAW file's JPEG preview still compressed, or the HEIF Exif item)
//          travels as a sealed memory file.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::helper_protocol {

inline constexpr std::uint32_t MAGIC = 0x4844'5456;  // "VTDH"
// The largest record either side sends: a path, or an answer's message and metadata block.
inline constexpr std::size_t MAX_RECORD = 64 * 1024;

// The longest text field and the most log lines an answer carries.
inline constexpr std::uint32_t MAX_TEXT = 4096;
inline constexpr std::size_t MAX_LOG_LINES = 8;
// The largest metadata block an answer carries.
inline constexpr std::size_t MAX_METADATA = 16 * 1024;

// `raw` runs the whole RAW road; `raw_jpeg_kept` stops where the road would decode a JPEG
// preview and answers that JPEG (Outcome::jpeg) for the application to decode.
enum class Road : std::uint32_t { raw = 1, heif = 2, heif_exif = 3, raw_jpeg_kept = 4 };

// The road's name in error texts, after the file's path: "raw" or "heif".
constexpr const char* road_name(Road road) { return road == Road::raw || road == Road::raw_jpeg_kept ? "raw" : "heif"; }

enum class Outcome : std::uint32_t {
    photo = 1,    // image (layout, width, height, payload), perhaps a RAW metadata block and metadata
    bytes = 2,    // payload only, perhaps empty (the HEIF Exif item)
    error = 3,    // the road's own error message
    crashed = 4,  // the forked child died by the signal in `value`
    failed = 5,   // the forked child ended without answering; `value` is its exit code
    jpeg = 6,     // a RAW file's JPEG preview as payload, its orientation in `value`, metadata as a photo's
};

struct Request {
    Road road = Road::raw;
    std::uint32_t delay_ms = 0;
    std::string path;
};

struct Answer {
    Outcome outcome = Outcome::error;
    std::uint32_t value = 0;
    std::uint32_t layout = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t payload_size = 0;
    std::string message;
    std::optional<RawMetaBlock> raw_meta;
    std::optional<DecodedMeta> metadata;
    std::vector<log::Line> log_lines;  // at most MAX_LOG_LINES, texts cut to MAX_TEXT bytes
};

std::string encode_request(const Request& request);
Result<Request> decode_request(std::string_view bytes);
std::string encode_answer(const Answer& answer);
Result<Answer> decode_answer(std::string_view bytes);

}  // namespace vt_photo_core::helper_protocol
