#include "vt_photo_core/platform/memory.hpp"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace vt_photo_core::platform {

std::optional<std::uint64_t> available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        constexpr std::string_view key = "MemAvailable:";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::size_t start = key.size();
        while (start < line.size() && line[start] == ' ') ++start;
        std::uint64_t kibibytes = 0;
        const char* end = line.data() + line.size();
        const auto [next, error] = std::from_chars(line.data() + start, end, kibibytes);
        if (error != std::errc() || next == line.data() + start) return std::nullopt;
        if (kibibytes > UINT64_MAX / 1024) return std::nullopt;
        return kibibytes * 1024;  // the kernel writes "kB", meaning KiB
    }
    return std::nullopt;
}

}  // namespace vt_photo_core::platform
