// Long journalled file actions in slices: a batch of many files is cut into slices as a
// `SliceClock` (journalled.hpp) allows, and each slice is journalled as two groups: the intents
// of its files, written and flushed together before any of them is touched, and their done
// records, written together after. Between slices the batch calls the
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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vt_photo_core::fileops {

// A slice is kept to about `SliceClock::longest` of work as the last slice went: a file that
// costs a flush of its own (the Trash's info file) makes slices of fewer files, so that a key
// press waits about as long behind a slice of the Trash as behind one of moves. The first slice
// of a batch, whose pace is not known yet, is small.
inline constexpr std::size_t first_slice_files = 8;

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
// in `SliceClock::longest`, up to `SliceClock::most_files`.
Result<void> in_slices(std::size_t total, const BatchPause& pause,
                       const std::function<Result<std::size_t>(std::size_t next, const SliceClock& clock)>& slice);

}  // namespace vt_photo_core::fileops
