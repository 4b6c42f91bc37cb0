#include "vt_photo_core/journal/session.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/environment.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vt_photo_core {
namespace {

namespace sys = platform;

constexpr std::string_view journal_file_name = "journal.jsonl";
constexpr std::string_view lock_file_name = "session.lock";
// Beside the session folders: one lock per shoot folder's device and inode, so that a folder
// reached by two path texts (a bind mount, DCIM and dcim on a case-insensitive card) still opens
// one session at a time.
constexpr std::string_view identity_locks_folder = "by-identity";
constexpr std::size_t folder_name_characters = 40;
constexpr std::size_t tag_bytes = 65536;
// How many following milliseconds a set-aside journal may try when its name is taken.
constexpr int set_aside_attempts = 1000;

const char* no_base_message = "не найден LOCALAPPDATA - некуда писать журнал сессии";

Error filesystem_error(const std::filesystem::path& path, const std::error_code& code) {
    return make_error("{}: {}", path_text(path), errno_text(code.value()));
}

// The folder standing in for the per-user local application data: $LOCALAPPDATA/Veltrane when
// set (a value that is empty or not UTF-8 leaves nowhere to write), else Veltrane in the user's
// data folder ($XDG_DATA_HOME when absolute, else .local/share in the home).
Result<std::filesystem::path> default_base() {
    if (const std::optional<std::string> local = platform::environment_text("LOCALAPPDATA"); local && !local->empty()) {
        return std::filesystem::path(*local) / "Veltrane";
    }
    if (platform::environment_is_set("LOCALAPPDATA")) return Error(no_base_message);
    if (const std::optional<std::filesystem::path> data = platform::user_data_folder()) return *data / "Veltrane";
    return Error(no_base_message);
}

// Unicode Alphabetic or Numeric (decimal digits, letter numbers, other numbers).
bool is_letter_or_digit(UChar32 c) {
    if (u_isUAlphabetic(c)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The components of a path, without empty ones (a trailing separator).
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const std::filesystem::path& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Writes a file whole under a name that must not exist yet, and flushes it to disk; a failed
// write removes the file again.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    if (!VT_TRY(sys::write_new_file(path, bytes, 0600)))
        return make_error("{}: {}", path_text(path), errno_text(EEXIST));
    return {};
}

// Keeps a copy of a damaged journal as journal.jsonl.corrupt.<ms>, flushed to disk, without
// replacing an earlier one: a taken name moves on to the next millisecond. Answers the copy's
// path; the error's text is the reason the copy failed, `target` the last name tried.
Result<std::filesystem::path> set_aside(const std::filesystem::path& journal, std::string_view bytes,
                                        std::filesystem::path& target) {
    std::int64_t stamp = sys::now_unix_ms();
    for (int attempt = 0; attempt < set_aside_attempts; ++attempt, ++stamp) {
        target = journal;
        target += fmt::format(".corrupt.{}", stamp);
        std::error_code code;
        if (std::filesystem::symlink_status(target, code).type() != std::filesystem::file_type::not_found) {
            continue;
        }
        VT_TRY(write_new_file(target, bytes));
        return target;
    }
    return make_error("{}: {}", path_text(target), errno_text(EEXIST));
}

// Replaces the journal whole with `bytes`: a temporary file is written and flushed, renamed over
// the journal and the folder flushed, so a crash leaves either the old journal or the new one.
// What of a damaged journal goes on: every good record, except the undo and redo records after
// the first bad line. A lost line may have been a decision, an undo or a redo, so what those steps
// would undo or redo is not known; left out, every decision stays as it was recorded, and nothing
// that the user kept turns back into a reject. A done whose intent was lost is kept (it is read
// only beside its intent); an intent whose done was lost is judged at recovery by where its file
// lies.
struct KeptLines {
    std::vector<RecordIn> records;
    std::string bytes;
    std::size_t steps_dropped = 0;
};

KeptLines keep_good_lines(std::string_view content, std::vector<RecordIn>& records, const std::vector<LineSpan>& lines,
                          std::uint64_t first_bad) {
    KeptLines kept;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const bool step = std::holds_alternative<Event::Undo>(records[index].ev.value) ||
                          std::holds_alternative<Event::Redo>(records[index].ev.value);
        if (step && lines[index].offset > first_bad) {
            ++kept.steps_dropped;
            continue;
        }
        kept.bytes += content.substr(lines[index].offset, lines[index].length);
        kept.records.push_back(std::move(records[index]));
    }
    return kept;
}

Result<void> replace_journal(const std::filesystem::path& journal, std::string_view bytes) {
    std::filesystem::path tmp = journal;
    tmp += ".tmp";
    std::error_code code;
    std::filesystem::remove(tmp, code);  // a leftover of an earlier attempt cut short
    VT_TRY(write_new_file(tmp, bytes));
    std::filesystem::rename(tmp, journal, code);
    if (code) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return filesystem_error(journal, code);
    }
    return sys::sync_folder(journal.parent_path());
}

