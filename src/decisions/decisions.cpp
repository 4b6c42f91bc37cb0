#include "decisions/decisions.hpp"

#include "open_session.hpp"
#include "product.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/fileops/journalled.hpp"

#include <mutex>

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

// A batch: the keys are built first, without the session (a folder opened meanwhile does not
// change which session the batch writes to), then every record goes as one journal group.
Result<std::uint64_t> set_many(OpenSession& state, const std::vector<std::string>& paths,
                               const Session::DecisionRule& rule, const LetIn& let_in) {
    const fs::path root = VT_TRY(current_folder(state));
    const std::shared_ptr<SharedSession> shared = VT_TRY(current_session(state));
    const std::vector<FileKey> keys = keys_of(root, paths, let_in);
    std::lock_guard lock(shared->mutex);
    return shared->session.set_group(keys, rule);
}

auto change_verdict(core::Verdict verdict) {
    return [verdict](Session& session, const FileKey& key) { return session.set_verdict(key, verdict); };
}

// The answer's entry for one undone step. A photo that could not be moved back out of
// `_Rejected` (renamed or removed there by hand) had its decision undone alone; the log says why.
UndoEntry undone_entry(const fs::path& root, const core::fileops::UndoneStep& step) {
    if (step.not_moved_back) log::warn(log_target, "{}", *step.not_moved_back);
    return undo_entry_state(root, step.photo, step.decision_after);
}

}  // namespace

Result<void> set_verdict(OpenSession& state, const std::string& path, core::Verdict verdict) {
    return set_one(state, path, change_verdict(verdict));
}

Result<std::uint64_t> set_verdicts(OpenSession& state, const std::vector<std::string>& paths, core::Verdict verdict,
                                   const LetIn& let_in) {
    return set_many(
        state, paths,
        [verdict](const std::optional<Decision>& in_force) { return Session::with_verdict(in_force, verdict); },
        let_in);
}

Result<void> set_rating(OpenSession& state, const std::string& path, std::uint8_t stars,
                        std::optional<std::uint8_t> label) {
    return set_one(state, path, [stars, label](Session& session, const FileKey& key) {
        return session.set_stars_label(key, stars, label);
    });
}

// Only the stars change: the stored label stays.
Result<std::uint64_t> set_ratings(OpenSession& state, const std::vector<std::string>& paths, std::uint8_t stars,
                                  const LetIn& let_in) {
    return set_many(
        state, paths,
        [stars](const std::optional<Decision>& in_force) {
            return Session::with_stars_label(in_force, stars, in_force ? in_force->label : std::nullopt);
        },
        let_in);
}

// Only the label changes: the stored stars stay.
Result<std::uint64_t> set_labels(OpenSession& state, const std::vector<std::string>& paths,
                                 std::optional<std::uint8_t> label, const LetIn& let_in) {
    return set_many(
        state, paths,
        [label](const std::optional<Decision>& in_force) {
            return Session::with_stars_label(in_force, in_force ? in_force->stars : 0, label);
        },
        let_in);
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
    return std::optional<UndoEntry>(undone_entry(root, *undone));
}

Result<std::vector<UndoEntry>> undo_many(OpenSession& state, std::uint64_t n, const LetIn& let_in) {
    const fs::path root = VT_TRY(current_folder(state));
    const std::shared_ptr<SharedSession> shared = VT_TRY(current_session(state));
    std::unique_lock lock(shared->mutex);
    const std::vector<core::fileops::UndoneStep> undone =
        VT_TRY(core::fileops::undo_many(shared->session, n, unlocked(lock, let_in)));
    // Each entry shows its frame as its step left it; reading the files needs no session.
    lock.unlock();
    std::vector<UndoEntry> entries;
    entries.reserve(undone.size());
    core::fileops::PauseBetween between(let_in);
    for (const core::fileops::UndoneStep& step : undone) {
        entries.push_back(undone_entry(root, step));
        between.after_one(entries.size() < undone.size());
    }
    return entries;
}

LetIn unlocked(std::unique_lock<std::mutex>& lock, const LetIn& let_in) {
    if (!let_in) return {};
    return [&lock, &let_in] {
        lock.unlock();
        let_in();
        lock.lock();
    };
}

std::vector<FileKey> keys_of(const fs::path& root, const std::vector<std::string>& paths, const LetIn& let_in) {
    std::vector<FileKey> keys;
    keys.reserve(paths.size());
    core::fileops::PauseBetween between(let_in);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (Result<FileKey> key = FileKey::of(root, paths[i])) keys.push_back(std::move(*key));
        between.after_one(i + 1 < paths.size());
    }
    return keys;
}

Result<bool> redo(OpenSession& state) {
    HeldSession held = VT_TRY(hold_session(state));
    const std::optional<core::DecisionChange> redone = VT_TRY(held.session().redo_decision());
    return redone.has_value();
}

UndoEntry undo_entry_state(const fs::path& root, const fs::path& path, const std::optional<Decision>& stored) {
    UndoEntry entry{path, std::nullopt, false, 0, std::nullopt};
    if (!stored || !FileKey::of(root, path)) return entry;
    entry.verdict = stored->verdict;
    entry.human = stored->verdict.has_value() && stored->actor == core::Actor::human;
    entry.stars = stored->stars;
    entry.label = stored->label;
    return entry;
}

}  // namespace marlowen::decisions
