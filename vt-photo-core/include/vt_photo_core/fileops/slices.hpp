// Long journalled file actions in slices: a batch of many files is cut into slices of at most
// `slice_files` files, or of what `slice_time` of preparing allowed, and each slice is journalled
// as two groups: the intents of its files, written and flushed together before any of them is
// touched, and their done records, written together after. Between slices the batch calls the
// caller's `BatchPause` (journalled.hpp), where the caller may let go of the session.
//
//   VT_TRY(in_slices(paths.size(), pause, [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
//       std::vector<SliceIntent> intents;
//       for (; next < paths.size() && !clock.full(intents.size()); ++next) intents.push_back({paths[next], {}});
//       VT_TRY(journalled_slice(session, op, IntentKind::recycle, intents, [&] { return act_on(intents); }));
//       return next;
//   }));
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vt_photo_core::fileops {

// At most this many files in a slice (each may hold folders open while it waits), and no more
// once preparing them has taken this long. A slice is also kept to about `slice_time` of work as
// the last slice went: a file that costs a flush of its own (the Trash's info file) makes slices
// of fewer files, so that a key press waits about as long behind a slice of the Trash as behind
// one of moves.
inline constexpr std::size_t slice_files = 64;
inline constexpr std::chrono::milliseconds slice_time{100};
// The first slice of a batch, whose pace is not known yet.
inline constexpr std::size_t first_slice_files = 8;

// Started with its slice: tells when the slice is full.
class SliceClock {
public:
    SliceClock() = default;
    // At most `most` files (1 to `slice_files`).
    explicit SliceClock(std::size_t most) : most_(std::clamp<std::size_t>(most, 1, slice_files)) {}

    bool full(std::size_t files) const {
        return files >= most_ || (files > 0 && std::chrono::steady_clock::now() - start_ >= slice_time);
    }
    std::size_t most() const { return most_; }

private:
    std::size_t most_ = slice_files;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What one file's intent names: its source and, for a move, its target.
struct SliceIntent {
    std::filesystem::path src;
    std::optional<std::filesystem::path> dst;
};

// One slice: the intents as one journal group, then `act`, which touches the files and answers one
// outcome per intent in order, then the done records as one group. A journal error before `act`
// has touched nothing; one after it leaves the intents open for recovery.
Result<std::vector<Outcome>> journalled_slice(Session& session, std::uint64_t op, IntentKind kind,
                                              const std::vector<SliceIntent>& intents,
                                              const std::function<std::vector<Outcome>()>& act);

// Runs a batch of `total` items slice by slice: `slice` is given where the slice starts and its
// clock, takes items while the clock allows, does them and answers where the next slice starts
// (`total` or more ends the batch early). `pause` runs between two slices, never after the last.
// The first clock allows `first_slice_files`, each later one as many items as the last slice did
// in `slice_time`, up to `slice_files`.
Result<void> in_slices(std::size_t total, const BatchPause& pause,
                       const std::function<Result<std::size_t>(std::size_t next, const SliceClock& clock)>& slice);

}  // namespace vt_photo_core::fileops
