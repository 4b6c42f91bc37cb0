// Runs a piece of a test in a forked child, for failures that only a process limit can cause
// (a disk that fills up halfway through a write).
//
//   int code = run_with_file_size_limit(4096, [&] { return copy_fails_cleanly() ? 0 : 1; });
//   EXPECT_EQ(code, 0);
#pragma once

#include <cstdint>
#include <functional>

namespace vt_photo_core::testing {

// Forks; the child ignores SIGXFSZ (so an oversized write fails with EFBIG instead of killing
// it), limits the size of every file it writes to `limit_bytes`, runs `body` and exits with its
// answer. Answers the child's exit code, or -1 when it did not exit normally.
int run_with_file_size_limit(std::uint64_t limit_bytes, const std::function<int()>& body);

}  // namespace vt_photo_core::testing
