/*
 * Silences the signal before lowering both limits; with the hard limit lowered, an unprivileged
 * process cannot raise it again.
 */
#include "file_size_limit.hpp"

#include <signal.h>
#include <sys/resource.h>

namespace vt_photo_core::testing {

bool limit_file_size(std::uint64_t bytes) {
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return false;
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace vt_photo_core::testing
