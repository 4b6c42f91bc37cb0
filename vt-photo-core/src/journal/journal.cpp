/*
 * Turns journal events into lines of text and reads them back. Encoding writes a record as compact
 * JSON, then a tab, the CRC-32 of the JSON bytes in hexadecimal and a newline; decoding checks
 * that sum first and only then parses the JSON into typed values. The typed readers accept objects
 * or positional arrays and answer with an empty optional as soon as something does not fit, so a
 * half-read record is not returned. Tagged unions depend on one shared order: the name tables, the
 * variant alternatives and the case numbers in the readers must agree. Scanning a whole journal
 * splits it at newlines, decodes line by line and reports how far the content is usable.
 */
#include "vt_photo_core/journal/journal.hpp"

#include "vt_photo_core/base/json_reader.hpp"
#include "vt_photo_core/base/text.hpp"

#include <zlib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <limits>
#include <span>

namespace vt_photo_core {
namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Names of the enumerations, in declaration order.

constexpr std::array<std::string_view, 3> verdict_names{"keep", "maybe", "reject"};
constexpr std::array<std::string_view, 2> actor_names{"ai", "human"};
constexpr std::array<std::string_view, 3> intent_kind_names{"to_rejected", "recycle", "restore"};
// The position here is at once the index of the alternative in the variant of Event and the case
// number in read_event: "intent" is entry 4 and is read by case 4. Reordering one of the three
// without the others would write one tag and read another. Renaming an entry makes lines already
// written with the old name undecodable.
constexpr std::array<std::string_view, 7> event_names{"started", "set", "undo", "redo", "intent", "done", "skipped"};
// Bound to the variant of Outcome and the switch in read_outcome in the same way as the event
// names.
constexpr std::array<std::string_view, 4> outcome_names{"moved", "recycled", "destroyed", "failed"};

// The match is exact, including case. The index is cast straight to the enumeration, so
// enumerators must count up from 0 in table order; "human" at index 1 becomes Actor value 1.
template <class Enum, std::size_t N>
std::optional<Enum> from_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The compact writer. No white space; keys in the caller's order; texts escaped as below.

void write_text(std::string& out, std::string_view text) {
    // Invalid UTF-8 is repaired before it is written, since JSON text must be valid Unicode. The
    // recursion goes one level deep provided that to_valid_utf8 returns text that is_valid_utf8
    // accepts; the repaired text, not the original bytes, is what a reader gets back.
    if (!is_valid_utf8(text)) {
        write_text(out, to_valid_utf8(text));
        return;
    }
    constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below. As unsigned values they reach the last branch, and multi-byte
        // characters are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

template <class Integer>
void write_number(std::string& out, Integer value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room for them and its error code need not be checked.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Writes `,"key":` (or `"key":` for the first key of an object).
void write_key(std::string& out, std::string_view key) {
    // An open brace is the last character only directly after an object was opened, because values
    // end in a quote, a digit or a closing brace. The caller must have written that brace first:
    // back() on an empty string is undefined. Keys are not escaped, so they must be plain names.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// ---------------------------------------------------------------------------------------------
// The checking reader: the shared JSON reader refuses what the journal's grammar refuses before
// the tree exists: a key given twice in one object and nesting deeper than 128 levels. Numbers
// keep nlohmann's three kinds (unsigned, negative, float), so the typed reading below can refuse
// fractions, exponents and out-of-range values.

constexpr std::size_t max_depth = 128;

// One JSON text by RFC 8259, or none. nlohmann would skip a leading byte-order mark, which is not
// JSON white space, so it is refused here.
std::optional<Json> parse_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    Result<Json> read = read_json(text, RepeatedKey::refuse, max_depth);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

// The fields of an object given as a JSON object (any order, unknown keys skipped) or as a JSON
// array of its values in field order (after `skip` leading elements, the tag of a tagged union).
// A shortened array leaves its missing trailing fields absent; a longer one is bad. Absent fields
// are null pointers.
template <std::size_t N>
std::optional<std::array<const Json*, N>> fields_of(const Json& value, const std::array<std::string_view, N>& names,
                                                    std::size_t skip = 0) {
    // Starts with null pointers, the mark for an absent field. The pointers refer into `value`, so
    // the JSON tree must outlive their use.
    std::array<const Json*, N> fields{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            const auto it = value.find(std::string(names[i]));
            if (it != value.end()) fields[i] = &*it;
        }
        return fields;
    }
    if (value.is_array()) {
        // The first test must come before the subtraction, which is unsigned and would wrap for an
        // array shorter than `skip`. With N = 0 and skip = 1, an array passes only if it holds
        // just the tag.
        if (value.size() < skip || value.size() - skip > N) return std::nullopt;
        // For a "set" event given as ["set", K, null, D], with skip 1, K lands in field 0, the
        // null in field 1 and D in field 2. An explicit null element yields a pointer to a JSON
        // null, not a null pointer; read_nullable treats both alike, the plain readers refuse
        // both.
        for (std::size_t i = 0; i + skip < value.size(); ++i) fields[i] = &value[i + skip];
        return fields;
    }
    return std::nullopt;
}

// An absent field fails here like one of the wrong type, which is what makes a field required for
// the callers. The string is copied out of the tree.
bool read_text(const Json* value, std::string& out) {
    if (value == nullptr || !value->is_string()) return false;
    out = value->get_ref<const std::string&>();
    return true;
}

// Reads a whole number only if it fits the type of `out`, instead of letting the cast truncate it.
// For an 8-bit unsigned field, 255 is taken, while 256, -1 and 5.0 are refused. On failure `out`
// keeps its old value.
template <class Integer>
bool read_integer(const Json* value, Integer& out) {
    if (value == nullptr) return false;
    constexpr auto high = static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
    constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<Integer>::min());
    if (value->type() == Json::value_t::number_unsigned) {
        const auto number = value->get<std::uint64_t>();
        if (number > high) return false;
        out = static_cast<Integer>(number);
        return true;
    }
    // The parser uses this kind for numbers written with a minus sign; the check for a positive
    // value covers a tree built in another way.
    if (value->type() == Json::value_t::number_integer) {
        const auto number = value->get<std::int64_t>();
        if (number < low) return false;
        // The sign is tested before the cast, since a negative number turned unsigned would become
        // huge and be refused by mistake.
        if (number > 0 && static_cast<std::uint64_t>(number) > high) return false;
        out = static_cast<Integer>(number);
        return true;
    }
    // Floats end up here, even those with a whole value, as do strings, booleans and null.
    return false;
}

template <class Enum, std::size_t N>
bool read_enum(const Json* value, const std::array<std::string_view, N>& names, Enum& out) {
    if (value == nullptr || !value->is_string()) return false;
    const std::optional<Enum> found = from_name<Enum>(names, value->get_ref<const std::string&>());
    if (!found) return false;
    out = *found;
    return true;
}

// An optional field where absent and null both mean none.
template <class T, class Read>
bool read_nullable(const Json* value, std::optional<T>& out, Read read) {
    // Cleared first, so that `out` holds no earlier value when the field is absent or `read`
    // fails. The return value tells these apart: true with an empty `out` means none, false means
    // a malformed field.
    out.reset();
    if (value == nullptr || value->is_null()) return true;
    T item{};
    if (!read(value, item)) return false;
    out = std::move(item);
    return true;
}

// All four fields are required, so the tolerance of fields_of for short arrays does not help here:
// a missing trailing element arrives as a null pointer and is refused.
std::optional<FileKey> read_file_key(const Json* value) {
    if (value == nullptr) return std::nullopt;
    const auto fields = fields_of<4>(*value, {"rel", "size", "mtime_ms", "tag"});
    if (!fields) return std::nullopt;
    FileKey key;
    if (!read_text((*fields)[0], key.rel) || !read_integer((*fields)[1], key.size) ||
        !read_integer((*fields)[2], key.mtime_ms) || !read_integer((*fields)[3], key.tag)) {
        return std::nullopt;
    }
    return key;
}

// Only the actor is required. This mirrors Decision::serialize, which leaves out an empty verdict,
// zero stars and an empty label.
std::optional<Decision> read_decision(const Json* value) {
    if (value == nullptr) return std::nullopt;
    const auto fields = fields_of<4>(*value, {"verdict", "stars", "label", "actor"});
    if (!fields) return std::nullopt;
    const auto [verdict, stars, label, actor] = *fields;
    Decision decision;
    // The lambdas fix the table and the target type, because read_nullable cannot deduce its
    // reader from the bare name of a template.
    const auto read_verdict = [](const Json* v, Verdict& out) { return read_enum(v, verdict_names, out); };
    const auto read_label = [](const Json* v, std::uint8_t& out) { return read_integer(v, out); };
    if (!read_nullable(verdict, decision.verdict, read_verdict)) return std::nullopt;
    // Unlike verdict and label, the stars may be absent but not null. When absent, the value of a
    // default-constructed Decision stays; as serialize drops only 0, that default has to be 0 for
    // a round trip to hold.
    if (stars != nullptr && !read_integer(stars, decision.stars)) return std::nullopt;
    if (!read_nullable(label, decision.label, read_label)) return std::nullopt;
    if (!read_enum(actor, actor_names, decision.actor)) return std::nullopt;
    return decision;
}

// The tag of a tagged union: the value of `tag_key` in an object, the first element of an array.
std::optional<std::size_t> read_tag(const Json& value, std::string_view tag_key,
                                    std::span<const std::string_view> names) {
    // The result is the position of the tag in `names`, which the callers switch on. A missing
    // tag, one that is not a string and an unknown name all give none, so an event type that is
    // not in the table makes the whole record unreadable.
    const Json* tag = nullptr;
    if (value.is_object()) {
        const auto it = value.find(std::string(tag_key));
        if (it != value.end()) tag = &*it;
    } else if (value.is_array() && !value.empty()) {
        tag = &value[0];
    }
    if (tag == nullptr || !tag->is_string()) return std::nullopt;
    const std::string& text = tag->get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return std::nullopt;
}

// The tag is read first and decides which fields are looked up. In the array form it occupies
// element 0, hence the skip of 1 in the calls below: ["moved", "b/x.jpg"] gives dst from element
// 1.
std::optional<Outcome> read_outcome(const Json* value) {
    if (value == nullptr) return std::nullopt;
    const std::optional<std::size_t> kind = read_tag(*value, "outcome", outcome_names);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case 0: {
            const auto fields = fields_of<1>(*value, {"dst"}, 1);
            Outcome::Moved moved;
            if (!fields || !read_text((*fields)[0], moved.dst)) return std::nullopt;
            return Outcome(std::move(moved));
        }
        case 1:
        case 2: {
            // No fields to read, but the shape still matters: an array with elements after the tag
            // is refused, while further keys of an object are ignored.
            if (!fields_of<0>(*value, {}, 1)) return std::nullopt;
            if (*kind == 1) return Outcome(Outcome::Recycled{});
            return Outcome(Outcome::Destroyed{});
        }
        default: {
            const auto fields = fields_of<1>(*value, {"error"}, 1);
            Outcome::Failed failed;
            if (!fields || !read_text((*fields)[0], failed.error)) return std::nullopt;
            return Outcome(std::move(failed));
        }
    }
}

// Works like read_outcome, with one case for each alternative in the order of event_names. Nested
// values go through their own readers, and a failure in one of them rejects the entire event.
std::optional<Event> read_event(const Json* value) {
    if (value == nullptr) return std::nullopt;
    const std::optional<std::size_t> kind = read_tag(*value, "type", event_names);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case 0: {
            const auto fields = fields_of<2>(*value, {"root", "version"}, 1);
            Event::Started started;
            if (!fields || !read_text((*fields)[0], started.root) || !read_text((*fields)[1], started.version)) {
                return std::nullopt;
            }
            return Event(std::move(started));
        }
        case 1: {
            const auto fields = fields_of<3>(*value, {"key", "from", "to"}, 1);
            if (!fields) return std::nullopt;
            const auto [key_value, from_value, to_value] = *fields;
            std::optional<FileKey> key = read_file_key(key_value);
            std::optional<Decision> to = read_decision(to_value);
            if (!key || !to) return std::nullopt;
            Event::Set set{std::move(*key), std::nullopt, *to};
            // read_decision gives none both for a missing value and for a bad one. Absent and null
            // are therefore sorted out first, so that a malformed "from" fails the event instead
            // of passing as "no earlier decision".
            if (from_value != nullptr && !from_value->is_null()) {
                set.from = read_decision(from_value);
                if (!set.from) return std::nullopt;
            }
            return Event(std::move(set));
        }
        case 2:
        case 3: {
            // Further keys of an object are skipped like any unknown key; an array holds the tag only.
            if (!fields_of<0>(*value, {}, 1)) return std::nullopt;
            if (*kind == 2) return Event(Event::Undo{});
            return Event(Event::Redo{});
        }
        case 4: {
            const auto fields = fields_of<4>(*value, {"op", "kind", "src", "dst"}, 1);
            if (!fields) return std::nullopt;
            Event::Intent intent;
            // Only dst may be absent or null. The others are required, and the chain stops at the
            // first that does not fit.
            if (!read_integer((*fields)[0], intent.op) || !read_enum((*fields)[1], intent_kind_names, intent.kind) ||
                !read_text((*fields)[2], intent.src) || !read_nullable((*fields)[3], intent.dst, read_text)) {
                return std::nullopt;
            }
            return Event(std::move(intent));
        }
        case 5: {
            const auto fields = fields_of<3>(*value, {"op", "src", "outcome"}, 1);
            if (!fields) return std::nullopt;
            Event::Done done;
            if (!read_integer((*fields)[0], done.op) || !read_text((*fields)[1], done.src)) {
                return std::nullopt;
            }
            std::optional<Outcome> outcome = read_outcome((*fields)[2]);
            if (!outcome) return std::nullopt;
            done.outcome = std::move(*outcome);
            return Event(std::move(done));
        }
        default: {
            const auto fields = fields_of<2>(*value, {"path", "reason"}, 1);
            Event::Skipped skipped;
            if (!fields || !read_text((*fields)[0], skipped.path) || !read_text((*fields)[1], skipped.reason)) {
                return std::nullopt;
            }
            return Event(std::move(skipped));
        }
    }
}

