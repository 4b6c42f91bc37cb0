// The session journal's records and its line format.
//
// Every change of a session's state is one record in the session's `journal.jsonl`. A record is a
// small JSON object {"seq":..,"ts":..,"ev":{..}}; a line is its compact JSON, one TAB, the CRC-32
// of the JSON bytes as 8 lower-case hexadecimal digits, and one line feed:
//
//   {"seq":2,"ts":1700000000000,"ev":{"type":"undo"}}<TAB>1c9ec739<LF>
//
// The writer is hand-written so that key order and escaping are fixed byte for byte. The reader
// checks the checksum before it looks at the JSON, then reads the JSON strictly (duplicate keys,
// nesting deeper than 128 levels, numbers out of their field's range, fractions and wrong types all
// make the line bad) and stops at the first bad line. The session store (session.hpp) decides what
// a stop means: a torn last line is cut off, a bad line inside sets the journal aside.
//
//   std::string line = JournalLine::encode(seq, sys::now_unix_ms(), Event::Undo{});
//   JournalScan scan = JournalLine::scan_file(bytes);
//   for (const RecordIn& record : scan.records) apply(record.ev);
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vt_photo_core {

// Declaration order matters nowhere but in the tables of names in journal.cpp (`Verdict`, shared
// with score fusion, is in verdict.hpp).
enum class Actor : std::uint8_t { ai, human };
// A journalled file action: a move into `_Rejected`, a send to the Trash, a move back out.
enum class IntentKind : std::uint8_t { to_rejected, recycle, restore };

// The journal's texts of the enumerations ("keep", "human", "to_rejected", ...), and the exact,
// case-sensitive reverse.
std::string_view verdict_name(Verdict verdict);
std::string_view actor_name(Actor actor);
std::string_view intent_kind_name(IntentKind kind);
std::optional<Verdict> verdict_from_name(std::string_view name);
std::optional<Actor> actor_from_name(std::string_view name);
std::optional<IntentKind> intent_kind_from_name(std::string_view name);

// A photo's identity: its path below the session root ('/' between components), its size, its
// modification time in Unix milliseconds and the CRC-32 of its first 65,536 bytes.
struct FileKey {
    std::string rel;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::uint32_t tag = 0;

    // Computes the key of a file below the canonical session root (session.cpp): fails as
    // `frame_id_of` does when the path has no id, as `shoot::find_shoot_photo` does when it does
    // not lead to a regular file of the shoot without passing a link (so a link loop such as
    // lnk/lnk/a.jpg never becomes a second key of a.jpg, and a FIFO is never waited on), and with
    // the system's text when the file cannot be read.
    static Result<FileKey> of(const std::filesystem::path& root, const std::filesystem::path& file);

    // The frame id: `rel` itself, in its exact case. Linux file names are case-sensitive, so
    // IMG_0001.JPG and img_0001.jpg are two frames with two decisions.
    const std::string& id() const { return rel; }

    void serialize(std::string& out) const;
    static std::optional<FileKey> deserialize(std::string_view json);

    bool operator==(const FileKey&) const = default;
};

// The frame id of a file below the canonical session root: its path below the root, '/' between
// components, in its exact case, taken from the text alone (nothing on disk is consulted). Fails
// with "{} лежит вне съёмки {}" when the path does not lie below the root (a relative path, one
// with "." or ".." components, the root itself), and with "путь кадра {} не в UTF-8 - журнал не запомнит его точно,
// кадр пропущен" when its name is not UTF-8: the journal keeps texts, and two such names (a\xff.jpg,
// a\xfe.jpg) would read back as one. The scan reports such a file as skipped with this reason.
Result<std::string> frame_id_of(const std::filesystem::path& root, const std::filesystem::path& file);

// A photo's decision. Two decisions are equal when all four fields are.
struct Decision {
    std::optional<Verdict> verdict;
    std::uint8_t stars = 0;
    // A colour label code (1 red, 2 yellow, 3 green, 4 blue), stored as given without range check.
    std::optional<std::uint8_t> label;
    Actor actor = Actor::human;

    void serialize(std::string& out) const;
    static std::optional<Decision> deserialize(std::string_view json);

    bool operator==(const Decision&) const = default;
};

// The result of one journalled file action, tagged by "outcome".
struct Outcome {
    struct Moved {
        std::string dst;  // where the file now lies
        bool operator==(const Moved&) const = default;
    };
    struct Recycled {
        bool operator==(const Recycled&) const = default;
    };
    struct Destroyed {  // gone, but not into the Trash
        bool operator==(const Destroyed&) const = default;
    };
    struct Failed {
        std::string error;  // why the action failed
        bool operator==(const Failed&) const = default;
    };
    using Value = std::variant<Moved, Recycled, Destroyed, Failed>;

    Value value;

    Outcome() = default;
    template <class Kind, class = std::enable_if_t<std::is_constructible_v<Value, Kind&&>>>
    Outcome(Kind&& kind) : value(std::forward<Kind>(kind)) {}

    static Outcome moved(std::string dst) { return Moved{std::move(dst)}; }
    static Outcome failed(std::string error) { return Failed{std::move(error)}; }

    // The target of a moved outcome, none for the other kinds.
    const std::string* moved_dst() const;
    // The error text of a failed outcome, none for the other kinds.
    const std::string* failed_error() const;

    void serialize(std::string& out) const;
    static std::optional<Outcome> deserialize(std::string_view json);

    bool operator==(const Outcome&) const = default;
};

// What one record says happened, tagged by "type".
struct Event {
    // A session was opened on `root` by program version `version`.
    struct Started {
        std::string root;
        std::string version;
        bool operator==(const Started&) const = default;
    };
    // A photo's decision changed; `from` is none when it had no decision before.
    struct Set {
        FileKey key;
        std::optional<Decision> from;
        Decision to;
        bool operator==(const Set&) const = default;
    };
    struct Undo {
        bool operator==(const Undo&) const = default;
    };
    struct Redo {
        bool operator==(const Redo&) const = default;
    };
    // A file action of batch `op` is about to start.
    struct Intent {
        std::uint64_t op = 0;
        IntentKind kind = IntentKind::to_rejected;
        std::string src;
        std::optional<std::string> dst;
        bool operator==(const Intent&) const = default;
    };
    // A file action of batch `op` ended.
    struct Done {
        std::uint64_t op = 0;
        std::string src;
        Outcome outcome;
        bool operator==(const Done&) const = default;
    };
    // The scan could not analyse a file.
    struct Skipped {
        std::string path;
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    using Value = std::variant<Started, Set, Undo, Redo, Intent, Done, Skipped>;

    Value value;

    Event() = default;
    template <class Kind, class = std::enable_if_t<std::is_constructible_v<Value, Kind&&>>>
    Event(Kind&& kind) : value(std::forward<Kind>(kind)) {}

    // The JSON object of the event, "type" first, appended to `out`.
    void serialize(std::string& out) const;
    static std::optional<Event> deserialize(std::string_view json);

    bool operator==(const Event&) const = default;
};

// One record read back from the journal.
struct RecordIn {
    std::uint64_t seq = 0;
    std::int64_t ts = 0;  // informational: checked for form, never used
    Event ev;

    static std::optional<RecordIn> deserialize(std::string_view json);

    bool operator==(const RecordIn&) const = default;
};

// How a journal file ended. A bad line with more lines after it does not stop the reading: every
// line carries its own checksum, so the lines after it are read on their own.
enum class JournalStop {
    complete,           // every byte was read
    unterminated_tail,  // the bytes from good_len on hold no line feed
    bad_last_line,      // the line at good_len is bad and no line feed follows its own
    bad_line_inside,    // at least one bad line with more lines after it (see `bad_lines`)
};

// Where one line lies in the file: its first byte and its length with the line feed.
struct LineSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct JournalScan {
    std::vector<RecordIn> records;  // the good records, in file order
    std::vector<LineSpan> lines;    // each good record's line, beside `records`
    // The byte offsets of the bad lines with more lines after them, in file order.
    std::vector<std::uint64_t> bad_lines;
    // The byte offset where reading stopped: the end of the data, or the start of the torn tail
    // or of the bad last line.
    std::uint64_t good_len = 0;
    JournalStop stop = JournalStop::complete;
};

// The line format. Encoding, decoding and splitting keep no state.
struct JournalLine {
    // The complete line of one record, line feed included. Texts that are not valid UTF-8 are
    // written with U+FFFD in place of the invalid bytes, so every line written reads back.
    static std::string encode(std::uint64_t seq, std::int64_t ts, const Event& event);
    // One line without its line feed: the record, or none when the line is bad.
    static std::optional<RecordIn> decode(std::string_view line);
    // Splits a whole journal file into its good records and tells where and why reading stopped.
    static JournalScan scan_file(std::string_view bytes);
};

// The CRC-32 (IEEE 802.3, as zlib computes it) of the bytes; shared by the journal's checksum and
// the file key's tag.
std::uint32_t crc32_of(std::string_view bytes);

}  // namespace vt_photo_core
