/*
 * Runs test code in a forked child and changes the user or environment for it. run_in_child
 * carries the body's report back through a pipe: an empty report exits with 0, another with 1, and
 * the wait status fills the outcome. become_user_without_entry changes the whole process with no
 * way back, which suits such a child.
 */
#include "child_process.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vt_photo_core::testing {

std::string ChildOutcome::describe() const {
    if (!exited) return fmt::format("the child was killed by signal {}\n{}", signal, report);
    return fmt::format("the child exited with {}\n{}", exit_code, report);
}

ChildOutcome run_in_child(const std::function<std::string()>& body) {
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.report = "pipe failed";
        return outcome;
    }
    // fork copies unflushed stdio buffers; emptied first, they cannot be printed again by a flush
    // in the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.report = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string report = body();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = write(fds[1], report.data() + written, report.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(report.empty() ? 0 : 1);
    }
    // With this end left open, read would never see the end of the report. Reading also comes
    // before waitpid: a report larger than the pipe holds would block the child while the parent
    // waited for it.
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            outcome.report.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

namespace {

bool write_text(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace

bool become_user_without_entry() {
    uid_t unknown = 0;
    for (uid_t candidate = 61'000; candidate < 62'000 && unknown == 0; ++candidate) {
        if (getpwuid(candidate) == nullptr) unknown = candidate;
    }
    if (unknown == 0) return false;
    // A user namespace of its own first, where the files of the test stay its own.
    const uid_t outer_user = geteuid();
    // Both ids are read before unshare, since in the new namespace they are unmapped until the
    // maps are written.
    const gid_t outer_group = getegid();
    if (unshare(CLONE_NEWUSER) == 0) {
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
        // With 61000 found and outer user 1000, the line "61000 1000 1" shows that one user as
        // 61000.
        return write_text("/proc/self/setgroups", "deny") &&
               write_text("/proc/self/uid_map", fmt::format("{} {} 1\n", unknown, outer_user)) &&
               write_text("/proc/self/gid_map", fmt::format("{} {} 1\n", unknown, outer_group)) && getuid() == unknown;
    }
    // The group goes first, because setgid would be refused once setuid has given up root.
    return outer_user == 0 && setgid(unknown) == 0 && setuid(unknown) == 0;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied before setenv can invalidate the pointer. A variable that was unset leaves previous_
    // empty, so the destructor removes it instead of setting it to empty text.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace vt_photo_core::testing
