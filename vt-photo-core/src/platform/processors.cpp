#include "vt_photo_core/platform/processors.hpp"

#include <sched.h>

namespace vt_photo_core::platform {

std::optional<unsigned> available_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return std::nullopt;
    const int count = CPU_COUNT(&mask);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

}  // namespace vt_photo_core::platform
