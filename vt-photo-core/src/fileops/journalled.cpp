#include "vt_photo_core/fileops/journalled.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/slices.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/fileops/trash.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "vt_photo_core/platform/sys.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;
using shoot::find_shoot_photo;
using shoot::is_plain_relative;
using shoot::open_shoot_entry;
using shoot::path_below_root;
using shoot::same_path;
using shoot::ShootEntry;
using shoot::ShootPhoto;

namespace {

constexpr std::string_view interrupted_both_text = "прервано, файл существует и на исходном пути, и в цели";
constexpr std::string_view interrupted_untouched_text = "прервано, файл не тронут";
constexpr std::string_view interrupted_lost_text = "прервано, файл не найден ни на исходном пути, ни в цели";

// A path exists for recovery when its own entry is there.
bool entry_exists(const fs::path& path) {
    const Result<std::optional<platform::EntryStat>> entry = platform::stat_entry_at(path);
    return entry && entry->has_value();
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
    return error != nullptr && *error == interrupted_in_trash_text;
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
        return fmt::format("кадр {} не в {} съёмки {} - не возвращаю", path_text(move.current), rejected_folder,
                           path_text(root));
    }
    return std::nullopt;
}

// Both ends of a move inside the shoot, opened from the shoot's descriptor without following links;
// the target's missing folders are made.
struct ShootMove {
    ShootEntry source;
    ShootEntry target;
};

Result<ShootMove> open_shoot_move(const platform::Dir& root, const fs::path& root_path, const fs::path& source,
                                  const fs::path& target) {
    Result<ShootPhoto> from = find_shoot_photo(root, root_path, source);
    if (!from) {
        // A photo already moved there by an earlier call is named by its taken place.
        Result<ShootEntry> there = open_shoot_entry(root, root_path, target, platform::Creation::never);
        if (there) {
            Result<std::optional<platform::EntryStat>> taken = there->folder.stat_entry(there->name);
            if (taken && *taken) {
                return make_error("цель уже существует: {} - не перезаписываем", path_text(target));
            }
        }
        return std::move(from).error();
    }
    ShootEntry to = VT_TRY(open_shoot_entry(root, root_path, target, platform::Creation::allowed));
    return ShootMove{std::move(from->entry), std::move(to)};
}

// One slice of journalled moves (`journalled_slice`). With `stop_at_failure` the moves after a
// failed one are not tried (their done records say the file was not touched).
Result<std::vector<Outcome>> run_slice(Session& session, std::uint64_t op, IntentKind kind,
                                       const std::vector<ShootMove>& moves, bool stop_at_failure) {
    std::vector<SliceIntent> intents;
    intents.reserve(moves.size());
    for (const ShootMove& move : moves) intents.push_back({move.source.path, move.target.path});
    return journalled_slice(session, op, kind, intents, [&] {
        std::vector<Outcome> outcomes;
        outcomes.reserve(moves.size());
        bool stopped = false;
        for (const ShootMove& move : moves) {
            if (stopped) {
                outcomes.push_back(Outcome::failed(std::string(interrupted_untouched_text)));
                continue;
            }
            file_op_stage(FileOpStage::after_intent);
            Result<void> moved = move_entry(move.source, move.target);
            outcomes.push_back(moved ? Outcome::moved(path_text(move.target.path))
                                     : Outcome::failed(moved.error().message()));
            stopped = !moved && stop_at_failure;
            file_op_stage(FileOpStage::after_move);
            file_op_stage(FileOpStage::before_done);
        }
        return outcomes;
    });
}