std::optional<RecordIn> read_record(const Json& value) {
    // The record's array form holds exactly its three elements.
    if (value.is_array() && value.size() != 3) return std::nullopt;
    // A record has no tag, so nothing is skipped: element 0 is seq, element 1 ts and element 2 the
    // event.
    const auto fields = fields_of<3>(value, {"seq", "ts", "ev"});
    if (!fields) return std::nullopt;
    RecordIn record;
    if (!read_integer((*fields)[0], record.seq) || !read_integer((*fields)[1], record.ts)) {
        return std::nullopt;
    }
    std::optional<Event> event = read_event((*fields)[2]);
    if (!event) return std::nullopt;
    record.ev = std::move(*event);
    return record;
}

// Parses the text and hands the root to one of the readers above. The tree dies on return, which
// is fine because the readers copy texts and numbers out and keep no pointer into it.
template <class T, class Read>
std::optional<T> deserialize_with(std::string_view json, Read read) {
    std::optional<Json> value = parse_json(json);
    if (!value) return std::nullopt;
    return read(&*value);
}

// ---------------------------------------------------------------------------------------------
// The checksum field.

// An unsigned 32-bit hexadecimal number: an optional '+', then one or more hexadecimal digits of
// either case, leading zeros allowed.
std::optional<std::uint32_t> parse_checksum(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Tested after the sign is removed, so a lone '+' is refused as well as an empty text. A
    // second '+' fails in the loop as a non-digit.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Builds the number digit by digit: "1ff" goes 1, 31, 511. Checking the limit after each
        // digit, not at the end, keeps the 64-bit value from overflowing however long the text is;
        // "100000000" is refused at its ninth digit, while leading zeros cost nothing.
        value = value * 16 + digit;
        if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// -------------------------------------------------------------------------------------------------

std::string_view verdict_name(Verdict verdict) { return verdict_names[static_cast<std::size_t>(verdict)]; }
// The lookup is not range-checked, here as in the other name functions: the argument must be a
// declared enumerator, not an arbitrary number cast to the type.
std::string_view actor_name(Actor actor) { return actor_names[static_cast<std::size_t>(actor)]; }
std::string_view intent_kind_name(IntentKind kind) { return intent_kind_names[static_cast<std::size_t>(kind)]; }
std::optional<Verdict> verdict_from_name(std::string_view name) { return from_name<Verdict>(verdict_names, name); }
std::optional<Actor> actor_from_name(std::string_view name) { return from_name<Actor>(actor_names, name); }
std::optional<IntentKind> intent_kind_from_name(std::string_view name) {
    return from_name<IntentKind>(intent_kind_names, name);
}

// Called with a null buffer, zlib returns the required starting value. The crc32_z variant takes a
// size_t length, so long inputs need not be split. Encoding and decoding both use this function
// and must keep doing so for their sums to match.
std::uint32_t crc32_of(std::string_view bytes) {
    const uLong initial = ::crc32_z(0, nullptr, 0);
    return static_cast<std::uint32_t>(::crc32_z(initial, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Appends to `out`, as the other serialize methods do, so that nested values build one string
// without temporaries. The key order equals the field order in read_file_key. A result looks like
// {"rel":"a.jpg","size":10,"mtime_ms":5,"tag":0}.
void FileKey::serialize(std::string& out) const {
    out += '{';
    write_key(out, "rel");
    write_text(out, rel);
    write_key(out, "size");
    write_number(out, size);
    write_key(out, "mtime_ms");
    write_number(out, mtime_ms);
    write_key(out, "tag");
    write_number(out, tag);
    out += '}';
}

std::optional<FileKey> FileKey::deserialize(std::string_view json) {
    return deserialize_with<FileKey>(json, read_file_key);
}

// Leaves out what is unset, so a "keep" by a human without stars or label is just
// {"verdict":"keep","actor":"human"}. A label of 0 is still written, since the test asks whether
// there is a label, not whether it is zero.
void Decision::serialize(std::string& out) const {
    out += '{';
    if (verdict) {
        write_key(out, "verdict");
        write_text(out, verdict_name(*verdict));
    }
    if (stars != 0) {
        write_key(out, "stars");
        write_number(out, static_cast<unsigned>(stars));
    }
    if (label) {
        write_key(out, "label");
        write_number(out, static_cast<unsigned>(*label));
    }
    write_key(out, "actor");
    write_text(out, actor_name(actor));
    out += '}';
}

std::optional<Decision> Decision::deserialize(std::string_view json) {
    return deserialize_with<Decision>(json, read_decision);
}

// The pointer leads into this object and is valid only until the outcome is changed or destroyed;
// null means another alternative is held.
const std::string* Outcome::moved_dst() const {
    const auto* moved = std::get_if<Moved>(&value);
    return moved != nullptr ? &moved->dst : nullptr;
}

const std::string* Outcome::failed_error() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed != nullptr ? &failed->error : nullptr;
}

void Outcome::serialize(std::string& out) const {
    out += '{';
    write_key(out, "outcome");
    // The variant index picks the tag, which is why the table has to follow the order of the
    // alternatives.
    write_text(out, outcome_names[value.index()]);
    // Recycled and destroyed match neither branch and consist of the tag alone, as in
    // {"outcome":"recycled"}.
    if (const std::string* dst = moved_dst()) {
        write_key(out, "dst");
        write_text(out, *dst);
    } else if (const std::string* error = failed_error()) {
        write_key(out, "error");
        write_text(out, *error);
    }
    out += '}';
}

std::optional<Outcome> Outcome::deserialize(std::string_view json) {
    return deserialize_with<Outcome>(json, read_outcome);
}

void Event::serialize(std::string& out) const {
    out += '{';
    write_key(out, "type");
    write_text(out, event_names[value.index()]);
    // Undo and redo have no branch in this chain, so their object ends after the type:
    // {"type":"undo"}. A new alternative with fields needs a branch here, a name in event_names
    // and a case in read_event.
    if (const auto* started = std::get_if<Started>(&value)) {
        write_key(out, "root");
        write_text(out, started->root);
        write_key(out, "version");
        write_text(out, started->version);
    } else if (const auto* set = std::get_if<Set>(&value)) {
        write_key(out, "key");
        set->key.serialize(out);
        // An absent "from" is read back as no earlier decision, so omitting it loses nothing.
        if (set->from) {
            write_key(out, "from");
            set->from->serialize(out);
        }
        write_key(out, "to");
        set->to.serialize(out);
    } else if (const auto* intent = std::get_if<Intent>(&value)) {
        write_key(out, "op");
        write_number(out, intent->op);
        write_key(out, "kind");
        write_text(out, intent_kind_name(intent->kind));
        write_key(out, "src");
        write_text(out, intent->src);
        if (intent->dst) {
            write_key(out, "dst");
            write_text(out, *intent->dst);
        }
    } else if (const auto* done = std::get_if<Done>(&value)) {
        write_key(out, "op");
        write_number(out, done->op);
        write_key(out, "src");
        write_text(out, done->src);
        write_key(out, "outcome");
        done->outcome.serialize(out);
    } else if (const auto* skipped = std::get_if<Skipped>(&value)) {
        write_key(out, "path");
        write_text(out, skipped->path);
        write_key(out, "reason");
        write_text(out, skipped->reason);
    }
    out += '}';
}

std::optional<Event> Event::deserialize(std::string_view json) { return deserialize_with<Event>(json, read_event); }

std::optional<RecordIn> RecordIn::deserialize(std::string_view json) {
    std::optional<Json> value = parse_json(json);
    if (!value) return std::nullopt;
    return read_record(*value);
}

// Produces one complete line including its newline, ready to be appended. The sequence number and
// the time come from the caller and are not checked here.
std::string JournalLine::encode(std::uint64_t seq, std::int64_t ts, const Event& event) {
    std::string line;
    line.reserve(160);
    line += '{';
    write_key(line, "seq");
    write_number(line, seq);
    write_key(line, "ts");
    write_number(line, ts);
    write_key(line, "ev");
    event.serialize(line);
    line += '}';
    // Must be taken after the closing brace and before the tab is added: decode computes the sum
    // over exactly the bytes in front of the tab.
    const std::uint32_t checksum = crc32_of(line);
    // Padded to eight digits, so a sum of 0x1F is written as 0000001f.
    line += fmt::format("\t{:08x}\n", checksum);
    return line;
}

std::optional<RecordIn> JournalLine::decode(std::string_view line) {
    // Searches from the end for the separator. The JSON written by encode holds no raw tab, but a
    // text from elsewhere may have tabs as white space, and the last one still marks the checksum.
    // The line is expected without its newline.
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view json = line.substr(0, tab);
    const std::string_view checksum_text = line.substr(tab + 1);
    const std::optional<std::uint32_t> checksum = parse_checksum(trim_white_space(checksum_text));
    // The sum is compared before parsing, so damaged bytes are rejected without reaching the JSON
    // reader. It covers the text as it stands, not a rewritten form, so key order and spacing may
    // differ from what encode writes.
    if (!checksum || *checksum != crc32_of(json)) return std::nullopt;
    return RecordIn::deserialize(json);
}

// Collects the decodable records with their byte ranges; `records` and `lines` grow together, so
// equal indices belong to the same line. `good_len` is the length of the prefix to keep: the full
// size unless the end of the journal is damaged. Empty input is complete with nothing in it.
JournalScan JournalLine::scan_file(std::string_view bytes) {
    JournalScan scan;
    std::size_t offset = 0;
    scan.good_len = bytes.size();
    scan.stop = JournalStop::complete;
    while (offset < bytes.size()) {
        const std::size_t end = bytes.find('\n', offset);
        if (end == std::string_view::npos) {
            // Bytes without a closing newline are not decoded, even if they would form a valid
            // record. If the last newline is at offset 99 and more bytes follow, good_len becomes
            // 100.
            scan.good_len = offset;
            scan.stop = JournalStop::unterminated_tail;
            break;
        }
        // An empty line is passed over and counts neither as a record nor as bad.
        if (end > offset) {
            std::optional<RecordIn> record = decode(bytes.substr(offset, end - offset));
            if (record) {
                scan.records.push_back(std::move(*record));
                // The span includes the newline, so a line starting at 100 with its newline at 149
                // has length 50.
                scan.lines.push_back(LineSpan{offset, end + 1 - offset});
            } else if (bytes.find('\n', end + 1) == std::string_view::npos) {
                // No newline follows this bad line, so it is the last terminated one. The cut is
                // made at its start, which also drops an unterminated tail behind it.
                scan.good_len = offset;
                scan.stop = JournalStop::bad_last_line;
                break;
            } else {
                // More terminated lines follow, so only this offset is noted and the scan goes on
                // to recover the later records.
                scan.bad_lines.push_back(offset);
            }
        }
        offset = end + 1;
    }
    // Damage in the middle takes precedence over whatever was found at the end. Only `stop` is
    // replaced: `good_len` may still be shortened by a bad end, so it has to be looked at
    // separately.
    if (!scan.bad_lines.empty()) scan.stop = JournalStop::bad_line_inside;
    return scan;
}

}  // namespace vt_photo_core
