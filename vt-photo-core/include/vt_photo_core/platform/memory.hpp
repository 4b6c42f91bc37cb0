// The machine's memory as the scan sizes its workers and its decode budget by it.
//
//   const std::uint64_t free_bytes = platform::available_memory().value_or(4ull << 30);
#pragma once

#include <cstdint>
#include <optional>

namespace vt_photo_core::platform {

// MemAvailable of /proc/meminfo in bytes; none when it cannot be read.
std::optional<std::uint64_t> available_memory();

}  // namespace vt_photo_core::platform