// The file's path below the root, '/' between components, or the reason it has none.
Result<std::string> relative_text(const std::filesystem::path& root, const std::filesystem::path& canonical) {
    const std::vector<std::filesystem::path> root_parts = components(root);
    const std::vector<std::filesystem::path> file_parts = components(canonical);
    if (file_parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), file_parts.begin())) {
        return make_error("{} лежит вне съёмки {}", path_text(canonical), path_text(root));
    }
    std::string rel;
    for (std::size_t i = root_parts.size(); i < file_parts.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += file_parts[i].native();
    }
    if (!is_valid_utf8(rel)) {
        return make_error("путь кадра {} не в UTF-8 - журнал не запомнит его точно, кадр пропущен",
                          path_text(canonical));
    }
    return rel;
}

// Takes one lock file; "already open" only when another session holds it.
Result<sys::LockFile> take_lock(const std::filesystem::path& path) {
    Result<std::optional<sys::LockFile>> lock = sys::LockFile::try_acquire(path);
    if (!lock) return make_error("папку не удалось запереть от второго окна: {}", lock.error().message());
    if (!lock->has_value()) {
        return make_error("эта папка уже открыта в другом окне программы ({}: {})", path_text(path),
                          errno_text(EWOULDBLOCK));
    }
    return std::move(**lock);
}

}  // namespace

std::string sanitize_folder_name(std::string_view name) {
    const std::string text = to_valid_utf8(name);
    std::string out;
    std::size_t offset = 0;
    for (std::size_t count = 0; count < folder_name_characters && offset < text.size(); ++count) {
        const std::size_t start = offset;
        UChar32 c;
        U8_NEXT(text.data(), offset, text.size(), c);
        if (c == ' ' || c == '-' || c == '_' || (c >= 0 && is_letter_or_digit(c))) {
            out.append(text, start, offset - start);
        } else {
            out += '_';
        }
    }
    return out;
}

std::string session_dir_name(const std::filesystem::path& root) {
    return fmt::format("{}-{:016x}", sanitize_folder_name(path_text(root.filename())), fnv1a_64(path_text(root)));
}

bool same_file(const FileKey& stored, const FileKey& fresh) {
    return stored.size == fresh.size && (stored.mtime_ms == fresh.mtime_ms || stored.tag == fresh.tag);
}

Result<std::string> frame_id_of(const std::filesystem::path& root, const std::filesystem::path& file) {
    if (!shoot::path_below_root(root, file)) {
        return make_error("{} лежит вне съёмки {}", path_text(file), path_text(root));
    }
    return relative_text(root, file);
}

Result<FileKey> FileKey::of(const std::filesystem::path& root, const std::filesystem::path& file) {
    FileKey key;
    key.rel = VT_TRY(frame_id_of(root, file));
    // Reached from the root's descriptor without passing a link, and opened without waiting: a
    // FIFO named like a photo is refused, never read.
    const shoot::ShootPhoto photo = VT_TRY(shoot::find_shoot_photo(root, file));
    const sys::File opened = VT_TRY(photo.entry.folder.open_regular(photo.entry.name));
    const sys::EntryStat stat = VT_TRY(opened.stat());
    key.size = stat.size;
    key.mtime_ms = stat.mtime_ms();
    key.tag = crc32_of(VT_TRY(opened.read_up_to(tag_bytes)));
    return key;
}

Session::Session(std::filesystem::path root, std::filesystem::path journal_path, sys::LockFile lock,
                 sys::LockFile identity_lock, sys::File journal, std::uint64_t journal_length)
    : root_(std::move(root)),
      journal_path_(std::move(journal_path)),
      lock_(std::move(lock)),
      identity_lock_(std::move(identity_lock)),
      journal_(std::move(journal)),
      journal_length_(journal_length) {}

