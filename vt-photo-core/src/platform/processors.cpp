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
    // On Linux a nice value belongs to a thread, named by its thread id.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0) return false;
    return ::setpriority(PRIO_PROCESS, thread, now + 10 > 19 ? 19 : now + 10) == 0;
}

}  // namespace vt_photo_core::platform
