// Helpers for tests that let a forked child die part-way, or give it a file system of its own.
//
//   int status = run_child_until_exit([&] { do_work_that_ends_with_exit(); });
//   EXPECT_TRUE(WIFEXITED(status));
#pragma once

#include <functional>
#include <string>

namespace vt_photo_core::testing {

// Forks and runs `body` in the child, which ends by itself with _exit (0 when `body` returns) or
// is killed; answers the child's wait status (-1 when the fork failed).
int run_child_until_exit(const std::function<void()>& body);

// Inside a child: gives it a private mount namespace and mounts a fresh tmpfs at `where`
// (created when missing). Answers false when the system does not allow it (no privileges).
bool mount_private_tmpfs(const std::string& where, bool read_only = false);

}  // namespace vt_photo_core::testing
