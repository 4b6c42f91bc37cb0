#include "vt_photo_core/fileops/journalled.hpp"

#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/base/text.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <sys/stat.h>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view interrupted_both_text = "прервано, файл существует и на исходном пути, и в цели";
constexpr std::string_view interrupted_untouched_text = "прервано, файл не тронут";
constexpr std::string_view interrupted_lost_text = "прервано, файл не найден ни на исходном пути, ни в цели";

// A path exists for recovery when its own entry is there.
bool entry_exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A text that compares paths component by component: equal for "/a//b/" and "/a/b".
std::string path_key(const fs::path& path) {
    std::string key;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        key += part.native();
        key.push_back('\0');
    }
    return key;
}

// Whether the photo at `path`, recorded by a trash action, has left its place for good.
bool left_for_the_trash(const Outcome& outcome) {
    if (std::holds_alternative<Outcome::Recycled>(outcome.value)) return true;
    if (std::holds_alternative<Outcome::Destroyed>(outcome.value)) return true;
    const std::string* error = outcome.failed_error();
    return error != nullptr && *error == interrupted_in_bin_text;
}

// A move back out of `_Rejected` runs only from `root/_Rejected/...` to a place of the shoot
// outside the result folders; paths read from the journal are not trusted further than that.
std::optional<std::string> refuse_restore(const fs::path& root, const RejectedMove& move) {
    if (!path_below_root(root, move.origin) || is_in_result_folder(root, move.origin)) {
        return fmt::format("место {} не в съёмке {} - не возвращаю", path_text(move.origin), path_text(root));
    }
    // Strictly inside `_Rejected`: the folder itself would take every rejected photo with it.
    const std::optional<fs::path> current = path_below_root(root, move.current);
    if (!current || !current->has_parent_path() || !first_component_is(root, move.current, rejected_folder)) {
        return fmt::format("кадр {} не в {} съёмки {} - не возвращаю", path_text(move.current),
                           rejected_folder, path_text(root));
    }
    return std::nullopt;
}

// One journalled move: intent, move, done.
Result<Outcome> journalled_move(Session& session, std::uint64_t op, IntentKind kind, const fs::path& source,
                                const fs::path& target) {
    VT_TRY(log_intent(session, op, kind, source, target));
    file_op_stage(FileOpStage::after_intent);
    Outcome outcome = move_no_overwrite(source, target);
    file_op_stage(FileOpStage::after_move);
    file_op_stage(FileOpStage::before_done);
    VT_TRY(log_done(session, op, source, outcome));
    return outcome;
}

}  // namespace

std::string_view recovery_code_name(RecoveryCode code) {
    switch (code) {
        case RecoveryCode::not_started: return "NotStarted";
        case RecoveryCode::completed: return "Completed";
        case RecoveryCode::lost: return "Lost";
        case RecoveryCode::probably_in_bin: return "ProbablyInBin";
        case RecoveryCode::both: return "Both";
    }
    return "Lost";
}

Result<void> log_intent(Session& session, std::uint64_t op, IntentKind kind, const fs::path& src,
                        const std::optional<fs::path>& dst) {
    Event::Intent intent{op, kind, path_text(src), std::nullopt};
    if (dst) intent.dst = path_text(*dst);
    return session.append(Event(std::move(intent)));
}

Result<void> log_done(Session& session, std::uint64_t op, const fs::path& src, const Outcome& outcome) {
    return session.append(Event(Event::Done{op, path_text(src), outcome}));
}

Outcome move_no_overwrite(const fs::path& source, const fs::path& target) {
    Result<void> moved = move_no_overwrite_checked(source, target);
    if (!moved) return Outcome::failed(moved.error().message());
    return Outcome::moved(path_text(target));
}

Result<std::vector<FileOpResult>> move_to_rejected(Session& session, const std::vector<fs::path>& paths) {
    const std::uint64_t op = session.take_next_op();
    std::vector<FileOpResult> results;
    results.reserve(paths.size());
    for (const fs::path& path : paths) {
        Result<fs::path> target = rejected_target(session.root(), path);
        if (!target) {
            results.push_back({path, Outcome::failed(target.error().message())});
            continue;
        }
        // The journal keeps paths as UTF-8 text; a name that is not would read back as another
        // path, and the photo could never be moved back nor its reject undone.
        if (!is_valid_utf8(path.native())) {
            results.push_back({path, Outcome::failed(fmt::format(
                                         "путь кадра {} не в UTF-8 - журнал не запомнит его точно, не перемещаю",
                                         path_text(path)))});
            continue;
        }
        Result<Outcome> outcome = journalled_move(session, op, IntentKind::to_rejected, path, *target);
        if (!outcome) return std::move(outcome).error();
        results.push_back({path, std::move(*outcome)});
    }
    return results;
}

Result<std::vector<FileOpResult>> restore_moves(Session& session, const std::vector<RejectedMove>& moves,
                                                ResetVerdict reset) {
    const std::uint64_t op = session.take_next_op();
    std::vector<FileOpResult> results;
    results.reserve(moves.size());
    for (const RejectedMove& move : moves) {
        if (std::optional<std::string> refused = refuse_restore(session.root(), move)) {
            results.push_back({move.current, Outcome::failed(std::move(*refused))});
            continue;
        }
        Result<Outcome> outcome = journalled_move(session, op, IntentKind::restore, move.current, move.origin);
        if (!outcome) return std::move(outcome).error();
        if (reset == ResetVerdict::yes && outcome->moved_dst() != nullptr) {
            if (Result<FileKey> key = FileKey::of(session.root(), move.origin)) {
                std::optional<Decision> decision = session.decision_of(*key);
                if (decision && decision->verdict == Verdict::reject) {
                    Decision cleared = *decision;
                    cleared.verdict.reset();
                    cleared.actor = Actor::human;
                    VT_TRY(session.set_decision(*key, cleared));
                }
            }
        }
        results.push_back({move.current, std::move(*outcome)});
    }
    return results;
}

