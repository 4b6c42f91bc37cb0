// A disk that fills up halfway through a write, for a test's forked child (see child_process.hpp).
//
//   const ChildOutcome outcome = run_in_child([&]() -> std::string {
//       if (!limit_file_size(4096)) return "no file size limit";
//       ... write more than 4096 bytes, check that it failed cleanly ...
//   });
#pragma once

#include <cstdint>

namespace vt_photo_core::testing {

// Limits the size of every file this process writes to `bytes` and ignores SIGXFSZ, so that a
// write past the limit fails with EFBIG instead of killing the process. Only for a forked child:
// it cannot be undone. Answers false when the limit could not be set.
bool limit_file_size(std::uint64_t bytes);

}  // namespace vt_photo_core::testing