// The key each photo was last decided under, by its path: the newest history entry for it. A
// batch in slices reads the history once and, before each later slice, only what the pauses and
// its own slices added (`catch_up`). Entries a new decision took off the top of the history
// meanwhile (undone ones) may stay known: each named the file then at that place, and a photo
// waiting in `_Rejected` has had no file at its old place since, or it is refused anyway.
class RecordedKeys {
public:
    explicit RecordedKeys(const Session& session) { catch_up(session); }
    void catch_up(const Session& session) {
        const std::vector<DecisionChange>& history = session.history();
        if (history.size() < read_) read_ = 0;
        for (; read_ < history.size(); ++read_) {
            const FileKey& key = history[read_].key;
            const fs::path relative = key.rel;
            if (is_plain_relative(relative)) by_path_.insert_or_assign(path_key(session.root() / relative), key);
        }
    }
    const FileKey* of(const fs::path& origin) const {
        const auto found = by_path_.find(path_key(origin));
        return found == by_path_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<std::string, FileKey> by_path_;
    std::size_t read_ = 0;  // history entries read
};

// Why a photo cannot go back out of `_Rejected` before anything is touched.
enum class BackRefusal {
    gone,      // nothing (or no file) lies at its place in `_Rejected`
    stranger,  // a different file lies there
    blocked,   // its old place is taken, or a folder on the way cannot be used
};

struct BackCheck {
    BackRefusal refusal;
    std::string text;
};

// Checks a move back before it is journalled: the file in `_Rejected` must be a plain file and the
// one the journal recorded (same size, and the same modification time or the same first 64 KiB),
// and its old place must be free. A photo with no recorded key is taken as it is.
std::optional<BackCheck> check_move_back(const Session& session, const RecordedKeys& recorded, const ShootMove& move) {
    Result<std::optional<platform::EntryStat>> there = move.source.folder.stat_entry(move.source.name);
    if (!there) return BackCheck{BackRefusal::blocked, there.error().message()};
    if (!*there || (*there)->is_folder) {
        return BackCheck{BackRefusal::gone, fmt::format("файла {} нет на месте в {} - вернуть нечего",
                                                        path_text(move.source.path), rejected_folder)};
    }
    const FileKey* key = recorded.of(move.target.path);
    bool same = (*there)->is_regular;
    if (same && key != nullptr) {
        same = (*there)->size == key->size;
        if (same && (*there)->mtime_ms() != key->mtime_ms) {
            Result<FileKey> now = FileKey::of(session.root(), move.source.path);
            same = now && now->tag == key->tag && now->size == key->size;
        }
    }
    if (!same) {
        return BackCheck{BackRefusal::stranger,
                         fmt::format("в {} лежит другой файл, не тот, что был туда перемещён - не возвращаю",
                                     path_text(move.source.path))};
    }
    Result<std::optional<platform::EntryStat>> place = move.target.folder.stat_entry(move.target.name);
    if (!place) return BackCheck{BackRefusal::blocked, place.error().message()};
    if (*place) {
        return BackCheck{BackRefusal::blocked,
                         fmt::format("цель уже существует: {} - не перезаписываем", path_text(move.target.path))};
    }
    return std::nullopt;
}

// One move back out of `_Rejected`, checked before anything is journalled: refused (nothing is
// written for it), or ready to move.
struct MoveBack {
    std::optional<BackCheck> refused;
    std::optional<ShootMove> move;
};

MoveBack prepare_move_back(const Session& session, const Result<platform::Dir>& root, const RecordedKeys& recorded,
                           const RejectedMove& move) {
    if (std::optional<std::string> refused = refuse_restore(session.root(), move)) {
        return MoveBack{BackCheck{BackRefusal::blocked, *refused}, std::nullopt};
    }
    if (!root) return MoveBack{BackCheck{BackRefusal::blocked, root.error().message()}, std::nullopt};
    Result<ShootEntry> from = open_shoot_entry(*root, session.root(), move.current, platform::Creation::never);
    if (!from) {
        // The folders in `_Rejected` that held it are gone (or are not real folders any more).
        return MoveBack{BackCheck{BackRefusal::gone, from.error().message()}, std::nullopt};
    }
    Result<ShootEntry> to = open_shoot_entry(*root, session.root(), move.origin, platform::Creation::allowed);
    if (!to) return MoveBack{BackCheck{BackRefusal::blocked, to.error().message()}, std::nullopt};
    ShootMove shoot_move{std::move(*from), std::move(*to)};
    if (std::optional<BackCheck> check = check_move_back(session, recorded, shoot_move)) {
        return MoveBack{std::move(check), std::nullopt};
    }
    return MoveBack{std::nullopt, std::move(shoot_move)};
}

Error not_put_back(std::string_view why) {
    return make_error("кадр не удалось вернуть на место, решение не отменено: {}", why);
}

// The first `top` entries of the history by photo id, each id's entries in order.
class HistoryById {
public:
    HistoryById(const Session& session, std::uint64_t top) {
        ids_.reserve(top);
        for (std::uint64_t i = 0; i < top; ++i) {
            ids_.push_back(session.history()[i].key.id());
            by_id_[ids_.back()].push_back(i);
        }
    }
    const std::string& id(std::uint64_t entry) const { return ids_[entry]; }
    // The decision in force for `id` once the history holds only its first `count` entries.
    std::optional<Decision> in_force_below(const Session& session, std::uint64_t count, const std::string& id) const {
        const auto found = by_id_.find(id);
        if (found == by_id_.end()) return std::nullopt;
        const auto after = std::lower_bound(found->second.begin(), found->second.end(), count);
        if (after == found->second.begin()) return std::nullopt;
        return session.history()[*(after - 1)].to;
    }

private:
    std::vector<std::string> ids_;
    std::unordered_map<std::string, std::vector<std::uint64_t>> by_id_;
};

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

Result<std::vector<FileOpResult>> move_to_rejected(Session& session, const std::vector<fs::path>& paths,
                                                   const BatchPause& pause) {
    const std::uint64_t op = session.take_next_op();
    std::vector<FileOpResult> results;
    results.reserve(paths.size());
    const Result<platform::Dir> root = platform::Dir::open(session.root());
    VT_TRY(in_slices(paths.size(), pause, [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
        std::vector<ShootMove> moves;
        std::vector<std::size_t> result_of;
        std::unordered_set<std::string> targets;
        for (; next < paths.size() && !clock.full(moves.size()); ++next) {
            const fs::path& path = paths[next];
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
            // The same photo asked for again is handled after this slice has moved it, as it
            // would be one file at a time.
            if (!targets.insert(path_key(*target)).second) break;
            // Both ends are opened before anything is journalled: a photo that is missing, is not a
            // regular file or is reached through a link, and a link at `_Rejected` (or any folder
            // on the way), are refused here and nothing is written.
            if (!root) {
                results.push_back({path, Outcome::failed(root.error().message())});
                continue;
            }
            Result<ShootMove> move = open_shoot_move(*root, session.root(), path, *target);
            if (!move) {
                results.push_back({path, Outcome::failed(move.error().message())});
                continue;
            }
            result_of.push_back(results.size());
            results.push_back({path, Outcome{}});
            moves.push_back(std::move(*move));
        }
        std::vector<Outcome> outcomes = VT_TRY(run_slice(session, op, IntentKind::to_rejected, moves, false));
        for (std::size_t i = 0; i < outcomes.size(); ++i) results[result_of[i]].outcome = std::move(outcomes[i]);
        return next;
    }));
    return results;
}

Result<std::vector<FileOpResult>> restore_moves(Session& session, const std::vector<RejectedMove>& moves,
                                                ResetVerdict reset, const BatchPause& pause) {
    const std::uint64_t op = session.take_next_op();
    std::vector<FileOpResult> results;
    results.reserve(moves.size());
    const Result<platform::Dir> root = platform::Dir::open(session.root());
    RecordedKeys recorded(session);
    VT_TRY(in_slices(moves.size(), pause, [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
        recorded.catch_up(session);
        std::vector<ShootMove> ready;
        std::vector<std::size_t> result_of;
        std::unordered_set<std::string> places;
        for (; next < moves.size() && !clock.full(ready.size()); ++next) {
            const RejectedMove& move = moves[next];
            // A place that this slice already moves from or to waits for the next slice.
            if (places.contains(path_key(move.current)) || places.contains(path_key(move.origin))) break;
            places.insert(path_key(move.current));
            places.insert(path_key(move.origin));
            MoveBack back = prepare_move_back(session, root, recorded, move);
            if (back.refused) {
                results.push_back({move.current, Outcome::failed(back.refused->text)});
                continue;
            }
            result_of.push_back(results.size());
            results.push_back({move.current, Outcome{}});
            ready.push_back(std::move(*back.move));
        }
        std::vector<Outcome> outcomes = VT_TRY(run_slice(session, op, IntentKind::restore, ready, false));
        std::vector<FileKey> back_home;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (reset == ResetVerdict::yes && outcomes[i].moved_dst() != nullptr) {
                if (Result<FileKey> key = FileKey::of(session.root(), ready[i].target.path)) {
                    back_home.push_back(std::move(*key));
                }
            }
            results[result_of[i]].outcome = std::move(outcomes[i]);
        }
        // A photo back home loses its reject verdict, its stars and label kept.
        VT_TRY(session.set_group(back_home, [](const std::optional<Decision>& in_force) -> std::optional<Decision> {
            if (!in_force || in_force->verdict != Verdict::reject) return std::nullopt;
            Decision cleared = *in_force;
            cleared.verdict.reset();
            cleared.actor = Actor::human;
            return cleared;
        }));
        return next;
    }));
    return results;
}