Result<Session> Session::open(const std::filesystem::path& root) { return open_in(root, std::nullopt); }

Result<Session> Session::open_in(const std::filesystem::path& root_given,
                                 const std::optional<std::filesystem::path>& base_given) {
    std::error_code code;
    std::filesystem::path root = std::filesystem::canonical(root_given, code);
    if (code) return filesystem_error(root_given, code);
    std::filesystem::path key_root = std::filesystem::canonical(root, code);
    if (code) key_root = root;

    const std::filesystem::path base = base_given ? *base_given : VT_TRY(default_base());
    const std::filesystem::path sessions = base / "Marlowen" / "sessions";
    const std::filesystem::path dir = sessions / session_dir_name(key_root);
    VT_TRY(sys::create_folders(dir, 0700));
    sys::LockFile lock = VT_TRY(take_lock(dir / lock_file_name));

    Result<sys::FolderIdentity> identity = sys::folder_identity(root);
    if (!identity) {
        return make_error("папку не удалось запереть от второго окна: {}", identity.error().message());
    }
    VT_TRY(sys::create_folders(sessions / identity_locks_folder, 0700));
    sys::LockFile identity_lock = VT_TRY(
        take_lock(sessions / identity_locks_folder / fmt::format("{:x}-{:x}.lock", identity->device, identity->inode)));

    // Only content that fails its checks is damage: a journal that cannot be read now (too many
    // open files, an I/O error) stays where it is and the open fails.
    const std::filesystem::path journal_path = dir / journal_file_name;
    Result<std::optional<std::string>> bytes = sys::read_whole_file(journal_path);
    if (!bytes) return make_error("журнал не прочитался, он оставлен как есть: {}", bytes.error().message());
    const bool journal_exists = bytes->has_value();
    const std::string content = journal_exists ? std::move(**bytes) : std::string();
    JournalScan scan = JournalLine::scan_file(content);
    std::vector<RecordIn> records = std::move(scan.records);
    std::uint64_t journal_length = scan.good_len;

    std::vector<std::string> notes;
    if (scan.stop == JournalStop::bad_line_inside) {
        // Every line carries its own checksum: the lines that pass their checks go on in a fresh
        // journal, the damaged journal is kept whole beside it.
        KeptLines kept = keep_good_lines(content, records, scan.lines, scan.bad_lines.front());
        const std::string damage =
            fmt::format("битых строк: {}, первая на байте {}", scan.bad_lines.size(), scan.bad_lines.front());
        std::filesystem::path target;
        Result<std::filesystem::path> copy = set_aside(journal_path, content, target);
        if (!copy) {
            return make_error("журнал повреждён ({}), и отложить его в {} не удалось: {}", damage, path_text(target),
                              copy.error().message());
        }
        Result<void> fresh = replace_journal(journal_path, kept.bytes);
        if (!fresh) {
            return make_error("журнал повреждён ({}), отложен в {}, но новый журнал не записался: {}", damage,
                              path_text(*copy), fresh.error().message());
        }
        std::string note = fmt::format(
            "журнал повреждён ({}), отложен в {} - потеряно строк: {}, целые записи ({}) перенесены в новый журнал",
            damage, path_text(*copy), scan.bad_lines.size(), kept.records.size());
        if (kept.steps_dropped > 0) {
            note += fmt::format(
                "; отмены и повторы после первой битой строки ({}) не применены: что они отменяли, не "
                "известно, и решения остаются такими, как записаны",
                kept.steps_dropped);
        }
        log::error(journal_log_target, "{}", note);
        notes.push_back(std::move(note));
        records = std::move(kept.records);
        journal_length = kept.bytes.size();
    } else {
        if (scan.stop == JournalStop::bad_last_line) {
            log::warn(journal_log_target, "журнал: оборванный хвост отброшен (это нормально после крэша)");
        }
        // The length read is the length to cut from: no second query that could fail or differ.
        if (content.size() > scan.good_len) {
            log::warn(journal_log_target, "журнал: отрезан оборванный хвост, {} байт", content.size() - scan.good_len);
            const sys::File cut = VT_TRY(sys::File::open(journal_path, sys::OpenMode::write_existing));
            VT_TRY(cut.truncate(scan.good_len));
            VT_TRY(cut.sync_all());
        }
    }

    sys::File journal = VT_TRY(sys::File::open(journal_path, sys::OpenMode::append_or_create, 0600));
    // A new journal's name must survive a crash as well as its lines.
    if (!journal_exists) VT_TRY(sys::sync_folder(dir));

    Session session(std::move(root), journal_path, std::move(lock), std::move(identity_lock), std::move(journal),
                    journal_length);
    session.open_notes_ = std::move(notes);
    for (const RecordIn& record : records) {
        session.seq_ = std::max(session.seq_, record.seq);
        session.apply(record.ev);
    }
    VT_TRY(session.append(Event::Started{path_text(session.root_), std::string(program_version)}));
    return session;
}

