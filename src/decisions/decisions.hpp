// The user's decisions on frames: verdicts, stars and colour labels for one frame or many, the
// counts of the verdicts in force, and undo and redo over the session's history.
//
// Every change is one "set" record of the open folder's session, written only when the new
// decision differs from the one stored under the frame's id; a batch answers how many records it
// wrote, which is how many undo steps take it back. A batch builds its frames' keys first, without
// the session, calling `let_in` now and then so that a key press waiting behind it is answered;
// then it writes all its records as one journal group, so that they lie together in the history
// and `undo_many` of that count takes back exactly the batch. `undo_many` lets key presses in
// between its slices as well and still undoes exactly its steps.
//
//   Result<std::uint64_t> written = decisions::set_verdicts(state, paths, Verdict::reject);   // 3
//   Result<std::vector<UndoEntry>> back = decisions::undo_many(state, 3);   // the most recent first
#pragma once

#include "open_session.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/journal/session.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marlowen::decisions {

using vt_photo_core::Result;
using vt_photo_core::Verdict;
// Lets other commands in between the slices of a long one (`SerialQueue::let_brief_in`).
using LetIn = vt_photo_core::fileops::BatchPause;

// The verdicts in force and whether undo and redo are possible.
struct Counts {
    vt_photo_core::DecisionCounts verdicts;
    bool can_undo = false;
    bool can_redo = false;
};

// One frame's state after an undo step: its stored decision, or the empty state without one.
struct UndoEntry {
    std::filesystem::path path;
    std::optional<Verdict> verdict;  // none also when the stored decision has no verdict
    bool human = false;              // a stored verdict set by the user
    std::uint8_t stars = 0;
    std::optional<std::uint8_t> label;
};

// Nothing; the path's key error when it cannot be built (nothing is written then).
Result<void> set_verdict(OpenSession& state, const std::string& path, Verdict verdict);
// The number of records written; paths whose key cannot be built are passed over silently.
Result<std::uint64_t> set_verdicts(OpenSession& state, const std::vector<std::string>& paths, Verdict verdict,
                                   const LetIn& let_in = {});
// Nothing; the stars are capped at 5, the label taken as given (none clears it), the verdict kept.
Result<void> set_rating(OpenSession& state, const std::string& path, std::uint8_t stars,
                        std::optional<std::uint8_t> label);
// The number of records written; only the stars change.
Result<std::uint64_t> set_ratings(OpenSession& state, const std::vector<std::string>& paths, std::uint8_t stars,
                                  const LetIn& let_in = {});
// The number of records written; only the label changes.
Result<std::uint64_t> set_labels(OpenSession& state, const std::vector<std::string>& paths,
                                 std::optional<std::uint8_t> label, const LetIn& let_in = {});

Result<Counts> counts(OpenSession& state);
// The frame's state after one undo step, or none when nothing was left to undo.
Result<std::optional<UndoEntry>> undo(OpenSession& state);
// Up to n steps, the most recent first; an error stops it and is answered alone.
Result<std::vector<UndoEntry>> undo_many(OpenSession& state, std::uint64_t n, const LetIn& let_in = {});
// Whether a step was redone.
Result<bool> redo(OpenSession& state);

// The keys of the paths whose key builds, in order; `let_in` is called every so often.
std::vector<vt_photo_core::FileKey> keys_of(const std::filesystem::path& root, const std::vector<std::string>& paths,
                                            const LetIn& let_in);

// A pause of a batch that lets go of the session (held by `lock`) while `let_in` lets others in;
// empty when `let_in` is.
LetIn unlocked(std::unique_lock<std::mutex>& lock, const LetIn& let_in);

// The frame at `path` as an undo step left it, its decision then given (none: no decision); a
// frame whose key cannot be built shows the empty state.
UndoEntry undo_entry_state(const std::filesystem::path& root, const std::filesystem::path& path,
                           const std::optional<vt_photo_core::Decision>& stored);

}  // namespace marlowen::decisions
