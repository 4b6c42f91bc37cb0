#include "vt_photo_core/platform/processors.hpp"

#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vt_photo_core::platform {

std::optional<unsigned> available_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return std::nullopt;
    const int count = CPU_COUNT(&mask);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

bool yield_to_interactive_work() {
    // On Linux a nice value and a scheduling policy belong to a thread, named by its thread id.
    const pid_t thread = ::gettid();
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (now == -1 && errno != 0) return false;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), now + 10 > 19 ? 19 : now + 10) != 0) return false;
    // Below every thread of normal policy of the same process group: a woken thread of the window
    // takes the processor from it at once, not at the end of its time slice. (Policy and nice value
    // go to the processes it starts, the decoder helpers.)
    const sched_param no_priority{};
    return ::sched_setscheduler(thread, SCHED_IDLE, &no_priority) == 0;
}

}  // namespace vt_photo_core::platform
