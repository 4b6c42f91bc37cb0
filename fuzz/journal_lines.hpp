// Journal bytes with their checksums made right, so that mutated JSON reaches the record reader:
// a random change of a line's JSON almost never keeps its CRC-32 matching.
#pragma once

#include "vt_photo_core/journal/journal.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace fuzz {

// The line (without its line feed) with a correct checksum: the text after its last TAB is
// replaced by the CRC-32 of what comes before, or a TAB and the CRC-32 are appended when the
// line has no TAB.
inline std::string with_checksum(std::string_view line) {
    const std::size_t tab = line.rfind('\t');
    const std::string_view json = tab == std::string_view::npos ? line : line.substr(0, tab);
    return fmt::format("{}\t{:08x}", json, vt_photo_core::crc32_of(json));
}

// Every line of a file given a correct checksum, empty lines and a last line without its line
// feed included.
inline std::string with_checksums(std::string_view file) {
    std::string out;
    out.reserve(file.size() + file.size() / 8);
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find('\n', at);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = file.size();
        const std::string_view line = file.substr(at, end - at);
        if (!line.empty()) out += with_checksum(line);
        if (terminated) out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace fuzz
