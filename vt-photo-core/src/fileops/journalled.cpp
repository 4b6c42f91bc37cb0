#include "vt_photo_core/fileops/journalled.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/fileops/trash.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include "vt_photo_core/platform/sys.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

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

// One journalled move: intent, move, done.
Result<Outcome> journalled_move(Session& session, std::uint64_t op, IntentKind kind, const ShootMove& move) {
    VT_TRY(log_intent(session, op, kind, move.source.path, move.target.path));
    file_op_stage(FileOpStage::after_intent);
    Result<void> moved = move_entry(move.source, move.target);
    Outcome outcome = moved ? Outcome::moved(path_text(move.target.path)) : Outcome::failed(moved.error().message());
    file_op_stage(FileOpStage::after_move);
    file_op_stage(FileOpStage::before_done);
    VT_TRY(log_done(session, op, move.source.path, outcome));
    return outcome;
}

// The key a photo was last decided under: the newest history entry for that very path.
const FileKey* recorded_key(const Session& session, const fs::path& origin) {
    const std::vector<DecisionChange>& history = session.history();
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        const fs::path relative = entry->key.rel;
        if (is_plain_relative(relative) && same_path(session.root() / relative, origin)) return &entry->key;
    }
    return nullptr;
}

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
std::optional<BackCheck> check_move_back(const Session& session, const ShootMove& move) {
    Result<std::optional<platform::EntryStat>> there = move.source.folder.stat_entry(move.source.name);
    if (!there) return BackCheck{BackRefusal::blocked, there.error().message()};
    if (!*there || (*there)->is_folder) {
        return BackCheck{BackRefusal::gone, fmt::format("файла {} нет на месте в {} - вернуть нечего",
                                                        path_text(move.source.path), rejected_folder)};
    }
    const FileKey* key = recorded_key(session, move.target.path);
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

// One move back out of `_Rejected`: checked first (a refused one writes nothing), then journalled.
struct MoveBack {
    std::optional<BackCheck> refused;
    Outcome outcome;
};

Result<MoveBack> move_back(Session& session, std::uint64_t op, const RejectedMove& move) {
    if (std::optional<std::string> refused = refuse_restore(session.root(), move)) {
        return MoveBack{BackCheck{BackRefusal::blocked, *refused}, Outcome::failed(*refused)};
    }
    Result<platform::Dir> root = platform::Dir::open(session.root());
    if (!root)
        return MoveBack{BackCheck{BackRefusal::blocked, root.error().message()},
                        Outcome::failed(root.error().message())};
    Result<ShootEntry> from = open_shoot_entry(*root, session.root(), move.current, platform::Creation::never);
    if (!from) {
        // The folders in `_Rejected` that held it are gone (or are not real folders any more).
        BackCheck gone{BackRefusal::gone, from.error().message()};
        return MoveBack{gone, Outcome::failed(gone.text)};
    }
    Result<ShootEntry> to = open_shoot_entry(*root, session.root(), move.origin, platform::Creation::allowed);
    if (!to)
        return MoveBack{BackCheck{BackRefusal::blocked, to.error().message()}, Outcome::failed(to.error().message())};
    ShootMove shoot_move{std::move(*from), std::move(*to)};
    if (std::optional<BackCheck> check = check_move_back(session, shoot_move)) {
        Outcome failed = Outcome::failed(check->text);
        return MoveBack{std::move(check), std::move(failed)};
    }
    return MoveBack{std::nullopt, VT_TRY(journalled_move(session, op, IntentKind::restore, shoot_move))};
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
    std::optional<Result<platform::Dir>> root;
    for (const fs::path& path : paths) {
        Result<fs::path> target = rejected_target(session.root(), path);
        if (!target) {
            results.push_back({path, Outcome::failed(target.error().message())});
            continue;
        }
        // The journal keeps paths as UTF-8 text; a name that is not would read back as another
        // path, and the photo could never be moved back nor its reject undone.
        if (!is_valid_utf8(path.native())) {
            results.push_back(
                {path, Outcome::failed(fmt::format(
                           "путь кадра {} не в UTF-8 - журнал не запомнит его точно, не перемещаю", path_text(path)))});
            continue;
        }
        // Both ends are opened before anything is journalled: a photo that is missing, is not a
        // regular file or is reached through a link, and a link at `_Rejected` (or any folder on
        // the way), are refused here and nothing is written.
        if (!root) root = platform::Dir::open(session.root());
        if (!*root) {
            results.push_back({path, Outcome::failed((*root).error().message())});
            continue;
        }
        Result<ShootMove> move = open_shoot_move(**root, session.root(), path, *target);
        if (!move) {
            results.push_back({path, Outcome::failed(move.error().message())});
            continue;
        }
        results.push_back({path, VT_TRY(journalled_move(session, op, IntentKind::to_rejected, *move))});
    }
    return results;
}

Result<std::vector<FileOpResult>> restore_moves(Session& session, const std::vector<RejectedMove>& moves,
                                                ResetVerdict reset) {
    const std::uint64_t op = session.take_next_op();
    std::vector<FileOpResult> results;
    results.reserve(moves.size());
    for (const RejectedMove& move : moves) {
        MoveBack back = VT_TRY(move_back(session, op, move));
        Outcome& outcome = back.outcome;
        if (reset == ResetVerdict::yes && outcome.moved_dst() != nullptr) {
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
        results.push_back({move.current, std::move(outcome)});
    }
    return results;
}

Result<std::vector<FileOpResult>> restore_rejected(Session& session, const std::vector<RejectedMove>& moves) {
    return restore_moves(session, moves, ResetVerdict::yes);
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

Result<std::optional<UndoneStep>> undo(Session& session) {
    if (session.cursor() == 0) return std::optional<UndoneStep>();
    const DecisionChange& change = session.history()[session.cursor() - 1];
    const fs::path relative = change.key.rel;
    if (!is_plain_relative(relative)) {
        return make_error("кадр {} лежит вне съёмки {}", change.key.rel, path_text(session.root()));
    }
    UndoneStep step{session.root() / relative, std::nullopt};

    const std::vector<RejectedMove> view = rejected_view(session);
    auto moved = std::find_if(view.begin(), view.end(),
                              [&](const RejectedMove& move) { return same_path(move.origin, step.photo); });
    if (moved != view.end()) {
        const std::uint64_t op = session.take_next_op();
        const MoveBack back = VT_TRY(move_back(session, op, RejectedMove{step.photo, moved->current}));
        if (back.refused && back.refused->refusal != BackRefusal::blocked) {
            // The photo is not in `_Rejected` as recorded (renamed, removed or replaced there): no
            // move can bring it back, so the decision is undone alone and the user is told.
            step.not_moved_back = back.refused->text;
        } else if (const std::string* error = back.outcome.failed_error()) {
            return make_error("кадр не удалось вернуть на место, решение не отменено: {}", *error);
        }
    }
    VT_TRY(session.undo_decision());
    return std::optional<UndoneStep>(std::move(step));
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
    const fs::path& root = session.root();
    std::set<std::string> recorded;
    for (const RejectedMove& move : rejected_view(session)) {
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