Result<void> Session::append(const Event& event) { return append_group({event}); }

Result<void> Session::append_group(const std::vector<Event>& events) {
    if (events.empty()) return {};
    std::string line;
    const std::int64_t now = sys::now_unix_ms();
    for (const Event& event : events) line += JournalLine::encode(++seq_, now, event);
    if (write_blocked_) return Error(*write_blocked_);
    Result<void> written = journal_.write_all(line);
    if (written) written = journal_.sync_data();
    if (!written) {
        // Cut back what part of the line may have reached the file, so that the next line does
        // not bury a fragment (which would make the whole journal unreadable at the next open).
        Result<void> cut = journal_.truncate(journal_length_);
        if (cut) cut = journal_.sync_all();
        if (!cut) {
            write_blocked_ = fmt::format(
                "журнал {}: недописанную запись не удалось убрать ({}) - запись остановлена до "
                "повторного открытия папки",
                path_text(journal_path_), cut.error().message());
            log::error(journal_log_target, "{}", *write_blocked_);
        }
        return written;
    }
    journal_length_ += line.size();
    for (const Event& event : events) apply(event);
    return {};
}

void Session::apply(const Event& event) {
    std::visit(
        [this](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Event::Set>) {
                if (history_.size() >= cursor_) history_.resize(cursor_);
                history_.push_back(DecisionChange{kind.key, kind.to, kind.from});
                ++cursor_;
                current_[kind.key.id()] = CurrentDecision{kind.key, kind.to};
            } else if constexpr (std::is_same_v<Kind, Event::Undo>) {
                if (cursor_ > 0) step_back();
            } else if constexpr (std::is_same_v<Kind, Event::Redo>) {
                if (cursor_ < history_.size()) step_forward();
            } else if constexpr (std::is_same_v<Kind, Event::Intent>) {
                if (kind.op != UINT64_MAX) next_op_ = std::max(next_op_, kind.op + 1);
                intents_[kind.op].push_back(IntentEntry{kind.kind, kind.src, kind.dst});
            } else if constexpr (std::is_same_v<Kind, Event::Done>) {
                dones_[kind.op].push_back(DoneEntry{kind.src, kind.outcome});
            } else if constexpr (std::is_same_v<Kind, Event::Skipped>) {
                skipped_.push_back(SkippedFile{kind.path, kind.reason});
            }
        },
        event.value);
}

// Undo and redo keep `current` equal to a rebuild from the first `cursor` history entries (the
// latest entry of each photo wins) without redoing the whole fold: only the photo of the entry
// that leaves or enters force changes.
void Session::step_back() {
    --cursor_;
    const std::string& id = history_[cursor_].key.id();
    for (std::uint64_t i = cursor_; i > 0; --i) {
        if (history_[i - 1].key.id() == id) {
            current_[id] = CurrentDecision{history_[i - 1].key, history_[i - 1].to};
            return;
        }
    }
    current_.erase(id);
}

void Session::step_forward() {
    const DecisionChange& change = history_[cursor_];
    current_[change.key.id()] = CurrentDecision{change.key, change.to};
    ++cursor_;
}

std::optional<StoredDecision> Session::stored_decision(const FileKey& key) const {
    const auto it = current_.find(key.id());
    if (it == current_.end()) return std::nullopt;
    return StoredDecision{it->second.decision, same_file(it->second.key, key)};
}

std::optional<Decision> Session::decision_of(const FileKey& key) const {
    const auto it = current_.find(key.id());
    if (it == current_.end()) return std::nullopt;
    return it->second.decision;
}

