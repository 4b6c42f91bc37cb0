// Running a piece of a test in a forked child process, so that a crash there (a wrong entry of a
// foreign function table, say) or a change of process-wide state fails one test instead of
// taking the whole suite down with it.
//
//   ChildOutcome outcome = run_in_child([] { return std::string(ok ? "" : "what went wrong"); });
//   EXPECT_TRUE(outcome.passed()) << outcome.describe();
//
// The body answers an empty text when everything held, else what went wrong. It runs in the
// child only and must not use gtest assertions; the child leaves with _exit.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vt_photo_core::testing {

struct ChildOutcome {
    bool exited = false;  // false: killed by a signal (or the fork failed)
    int exit_code = -1;
    int signal = 0;
    std::string report;  // the body's answer

    bool passed() const { return exited && exit_code == 0 && report.empty(); }
    std::string describe() const;
};

ChildOutcome run_in_child(const std::function<std::string()>& body);

// Inside a child: makes it a user without an entry in the password database, in a user namespace
// of its own where the files of the test stay its own (or, as root where there are no user
// namespaces, by taking such a user's id). Answers false when the system allows neither.
bool become_user_without_entry();

// Collects failed expectations of a child's body as text.
class Checks {
public:
    void expect(bool condition, const std::string& what) {
        if (!condition) text_ += what + "\n";
    }
    const std::string& report() const { return text_; }

private:
    std::string text_;
};

// Sets (or, with nullopt, removes) an environment variable and restores it when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace vt_photo_core::testing
