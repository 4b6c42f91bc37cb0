// The session store: one opened shoot folder.
//
// A `Session` owns the folder's journal (journal.hpp) and its lock file and keeps in memory what
// the journal says: the history of decisions with its undo cursor, the decision in force for every
// photo, the intent and done records of journalled file actions, and the files the scan could not
// analyse. Every change goes through `append`, which writes one line, flushes it to disk and only
// then applies it in memory, so memory never runs ahead of the disk.
//
// Session folders live under $LOCALAPPDATA/Veltrane when that variable is set, else under
// $XDG_DATA_HOME/Veltrane (when absolute), else under .local/share/Veltrane in the home
// (platform::user_data_folder); then
// Marlowen/sessions/<name>-<hash>. Each holds `journal.jsonl` and `session.lock`. Opening
// takes two locks: `session.lock`, and one named by the shoot folder's device and inode under
// sessions/by-identity, so that a second open of the same folder fails in this process or another
// even when it comes by another path (a bind mount, another letter case on a case-insensitive
// card). Then it replays the journal and cuts a torn last line. A damaged journal (a bad line with
// more lines after it) is copied aside whole and replaced by every line that passes its checks,
// less the undo and redo records after the first bad line (what they would undo is not known);
// `open_notes` says how many lines were lost. A journal that cannot be read (an I/O
// error, too many open files) is not damage: the open fails and the journal stays as it is. Last,
// the open writes a "started" record.
//
//   Session session = VT_TRY(Session::open(folder));
//   const FileKey key = VT_TRY(FileKey::of(session.root(), photo));
//   VT_TRY(session.set_verdict(key, Verdict::reject));
//   std::optional<DecisionChange> undone = VT_TRY(session.undo_decision());
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt_photo_core {

// The version text written into every "started" record.
inline constexpr std::string_view program_version = "0.1.0";

// Log target of the journal and the session store.
inline constexpr std::string_view journal_log_target = "vt_photo_core::journal";

// One history entry: the decision set on a photo and the one in force before (informational).
struct DecisionChange {
    FileKey key;
    Decision to;
    std::optional<Decision> from;
    bool operator==(const DecisionChange&) const = default;
};

// A journalled file action's intent and done records, without the operation number (the key of
// the maps that hold them).
struct IntentEntry {
    IntentKind kind = IntentKind::to_rejected;
    std::string src;
    std::optional<std::string> dst;
    bool operator==(const IntentEntry&) const = default;
};
struct DoneEntry {
    std::string src;
    Outcome outcome;
    bool operator==(const DoneEntry&) const = default;
};

// A file the scan could not analyse.
struct SkippedFile {
    std::string path;
    std::string reason;
};

// The decision in force for one photo, with the key it was set under.
struct CurrentDecision {
    FileKey key;
    Decision decision;
};

// A stored decision and whether the file still matches the key it was stored under.
struct StoredDecision {
    Decision decision;
    bool same_file = false;
};

struct DecisionCounts {
    std::uint64_t keep = 0;
    std::uint64_t maybe = 0;
    std::uint64_t reject = 0;
    bool operator==(const DecisionCounts&) const = default;
};

// The first 40 characters of a folder name, each that is not a Unicode letter or digit, a space,
// '-' or '_' replaced by '_'.
std::string sanitize_folder_name(std::string_view name);

// The session folder's name for a canonical root: the sanitized last component, '-', and the
// 64-bit FNV-1a hash of the root's path text (in its exact case: Linux paths are case-sensitive)
// as 16 lower-case hexadecimal digits.
std::string session_dir_name(const std::filesystem::path& root);

// The same-file rule: a stored key still applies to a freshly computed one with the same id while
// the sizes are equal and the modification times or the tags are.
bool same_file(const FileKey& stored, const FileKey& fresh);

class Session {
public:
    // Opens the session of a shoot folder under the default base ($LOCALAPPDATA/Veltrane, ...).
    static Result<Session> open(const std::filesystem::path& root);
    // The same with a base folder standing in for the default one: base/Marlowen/sessions/<name>.
    static Result<Session> open_in(const std::filesystem::path& root, const std::optional<std::filesystem::path>& base);

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The only journal writer: numbers the event, writes its line, flushes it and then applies it.
    // A failed write or flush answers the system's error, leaves memory unchanged and cuts the
    // journal back to its length before the attempt; when even that cut fails, every later append
    // is refused until the folder is opened again.
    Result<void> append(const Event& event);
    // A group of events written together: every line numbered and checksummed as `append` does,
    // all of them written in one go and flushed once, then applied in order. A failure applies
    // none of them (the journal is cut back as for `append`). A crash before the flush has
    // finished may keep any complete lines of the group, which the open reads as it reads any
    // other lines; callers write a group only where each of its lines may stand alone on disk.
    Result<void> append_group(const std::vector<Event>& events);

    // What the open had to tell the user beyond the log: a damaged journal set aside, with how
    // many of its records went on into the fresh one. The application lists these before the
    // notes of the recovery of interrupted file actions.
    const std::vector<std::string>& open_notes() const { return open_notes_; }

    // The canonical shoot folder.
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& journal_path() const { return journal_path_; }

    // Every decision change replayed or made, oldest first; the first `cursor()` are in force.
    const std::vector<DecisionChange>& history() const { return history_; }
    std::uint64_t cursor() const { return cursor_; }
    bool can_undo() const { return cursor_ > 0; }
    bool can_redo() const { return cursor_ < history_.size(); }

    // The decision in force per photo, keyed by `FileKey::id`.
    const std::unordered_map<std::string, CurrentDecision>& current() const { return current_; }
    // Journalled file actions per operation number, each list in journal order; the maps iterate
    // in ascending operation number.
    const std::map<std::uint64_t, std::vector<IntentEntry>>& intents() const { return intents_; }
    const std::map<std::uint64_t, std::vector<DoneEntry>>& dones() const { return dones_; }
    const std::vector<SkippedFile>& skipped() const { return skipped_; }

    // The number of the last record appended (written or not), or the highest read at open.
    std::uint64_t seq() const { return seq_; }
    // The operation number the next batch of file actions takes (1 at first; raised past every
    // journalled intent).
    std::uint64_t next_op() const { return next_op_; }
    // Takes `next_op()` for a batch and advances it; the number is used up even when the batch
    // journals nothing.
    std::uint64_t take_next_op() { return next_op_++; }

    // The stored decision under the key's id and whether it still applies to this file.
    std::optional<StoredDecision> stored_decision(const FileKey& key) const;
    // The stored decision under the key's id, without the same-file test.
    std::optional<Decision> decision_of(const FileKey& key) const;

    // Records a decision; answers false (and writes nothing) when it equals the one in force and
    // that one was recorded for this very file (the same-file rule).
    Result<bool> set_decision(const FileKey& key, const Decision& decision);
    // Keeps the verdict in force; stars above 5 are stored as 5; actor human.
    Result<bool> set_stars_label(const FileKey& key, std::uint8_t stars, std::optional<std::uint8_t> label);
    // Keeps the stars and label in force; actor human.
    Result<bool> set_verdict(const FileKey& key, std::optional<Verdict> verdict);
    // The decisions those two record, made from the one in force.
    static Decision with_stars_label(const std::optional<Decision>& in_force, std::uint8_t stars,
                                     std::optional<std::uint8_t> label);
    static Decision with_verdict(const std::optional<Decision>& in_force, std::optional<Verdict> verdict);
    // The new decision of one photo of a group, made from the one in force (none without one);
    // none leaves the photo as it is.
    using DecisionRule = std::function<std::optional<Decision>(const std::optional<Decision>& in_force)>;
    // Records the decisions of a group of photos as one journal group, in order: each made by
    // `change` from the decision in force (counting the changes of the group before it), and
    // written only when it differs or was recorded for another file under that name. A photo whose
    // key is not UTF-8 fails the group before anything is written. Answers how many records were
    // written: the undo steps that take the group back, which lie together at the top of the history.
    Result<std::uint64_t> set_group(const std::vector<FileKey>& keys, const DecisionRule& change);

    // Moves the cursor one step back (forward), journalling an undo (redo) record; answers the
    // history entry undone (redone), or none when there is nothing to undo (redo).
    Result<std::optional<DecisionChange>> undo_decision();
    Result<std::optional<DecisionChange>> redo_decision();

    // Keep, maybe and reject among the decisions in force (no same-file test).
    DecisionCounts counts() const;

    // Journals a file the scan could not analyse, once per path text (compared byte for byte).
    Result<void> log_skipped(const std::filesystem::path& path, std::string_view reason);

private:
    Session(std::filesystem::path root, std::filesystem::path journal_path, platform::LockFile lock,
            platform::LockFile identity_lock, platform::File journal, std::uint64_t journal_length);

    // The in-memory fold of one event, used by `append` and by the replay at open.
    void apply(const Event& event);
    void step_back();
    void step_forward();
    // Whether a decision is stored under the key's id for this very file (the same-file rule).
    bool stored_for_this_file(const FileKey& key) const;

    std::filesystem::path root_;
    std::filesystem::path journal_path_;
    // Declared before the journal so that they are released only after the journal is closed.
    platform::LockFile lock_;
    // The lock by the shoot folder's device and inode (a second path to the same folder).
    platform::LockFile identity_lock_;
    std::vector<std::string> open_notes_;
    std::vector<DecisionChange> history_;
    std::vector<SkippedFile> skipped_;
    std::unordered_map<std::string, CurrentDecision> current_;
    std::map<std::uint64_t, std::vector<IntentEntry>> intents_;
    std::map<std::uint64_t, std::vector<DoneEntry>> dones_;
    platform::File journal_;
    // The journal's length as this session wrote it: where a failed append is cut back to.
    std::uint64_t journal_length_ = 0;
    // Set when a failed append could not be cut back: appends are refused from then on.
    std::optional<std::string> write_blocked_;
    std::uint64_t seq_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t next_op_ = 1;
};

}  // namespace vt_photo_core
