#include "vt_photo_core/base/error.hpp"

#include <cstring>

namespace vt_photo_core {

std::string errno_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (код {:#x})", text, error_number);
}

}  // namespace vt_photo_core
