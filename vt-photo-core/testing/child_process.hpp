// Running a piece of a test in a forked child process, for tests that kill a process part-way or
// need a private mount namespace.
//
//   std::string failures = run_in_child([] { return std::string(ok ? "" : "what went wrong"); });
//   EXPECT_EQ(failures, "");
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vt_photo_core::testing {

// Forks, runs `body` in the child and hands its answer back through a pipe; the child then ends
// with _exit. Answers "child ended abnormally (...)" when the child did not answer.
std::string run_in_child(const std::function<std::string()>& body);

// Forks and runs `body` in the child, which is expected to end by itself with _exit (or to be
// killed); answers the child's wait status.
int run_child_until_exit(const std::function<void()>& body);

// Inside a child: gives it a private mount namespace and mounts a fresh tmpfs at `where`
// (created if missing). Answers false when the system does not allow it (no privileges).
bool mount_private_tmpfs(const std::string& where, bool read_only = false);

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace vt_photo_core::testing