Result<std::vector<FileOpResult>> restore_rejected(Session& session, const std::vector<RejectedMove>& moves,
                                                   const BatchPause& pause) {
    return restore_moves(session, moves, ResetVerdict::yes, pause);
}

std::vector<RejectedMove> rejected_view(const Session& session) {
    std::map<std::string, RejectedMove> by_origin;  // origin key → move
    std::map<std::string, std::string> origin_of;   // current key → origin key
    auto drop_origin = [&](const std::string& origin) {
        auto found = by_origin.find(origin);
        if (found == by_origin.end()) return;
        origin_of.erase(path_key(found->second.current));
        by_origin.erase(found);
    };

    for (const auto& [op, dones] : session.dones()) {
        auto intents = session.intents().find(op);
        if (intents == session.intents().end()) continue;
        // The first intent of the operation for each source.
        std::unordered_map<std::string, const IntentEntry*> first_intent;
        for (const IntentEntry& entry : intents->second) first_intent.try_emplace(path_key(entry.src), &entry);
        for (const DoneEntry& done : dones) {
            const std::string source_key = path_key(done.src);
            const auto found = first_intent.find(source_key);
            if (found == first_intent.end()) continue;
            const IntentEntry* intent = found->second;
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

Result<std::optional<UndoneStep>> undo(Session& session) {
    std::vector<UndoneStep> steps = VT_TRY(undo_many(session, 1));
    if (steps.empty()) return std::optional<UndoneStep>();
    return std::optional<UndoneStep>(std::move(steps.front()));
}

Result<std::vector<UndoneStep>> undo_many(Session& session, std::uint64_t n, const BatchPause& pause) {
    const std::uint64_t top = session.cursor();
    const std::uint64_t wanted = std::min<std::uint64_t>(n, top);
    std::vector<UndoneStep> steps;
    if (wanted == 0) return steps;

    // Where the journal put each photo in `_Rejected`, by its old place; a photo leaves the map
    // once its move back is settled, so a photo of two steps goes back once.
    std::unordered_map<std::string, fs::path> in_rejected;
    for (RejectedMove& move : rejected_view(session))
        in_rejected.emplace(path_key(move.origin), std::move(move.current));
    const Result<platform::Dir> root = platform::Dir::open(session.root());
    const HistoryById below_top(session, top);

    // First the photos go back, slice by slice; the steps are read from the history each time, as
    // it stands below `top` (what a pause lets in lies above it).
    std::optional<Error> stopped;
    RecordedKeys recorded(session);
    VT_TRY(in_slices(wanted, pause, [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
        recorded.catch_up(session);
        std::vector<ShootMove> moves;
        std::vector<std::size_t> step_of;
        for (; next < wanted && !clock.full(moves.size()); ++next) {
            const std::string rel = session.history()[top - 1 - next].key.rel;
            const fs::path relative = rel;
            if (!is_plain_relative(relative)) {
                stopped = make_error("кадр {} лежит вне съёмки {}", rel, path_text(session.root()));
                break;
            }
            const std::uint64_t entry = top - 1 - next;
            UndoneStep step{session.root() / relative, std::nullopt,
                            below_top.in_force_below(session, entry, below_top.id(entry))};
            const auto moved = in_rejected.find(path_key(step.photo));
            if (moved == in_rejected.end()) {
                steps.push_back(std::move(step));
                continue;
            }
            MoveBack back = prepare_move_back(session, root, recorded, RejectedMove{step.photo, moved->second});
            if (back.refused && back.refused->refusal == BackRefusal::blocked) {
                // Its old place is taken: the user can clear it and undo again; this step and the
                // older ones stay.
                stopped = not_put_back(back.refused->text);
                break;
            }
            in_rejected.erase(moved);
            if (back.refused) {
                // The photo is not in `_Rejected` as recorded (renamed, removed or replaced there):
                // no move can bring it back, so the decision is undone alone and the user is told.
                step.not_moved_back = back.refused->text;
            } else {
                step_of.push_back(steps.size());
                moves.push_back(std::move(*back.move));
            }
            steps.push_back(std::move(step));
        }
        if (!moves.empty()) {
            const std::vector<Outcome> outcomes =
                VT_TRY(run_slice(session, session.take_next_op(), IntentKind::restore, moves, true));
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                if (const std::string* error = outcomes[i].failed_error()) {
                    stopped = not_put_back(*error);
                    steps.resize(step_of[i]);
                    break;
                }
            }
        }
        return stopped ? wanted : next;
    }));

    // Then one group undoes the steps. Only single decisions run in a pause, and each lies above
    // the steps: taken off first, they are recorded again once the steps are undone.
    if (session.cursor() < top) return make_error("история решений изменилась во время отмены - отмена остановлена");
    if (!steps.empty()) {
        const std::uint64_t below = top - steps.size();
        std::vector<Event> events(session.cursor() - below, Event(Event::Undo{}));
        std::unordered_map<std::string, Decision> laid_again;
        for (std::uint64_t i = top; i < session.cursor(); ++i) {
            const DecisionChange& change = session.history()[i];
            const std::string id = change.key.id();
            const auto earlier = laid_again.find(id);
            std::optional<Decision> from = earlier != laid_again.end() ? std::optional(earlier->second)
                                                                       : below_top.in_force_below(session, below, id);
            events.emplace_back(Event::Set{change.key, std::move(from), change.to});
            laid_again.insert_or_assign(id, change.to);
        }
        VT_TRY(session.append_group(events));
    }
    if (stopped) return std::move(*stopped);
    return steps;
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

namespace {

// A move the rename roads left half done, finished by what is on disk: both names of one file
// (link road) lose the old one; an empty file of ours at the target (reservation road) goes while
// the source is still there. Paths from the journal are used only through the shoot's folders.
std::optional<RecoveryCode> finish_half_done_move(const Session& session, const OpenIntent& intent) {
    if (!intent.dst) return std::nullopt;
    Result<platform::Dir> root = platform::Dir::open(session.root());
    if (!root) return std::nullopt;
    Result<ShootEntry> source = open_shoot_entry(*root, session.root(), intent.src, platform::Creation::never);
    Result<ShootEntry> target = open_shoot_entry(*root, session.root(), *intent.dst, platform::Creation::never);
    if (!source || !target) return std::nullopt;
    Result<std::optional<platform::EntryStat>> at_source = source->folder.stat_entry(source->name);
    Result<std::optional<platform::EntryStat>> at_target = target->folder.stat_entry(target->name);
    if (!at_source || !at_target || !*at_source || !*at_target) return std::nullopt;
    const platform::EntryStat& from = **at_source;
    const platform::EntryStat& to = **at_target;
    if (!from.is_regular || !to.is_regular) return std::nullopt;
    if (from.same_file(to)) {
        if (!source->folder.remove_file(source->name)) return std::nullopt;
        return RecoveryCode::completed;
    }
    if (to.size == 0 && from.size > 0) {
        if (!target->folder.remove_file(target->name)) return std::nullopt;
        return RecoveryCode::not_started;
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<RecoveryNote>> recover_interrupted(Session& session) {
    std::vector<RecoveryNote> notes;
    for (OpenIntent& intent : open_intents(session)) {
        std::optional<RecoveryCode> finished;
        if (intent.kind != IntentKind::recycle) {
            finished = finish_half_done_move(session, intent);
        } else if (path_below_root(session.root(), intent.src) &&
                   finish_interrupted_trash(intent.src) == TrashLeftover::finished) {
            finished = RecoveryCode::completed;
        }
        const bool source_exists = entry_exists(intent.src);
        const bool target_exists = intent.dst && entry_exists(*intent.dst);
        RecoveryCode code;
        Outcome outcome;
        if (finished == RecoveryCode::completed && intent.kind == IntentKind::recycle) {
            code = RecoveryCode::completed;
            outcome = Outcome::Recycled{};
        } else if (source_exists && target_exists) {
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
            outcome = Outcome::failed(std::string(interrupted_in_trash_text));
        } else {
            code = RecoveryCode::lost;
            outcome = Outcome::failed(std::string(interrupted_lost_text));
        }
        VT_TRY(log_done(session, intent.op, intent.src, outcome));
        notes.push_back({std::move(intent), code});
    }
    return notes;
}

namespace {

// The key of a place below the root under which `_Rejected/a.jpg` and `_rejected/a.jpg` (one folder
// on a card that ignores case) meet: the first component in ASCII lower case, the rest as it is.
std::string result_folder_key(const fs::path& below_root) {
    std::string key;
    for (const fs::path& part : below_root) {
        if (part.empty()) continue;
        key += key.empty() ? to_lower_ascii(part.native()) : part.native();
        key.push_back('\0');
    }
    return key;
}

}  // namespace

std::vector<RejectedMove> unrecorded_rejected(const Session& session) {
    return unrecorded_rejected(session, rejected_view(session));
}

std::vector<RejectedMove> unrecorded_rejected(const Session& session, const std::vector<RejectedMove>& view) {
    const fs::path& root = session.root();
    std::set<std::string> recorded;
    for (const RejectedMove& move : view) {
        if (std::optional<fs::path> below = path_below_root(root, move.current)) {
            recorded.insert(result_folder_key(*below));
        }
    }
    std::vector<RejectedMove> found;
    Result<platform::Dir> top = platform::Dir::open(root);
    if (!top) return found;
    Result<std::vector<std::string>> names = top->list();
    if (!names) return found;

    struct Folder {
        platform::Dir dir;
        fs::path below_root;
    };
    std::vector<Folder> pending;
    for (const std::string& name : *names) {
        if (!equals_ignoring_ascii_case(name, rejected_folder)) continue;
        // A link at `_Rejected`, or a file of that name, is not walked.
        if (Result<platform::Dir> dir = top->open_child(name, platform::Creation::never)) {
            pending.push_back({std::move(*dir), fs::path(name)});
        }
    }
    while (!pending.empty()) {
        Folder folder = std::move(pending.back());
        pending.pop_back();
        Result<std::vector<std::string>> entries = folder.dir.list();
        if (!entries) continue;
        for (const std::string& name : *entries) {
            if (!is_valid_utf8(name)) continue;
            Result<std::optional<platform::EntryStat>> entry = folder.dir.stat_entry(name);
            if (!entry || !*entry) continue;
            fs::path below = folder.below_root / name;
            if ((*entry)->is_folder) {
                if (Result<platform::Dir> dir = folder.dir.open_child(name, platform::Creation::never)) {
                    pending.push_back({std::move(*dir), std::move(below)});
                }
            } else if ((*entry)->is_regular && !recorded.contains(result_folder_key(below))) {
                found.push_back({root / below.lexically_relative(*below.begin()), root / below});
            }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const RejectedMove& a, const RejectedMove& b) { return a.current.compare(b.current) < 0; });
    return found;
}

}  // namespace vt_photo_core::fileops
