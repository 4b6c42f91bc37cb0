/*
 * Runs a body in a forked child and hands back its raw wait status, and gives a child a tmpfs that
 * the parent does not see.
 */
#include "forked_child.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vt_photo_core::testing {

int run_child_until_exit(const std::function<void()>& body) {
    // Buffered output would otherwise be copied into the child and might be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool mount_private_tmpfs(const std::string& where, bool read_only) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Without private propagation the new mount could spread back to the parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::error_code ignored;
    std::filesystem::create_directories(where, ignored);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    return ::mount("tmpfs", where.c_str(), "tmpfs", flags, "size=16m") == 0;
}

}  // namespace vt_photo_core::testing
