// A thread with a stack of a chosen size, for work that needs more than a new thread is given by
// default (the system's default stack can be smaller than the work expects).
//
//   Result<void> ran = platform::run_with_stack(8 * 1024 * 1024, [&] { options = build(); });
//   if (!ran) stop(ran.error().message());   // no thread: `work` did not run
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <cstddef>
#include <functional>

namespace vt_photo_core::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes` and waits for it to end. Fails,
// without running `work`, when the system cannot create such a thread. `work` must not throw.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vt_photo_core::platform