Result<bool> Session::set_decision(const FileKey& key, const Decision& decision) {
    if (!is_valid_utf8(key.rel)) {
        return make_error("путь кадра {} не в UTF-8 - журнал не запомнит его точно, решение не записано",
                          to_valid_utf8(key.rel));
    }
    const std::optional<Decision> in_force = decision_of(key);
    if (in_force && *in_force == decision && stored_for_this_file(key)) return false;
    VT_TRY(append(Event::Set{key, in_force, decision}));
    return true;
}

// An equal decision stored under the photo's name for another file (the photo rewritten or
// replaced since) is recorded again for this one: left unwritten, it would not apply to the file
// at the next opening, and a move back out of `_Rejected` would take the file for a stranger.
bool Session::stored_for_this_file(const FileKey& key) const {
    const auto it = current_.find(key.id());
    return it != current_.end() && same_file(it->second.key, key);
}

Decision Session::with_stars_label(const std::optional<Decision>& in_force, std::uint8_t stars,
                                   std::optional<std::uint8_t> label) {
    Decision decision;
    decision.verdict = in_force ? in_force->verdict : std::nullopt;
    decision.stars = std::min<std::uint8_t>(stars, 5);
    decision.label = label;
    decision.actor = Actor::human;
    return decision;
}

Decision Session::with_verdict(const std::optional<Decision>& in_force, std::optional<Verdict> verdict) {
    Decision decision;
    decision.verdict = verdict;
    decision.stars = in_force ? in_force->stars : 0;
    decision.label = in_force ? in_force->label : std::nullopt;
    decision.actor = Actor::human;
    return decision;
}

Result<bool> Session::set_stars_label(const FileKey& key, std::uint8_t stars, std::optional<std::uint8_t> label) {
    return set_decision(key, with_stars_label(decision_of(key), stars, label));
}

Result<bool> Session::set_verdict(const FileKey& key, std::optional<Verdict> verdict) {
    return set_decision(key, with_verdict(decision_of(key), verdict));
}

Result<std::uint64_t> Session::set_group(const std::vector<FileKey>& keys, const DecisionRule& change) {
    // The decisions the group has made so far, which the later photos of the group start from.
    std::unordered_map<std::string, Decision> made;
    std::vector<Event> events;
    for (const FileKey& key : keys) {
        if (!is_valid_utf8(key.rel)) {
            return make_error("путь кадра {} не в UTF-8 - журнал не запомнит его точно, решение не записано",
                              to_valid_utf8(key.rel));
        }
        std::string id = key.id();
        const auto earlier = made.find(id);
        const std::optional<Decision> in_force = earlier != made.end() ? earlier->second : decision_of(key);
        std::optional<Decision> decision = change(in_force);
        if (!decision) continue;
        if (in_force && *in_force == *decision && (earlier != made.end() || stored_for_this_file(key))) continue;
        events.emplace_back(Event::Set{key, in_force, *decision});
        made.insert_or_assign(std::move(id), std::move(*decision));
    }
    VT_TRY(append_group(events));
    return events.size();
}

Result<std::optional<DecisionChange>> Session::undo_decision() {
    if (cursor_ == 0) return std::optional<DecisionChange>();
    DecisionChange change = history_[cursor_ - 1];
    VT_TRY(append(Event::Undo{}));
    return std::optional<DecisionChange>(std::move(change));
}

Result<std::optional<DecisionChange>> Session::redo_decision() {
    if (cursor_ >= history_.size()) return std::optional<DecisionChange>();
    DecisionChange change = history_[cursor_];
    VT_TRY(append(Event::Redo{}));
    return std::optional<DecisionChange>(std::move(change));
}

DecisionCounts Session::counts() const {
    DecisionCounts counts;
    for (const auto& [id, entry] : current_) {
        if (!entry.decision.verdict) continue;
        switch (*entry.decision.verdict) {
            case Verdict::keep: ++counts.keep; break;
            case Verdict::maybe: ++counts.maybe; break;
            case Verdict::reject: ++counts.reject; break;
        }
    }
    return counts;
}

Result<void> Session::log_skipped(const std::filesystem::path& path, std::string_view reason) {
    std::string text = path_text(path);
    for (const SkippedFile& file : skipped_) {
        if (file.path == text) return {};
    }
    return append(Event::Skipped{std::move(text), std::string(reason)});
}

}  // namespace vt_photo_core