Result<std::vector<FileOpResult>> restore_rejected(Session& session, const std::vector<RejectedMove>& moves) {
    return restore_moves(session, moves, ResetVerdict::yes);
}

std::vector<RejectedMove> rejected_view(const Session& session) {
    std::map<std::string, RejectedMove> by_origin;     // origin key → move
    std::map<std::string, std::string> origin_of;       // current key → origin key
    auto drop_origin = [&](const std::string& origin) {
        auto found = by_origin.find(origin);
        if (found == by_origin.end()) return;
        origin_of.erase(path_key(found->second.current));
        by_origin.erase(found);
    };

    for (const auto& [op, dones] : session.dones()) {
        auto intents = session.intents().find(op);
        if (intents == session.intents().end()) continue;
        for (const DoneEntry& done : dones) {
            const std::string source_key = path_key(done.src);
            auto intent = std::find_if(intents->second.begin(), intents->second.end(),
                                       [&](const IntentEntry& entry) { return path_key(entry.src) == source_key; });
            if (intent == intents->second.end()) continue;
            if (const std::string* dst = done.outcome.moved_dst()) {
                if (intent->kind == IntentKind::to_rejected) {
                    drop_origin(source_key);
                    by_origin[source_key] = RejectedMove{done.src, *dst};
                    origin_of[path_key(*dst)] = source_key;
                } else if (intent->kind == IntentKind::restore) {
                    drop_origin(path_key(*dst));
                }
            } else if (intent->kind == IntentKind::recycle && left_for_the_trash(done.outcome)) {
                // A photo sent on from `_Rejected` to the trash is no longer there.
                auto origin = origin_of.find(source_key);
                if (origin != origin_of.end()) drop_origin(std::string(origin->second));
            }
        }
    }

    std::vector<RejectedMove> view;
    view.reserve(by_origin.size());
    for (auto& [key, move] : by_origin) view.push_back(std::move(move));
    return view;
}

Result<std::optional<fs::path>> undo(Session& session) {
    if (session.cursor() == 0) return std::optional<fs::path>();
    const DecisionChange& change = session.history()[session.cursor() - 1];
    const fs::path relative = change.key.rel;
    if (!is_plain_relative(relative)) {
        return make_error("кадр {} лежит вне съёмки {}", change.key.rel, path_text(session.root()));
    }
    const fs::path photo = session.root() / relative;

    const std::vector<RejectedMove> view = rejected_view(session);
    auto moved = std::find_if(view.begin(), view.end(),
                              [&](const RejectedMove& move) { return same_path(move.origin, photo); });
    if (moved != view.end()) {
        Result<std::vector<FileOpResult>> back =
            restore_moves(session, {RejectedMove{photo, moved->current}}, ResetVerdict::no);
        if (!back) return std::move(back).error();
        if (const std::string* error = back->front().outcome.failed_error()) {
            return make_error("кадр не удалось вернуть на место, решение не отменено: {}", *error);
        }
    }
    Result<std::optional<DecisionChange>> undone = session.undo_decision();
    if (!undone) return std::move(undone).error();
    return std::optional<fs::path>(photo);
}

bool intent_is_open(const Session& session, std::uint64_t op, const IntentEntry& intent) {
    auto dones = session.dones().find(op);
    if (dones == session.dones().end()) return true;
    const std::string source_key = path_key(intent.src);
    return std::none_of(dones->second.begin(), dones->second.end(),
                        [&](const DoneEntry& done) { return path_key(done.src) == source_key; });
}

std::vector<OpenIntent> open_intents(const Session& session) {
    std::vector<OpenIntent> open;
    for (const auto& [op, intents] : session.intents()) {
        for (const IntentEntry& intent : intents) {
            if (!intent_is_open(session, op, intent)) continue;
            OpenIntent entry{intent.src, std::nullopt, op, intent.kind};
            if (intent.dst) entry.dst = fs::path(*intent.dst);
            open.push_back(std::move(entry));
        }
    }
    std::stable_sort(open.begin(), open.end(), [](const OpenIntent& a, const OpenIntent& b) {
        if (a.op != b.op) return a.op < b.op;
        return a.src.compare(b.src) < 0;
    });
    return open;
}

Result<std::vector<RecoveryNote>> recover_interrupted(Session& session) {
    std::vector<RecoveryNote> notes;
    for (OpenIntent& intent : open_intents(session)) {
        const bool source_exists = entry_exists(intent.src);
        const bool target_exists = intent.dst && entry_exists(*intent.dst);
        RecoveryCode code;
        Outcome outcome;
        if (source_exists && target_exists) {
            code = RecoveryCode::both;
            outcome = Outcome::failed(std::string(interrupted_both_text));
        } else if (target_exists) {
            code = RecoveryCode::completed;
            outcome = Outcome::moved(path_text(*intent.dst));
        } else if (source_exists) {
            code = RecoveryCode::not_started;
            outcome = Outcome::failed(std::string(interrupted_untouched_text));
        } else if (intent.kind == IntentKind::recycle) {
            code = RecoveryCode::probably_in_bin;
            outcome = Outcome::failed(std::string(interrupted_in_bin_text));
        } else {
            code = RecoveryCode::lost;
            outcome = Outcome::failed(std::string(interrupted_lost_text));
        }
        VT_TRY(log_done(session, intent.op, intent.src, outcome));
        notes.push_back({std::move(intent), code});
    }
    return notes;
}

}  // namespace vt_photo_core::fileops
