// A thread with a stack of a chosen size, for work that needs more than a new thread is given by
// default (the system's default stack can be smaller than the work expects), and the name a
// thread shows in the system's tools.
//
//   Result<void> ran = platform::run_with_stack(8 * 1024 * 1024, [&] { options = build(); });
//   if (!ran) stop(ran.error().message());   // no thread: `work` did not run
//   platform::name_this_thread("blocking");   // what `top -H`, a debugger or a profiler shows
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

namespace vt_photo_core::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes` and waits for it to end. Fails,
// without running `work`, when the system cannot create such a thread. `work` must not throw.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// The most of a name the system keeps for a thread, in bytes.
inline constexpr std::size_t thread_name_bytes = 15;
// Names the calling thread, as far as the system keeps it: the first `thread_name_bytes` bytes of
// `name`. A name the system refuses leaves the old one; nothing depends on it.
void name_this_thread(std::string_view name);

}  // namespace vt_photo_core::platform
