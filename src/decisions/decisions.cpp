#include "decisions/decisions.hpp"

#include "open_session.hpp"
#include "product.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/fileops/journalled.hpp"

namespace marlowen::decisions {
namespace {

namespace core = vt_photo_core;
namespace log = vt_photo_core::log;
namespace fs = std::filesystem;

using core::Decision;
using core::FileKey;
using core::Session;

// A change of one frame within the held session answers whether it wrote a record, or the
// journal's error: Result<bool>(Session&, const FileKey&).
template <class Change>
Result<void> set_one(OpenSession& state, const std::string& path, Change change) {
    const fs::path root = VT_TRY(current_folder(state));
    HeldSession held = VT_TRY(hold_session(state));
    const FileKey key = VT_TRY(FileKey::of(root, path));
    VT_TRY(change(held.session(), key));
    return {};
}

template <class Change>
Result<std::uint64_t> set_many(OpenSession& state, const std::vector<std::string>& paths, Change change) {
    const fs::path root = VT_TRY(current_folder(state));
    HeldSession held = VT_TRY(hold_session(state));
    std::uint64_t written = 0;
    for (const std::string& path : paths) {
        Result<FileKey> key = FileKey::of(root, path);
        if (!key) continue;
        if (VT_TRY(change(held.session(), *key))) ++written;
    }
    return written;
}

auto change_verdict(core::Verdict verdict) {
    return [verdict](Session& session, const FileKey& key) { return session.set_verdict(key, verdict); };
}

// Only the stars change: the stored label stays.
auto change_stars(std::uint8_t stars) {
    return [stars](Session& session, const FileKey& key) {
        const std::optional<Decision> stored = session.decision_of(key);
        return session.set_stars_label(key, stars, stored ? stored->label : std::nullopt);
    };
}

// Only the label changes: the stored stars stay.
auto change_label(std::optional<std::uint8_t> label) {
    return [label](Session& session, const FileKey& key) {
        const std::optional<Decision> stored = session.decision_of(key);
        return session.set_stars_label(key, stored ? stored->stars : 0, label);
    };
}

// The answer's entry for one undone step. A photo that could not be moved back out of
// `_Rejected` (renamed or removed there by hand) had its decision undone alone; the log says why.
UndoEntry undone_entry(const Session& session, const fs::path& root, const core::fileops::UndoneStep& step) {
    if (step.not_moved_back) log::warn(log_target, "{}", *step.not_moved_back);
    return undo_entry_state(session, root, step.photo);
}

}  // namespace

Result<void> set_verdict(OpenSession& state, const std::string& path, core::Verdict verdict) {
    return set_one(state, path, change_verdict(verdict));
}

Result<std::uint64_t> set_verdicts(OpenSession& state, const std::vector<std::string>& paths, core::Verdict verdict) {
    return set_many(state, paths, change_verdict(verdict));
}

Result<void> set_rating(OpenSession& state, const std::string& path, std::uint8_t stars,
                        std::optional<std::uint8_t> label) {
    return set_one(state, path, [stars, label](Session& session, const FileKey& key) {
        return session.set_stars_label(key, stars, label);
    });
}

Result<std::uint64_t> set_ratings(OpenSession& state, const std::vector<std::string>& paths, std::uint8_t stars) {
    return set_many(state, paths, change_stars(stars));
}

Result<std::uint64_t> set_labels(OpenSession& state, const std::vector<std::string>& paths,
                                 std::optional<std::uint8_t> label) {
    return set_many(state, paths, change_label(label));
}

Result<Counts> counts(OpenSession& state) {
    HeldSession held = VT_TRY(hold_session(state));
    const Session& session = held.session();
    return Counts{session.counts(), session.can_undo(), session.can_redo()};
}

Result<std::optional<UndoEntry>> undo(OpenSession& state) {
    const fs::path root = VT_TRY(current_folder(state));
    HeldSession held = VT_TRY(hold_session(state));
    const std::optional<core::fileops::UndoneStep> undone = VT_TRY(core::fileops::undo(held.session()));
    if (!undone) return std::optional<UndoEntry>();
    return std::optional<UndoEntry>(undone_entry(held.session(), root, *undone));
}

Result<std::vector<UndoEntry>> undo_many(OpenSession& state, std::uint64_t n) {
    const fs::path root = VT_TRY(current_folder(state));
    HeldSession held = VT_TRY(hold_session(state));
    std::vector<UndoEntry> entries;
    while (entries.size() < n) {
        const std::optional<core::fileops::UndoneStep> undone = VT_TRY(core::fileops::undo(held.session()));
        if (!undone) break;
        entries.push_back(undone_entry(held.session(), root, *undone));
    }
    return entries;
}

Result<bool> redo(OpenSession& state) {
    HeldSession held = VT_TRY(hold_session(state));
    const std::optional<core::DecisionChange> redone = VT_TRY(held.session().redo_decision());
    return redone.has_value();
}

UndoEntry undo_entry_state(const Session& session, const fs::path& root, const fs::path& path) {
    UndoEntry entry{path, std::nullopt, false, 0, std::nullopt};
    Result<FileKey> key = FileKey::of(root, path);
    if (!key) return entry;
    const std::optional<Decision> stored = session.decision_of(*key);
    if (!stored) return entry;
    entry.verdict = stored->verdict;
    entry.human = stored->verdict.has_value() && stored->actor == core::Actor::human;
    entry.stars = stored->stars;
    entry.label = stored->label;
    return entry;
}

}  // namespace marlowen::decisions
