// How many processors this process may run on, as the scan sizes its workers by it.
//
//   const unsigned processors = platform::available_processors().value_or(4);
#pragma once

#include <optional>

namespace vt_photo_core::platform {

// The processors in this process's affinity mask (sched_getaffinity), so a process pinned by
// taskset or a container's cpuset counts only what it may use; none when the mask cannot be read.
std::optional<unsigned> available_processors();

}  // namespace vt_photo_core::platform
