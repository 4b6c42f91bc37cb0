// The user's decisions on frames: verdicts, stars and colour labels for one frame or many, the
// counts of the verdicts in force, and undo and redo over the session's history.
//
// Every change is one "set" record of the open folder's session, written only when the new
// decision differs from the one stored under the frame's id; a batch answers how many records it
// wrote, which is how many undo steps take it back. Each command holds the session from its first
// session call to its answer.
//
//   Result<Json> written = decisions::set_verdicts(state, paths, Verdict::reject);   // 3
//   Result<Json> back = decisions::undo_many(state, 3);   // [{path, verdict, human, stars, label}, ...]
#pragma once

#include "args.hpp"
#include "app.hpp"

#include "vt_photo_core/journal/session.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marlowen::decisions {

// null; the path's key error when it cannot be built (nothing is written then).
Result<Json> set_verdict(AppState& state, const std::string& path, Verdict verdict);
// The number of records written; paths whose key cannot be built are passed over silently.
Result<Json> set_verdicts(AppState& state, const std::vector<std::string>& paths, Verdict verdict);
// null; the stars are capped at 5, the label taken as given (none clears it), the verdict kept.
Result<Json> set_rating(AppState& state, const std::string& path, std::uint8_t stars,
                        std::optional<std::uint8_t> label);
// The number of records written; only the stars change.
Result<Json> set_ratings(AppState& state, const std::vector<std::string>& paths, std::uint8_t stars);
// The number of records written; only the label changes.
Result<Json> set_labels(AppState& state, const std::vector<std::string>& paths, std::optional<std::uint8_t> label);

// {"keep", "maybe", "reject", "canUndo", "canRedo"}.
Result<Json> counts(AppState& state);
// The frame's state after one undo step, or null when nothing was left to undo.
Result<Json> undo(AppState& state);
// Up to n steps, the most recent first; an error stops it and is answered alone.
Result<Json> undo_many(AppState& state, std::uint64_t n);
// Whether a step was redone.
Result<Json> redo(AppState& state);

// {"path", "verdict", "human", "stars", "label"} of the frame at `path` as the session now stores
// it; a frame whose key cannot be built, or without a stored decision, shows the empty state.
Json undo_entry_state(const vt_photo_core::Session& session, const std::filesystem::path& root,
                      const std::filesystem::path& path);

}  // namespace marlowen::decisions
