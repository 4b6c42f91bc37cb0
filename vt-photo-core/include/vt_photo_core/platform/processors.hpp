// How many processors this process may run on, as the scan sizes its workers by it, and the
// priority of background threads.
//
//   const unsigned processors = platform::available_processors().value_or(4);
//   platform::yield_to_interactive_work();   // first thing in a scan worker
#pragma once

#include <optional>

namespace vt_photo_core::platform {

// The processors in this process's affinity mask (sched_getaffinity), so a process pinned by
// taskset or a container's cpuset counts only what it may use; none when the mask cannot be read.
std::optional<unsigned> available_processors();

// Lowers the calling thread's scheduling priority (nice +10 above what it has, and the idle
// policy, SCHED_IDLE), so that work in the background gives way to the window when both want a
// processor; processes it starts from now on inherit it. Answers false when the system refused.
bool yield_to_interactive_work();

}  // namespace vt_photo_core::platform
