/*
 * Pins down the text form of the session journal, where a record is one line of JSON, a TAB, the
 * checksum of that JSON in hex and a line feed. The tests go from the inside out: exact bytes from
 * the encoder, then what the decoder accepts for the checksum and for the JSON, then how a scan of
 * whole contents treats damage. Writer and reader are held to different standards, since the
 * writer has one exact layout while the reader also takes other key orders, positional arrays and
 * unknown keys. Session::open_in cuts or rebuilds a journal from the offsets that the scan
 * reports, so the lengths checked here decide which bytes of a journal survive.
 */
#include "vt_photo_core/journal/journal.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vt_photo_core {
namespace {

// Compared byte for byte with the encoder's output. A change in key order or spacing would also
// change the checksum, so this text and the hex digits in the tests belong together.
constexpr std::string_view golden_json = R"({"seq":2,"ts":1700000000000,"ev":{"type":"undo"}})";

// A line whose checksum is right for the given JSON, without its line feed.
std::string line_of(std::string_view json) { return fmt::format("{}\t{:08x}", json, crc32_of(json)); }

// Gives the JSON of the event alone, without seq, ts and checksum, so a mismatch in the table
// below points at the event's own writer.
std::string serialized(const Event& event) {
    std::string out;
    event.serialize(out);
    return out;
}

TEST(JournalLine, GoldenLine) {
    const std::string line = JournalLine::encode(2, 1700000000000, Event::Undo{});
    EXPECT_EQ(line, std::string(golden_json) + "\t1c9ec739\n");
    // With 49 bytes of JSON, one TAB, eight hex digits and one line feed, the whole line is 59
    // bytes.
    EXPECT_EQ(golden_json.size(), 49u);
    // The decoder takes a line without its line feed, hence the size less one. The view points
    // into `line`, which has to outlive the call.
    const std::optional<RecordIn> record = JournalLine::decode(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (RecordIn{2, 1700000000000, Event::Undo{}}));
}

// Optional fields that are unset leave no key behind: an intent without a destination has no
// "dst", and a set without an earlier decision has no "from".
TEST(JournalLine, WriterLaysOutEveryKindInItsKeyOrder) {
    // The values sit at edges: a modification time before 1970 is negative, and 4294967295 is the
    // largest tag that fits 32 bits.
    const FileKey key{"sub/a.jpg", 123, -5, 4294967295u};
    // A default decision is written as its actor alone: an unset verdict, zero stars and an unset
    // label are all left out.
    const Decision human{};
    const Decision reject{Verdict::reject, 0, std::nullopt, Actor::human};
    // Without a verdict but with 3 stars and label 2, this gives
    // {"stars":3,"label":2,"actor":"ai"}.
    const Decision starred{std::nullopt, 3, 2, Actor::ai};
    const struct {
        Event event;
        std::string_view json;
    } cases[] = {
        {Event::Started{"/photos/shoot", "0.1.0"}, R"({"type":"started","root":"/photos/shoot","version":"0.1.0"})"},
        {Event::Set{key, std::nullopt, human},
         R"({"type":"set","key":{"rel":"sub/a.jpg","size":123,"mtime_ms":-5,"tag":4294967295},"to":{"actor":"human"}})"},
        {Event::Set{key, starred, reject},
         R"({"type":"set","key":{"rel":"sub/a.jpg","size":123,"mtime_ms":-5,"tag":4294967295},)"
         R"("from":{"stars":3,"label":2,"actor":"ai"},"to":{"verdict":"reject","actor":"human"}})"},
        {Event::Redo{}, R"({"type":"redo"})"},
        {Event::Intent{18446744073709551615u, IntentKind::to_rejected, "/s/a", std::string("/s/_Rejected/a")},
         R"({"type":"intent","op":18446744073709551615,"kind":"to_rejected","src":"/s/a","dst":"/s/_Rejected/a"})"},
        {Event::Intent{2, IntentKind::recycle, "/s/a", std::nullopt},
         R"({"type":"intent","op":2,"kind":"recycle","src":"/s/a"})"},
        {Event::Done{2, "/s/a", Outcome::moved("/s/b")},
         R"({"type":"done","op":2,"src":"/s/a","outcome":{"outcome":"moved","dst":"/s/b"}})"},
        {Event::Done{2, "/s/a", Outcome::Recycled{}},
         R"({"type":"done","op":2,"src":"/s/a","outcome":{"outcome":"recycled"}})"},
        {Event::Done{2, "/s/a", Outcome::Destroyed{}},
         R"({"type":"done","op":2,"src":"/s/a","outcome":{"outcome":"destroyed"}})"},
        {Event::Done{2, "/s/a", Outcome::failed("нет")},
         R"({"type":"done","op":2,"src":"/s/a","outcome":{"outcome":"failed","error":"нет"}})"},
        {Event::Skipped{"/s/b.nef", "raw: bad"}, R"({"type":"skipped","path":"/s/b.nef","reason":"raw: bad"})"},
    };
    for (const auto& c : cases) {
        // Compares text and not parsed values, so key order counts here although the reader would
        // accept another.
        EXPECT_EQ(serialized(c.event), c.json);
        // Every kind reads back to the same event, through a whole line.
        const std::string line = JournalLine::encode(7, -1, c.event);
        const std::optional<RecordIn> record = JournalLine::decode(std::string_view(line).substr(0, line.size() - 1));
        // A fatal check, because the next lines dereference the record. The first event that does
        // not read back therefore ends the loop and leaves the later cases untried.
        ASSERT_TRUE(record) << c.json;
        EXPECT_EQ(record->ev, c.event) << c.json;
        // A time before the epoch has to keep its sign through the round trip.
        EXPECT_EQ(record->ts, -1);
    }
}

TEST(JournalLine, TextsAreEscapedAndReadBack) {
    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and the "f" would become part of it.
    const std::string text = std::string(
                                 "a\tb\nc\"d\\e\x01"
                                 "f/g\x1f\x7f\b\f\r") +
                             "é снимок";
    const std::string line = JournalLine::encode(1, 0, Event::Skipped{text, "x"});
    // Of the tabs and line feeds in the line, one each may be raw: the separator and the
    // terminator. Those inside the text must be escaped, or the text would split the record.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_NE(line.find(R"("path":"a\tb\nc\"d\\e\u0001f/g\u001f)"
                        "\x7f"
                        R"(\b\f\ré снимок")"),
              std::string::npos)
        << line;
    // The checksum covers the raw UTF-8 bytes of the non-ASCII text.
    const std::size_t tab = line.find('\t');
    EXPECT_EQ(line.substr(tab + 1, 8), fmt::format("{:08x}", crc32_of(std::string_view(line).substr(0, tab))));
    const std::optional<RecordIn> record = JournalLine::decode(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(record);
    EXPECT_EQ(std::get<Event::Skipped>(record->ev.value).path, text);

    // Bytes that are not UTF-8 are written as U+FFFD, so the line still reads.
    const std::string broken = JournalLine::encode(1, 0,
                                                   Event::Skipped{"a\xff"
                                                                  "b",
                                                                  "x"});
    const std::optional<RecordIn> repaired = JournalLine::decode(std::string_view(broken).substr(0, broken.size() - 1));
    ASSERT_TRUE(repaired);
    // Three bytes went in and five come out, as the bad byte turns into the three bytes of U+FFFD.
    // The path no longer equals the original, which is why Session refuses such a key before
    // writing a decision.
    EXPECT_EQ(std::get<Event::Skipped>(repaired->ev.value).path,
              "a\xEF\xBF\xBD"
              "b");
}

// The checksum is read as a 32-bit hex number with surrounding white space removed, not as a fixed
// eight characters. Leading zeros and a plus sign pass, while "11c9ec739" has nine significant
// digits and overflows. Space inside the digits, a minus sign or no digits at all fail.
TEST(JournalLine, ChecksumForms) {
    const std::string json(golden_json);
    const struct {
        std::string checksum;
        bool good;
    } cases[] = {
        {"1c9ec739", true},
        {"1C9EC739", true},
        {"+1c9ec739", true},
        {"000000001c9ec739", true},
        {" 1c9ec739 ", true},
        {"1c9ec739\r", true},
        {"\xC2\xA0"
         "1c9ec739\xE3\x80\x80",
         true},  // no-break space and ideographic space
        {"-1c9ec739", false},
        {"11c9ec739", false},
        {"", false},
        {"+", false},
        {"1c9ec73g", false},
        {"1c9ec738", false},
        {"1c9e c739", false},
        {"1c9ec739\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JournalLine::decode(json + "\t" + c.checksum).has_value(), c.good) << c.checksum;
    }
    // No TAB at all; JSON differing in one byte from what the checksum covers.
    EXPECT_FALSE(JournalLine::decode(json));
    std::string changed = json;
    changed[8] = '3';
    EXPECT_FALSE(JournalLine::decode(changed + "\t1c9ec739"));
}

TEST(JournalLine, RecordForms) {
    // The record and its "ev" object are two levels, so 126 arrays reach a depth of 128, the
    // deepest that still reads.
    const std::string deep_ok =
        R"({"seq":1,"ts":0,"ev":{"type":"undo","x":)" + std::string(126, '[') + std::string(126, ']') + "}}";
    // One array more makes 129 levels, and the line is refused even though the deep value sits
    // under an unknown key.
    const std::string too_deep =
        R"({"seq":1,"ts":0,"ev":{"type":"undo","x":)" + std::string(127, '[') + std::string(127, ']') + "}}";
    // The limits come in pairs, such as stars 255 and 256 or seq 18446744073709551615 and one
    // above it. A null stands for an unset verdict, label, "from" or "dst", but is refused for
    // stars, seq and an error text.
    const struct {
        std::string json;
        bool good;
    } cases[] = {
        // Good: other key orders, unknown keys, arrays, tags anywhere, ranges at their limits.
        {R"({"ev":{"type":"undo"},"ts":5,"seq":1})", true},
        {R"({"seq":1,"ts":5,"extra":{"a":[1,2.5,null,true]},"ev":{"type":"undo"}})", true},
        {R"([1,5,{"type":"undo"}])", true},
        {R"([1,5,["undo"]])", true},
        {R"({"seq":1,"ts":5,"ev":{"type":"undo","op":1}})", true},
        {R"({"seq":1,"ts":5,"ev":{"op":4,"src":"a","kind":"restore","type":"intent"}})", true},
        {R"({"seq":1,"ts":5,"ev":["intent",4,"recycle","a"]})", true},
        {R"({"seq":1,"ts":5,"ev":["intent",4,"recycle","a",null]})", true},
        {R"({"seq":1,"ts":5,"ev":{"type":"intent","op":4,"kind":"recycle","src":"a","dst":null}})", true},
        {R"({"seq":1,"ts":5,"ev":["set",["a",1,-2,3],null,[null,7,null,"ai"]]})", true},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":3},"from":null,"to":{"stars":255,"label":0,"actor":"ai","verdict":null}}})",
         true},
        {R"({"seq":1,"ts":5,"ev":{"type":"done","op":1,"src":"a","outcome":["moved","b"]}})", true},
        {R"({"seq":1,"ts":5,"ev":{"type":"done","op":1,"src":"a","outcome":{"x":1,"outcome":"recycled"}}})", true},
        {R"({"seq":18446744073709551615,"ts":-9223372036854775808,"ev":{"type":"undo"}})", true},
        {R"( {"seq":1,"ts":5,"ev":{"type":"undo"}} )", true},
        {deep_ok, true},
        // Bad: duplicates, missing or mistyped fields, numbers out of range or with fractions.
        {R"({"seq":1,"seq":1,"ts":5,"ev":{"type":"undo"}})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"undo","x":{"a":1,"a":2}}})", false},
        {R"({"seq":1,"ts":5})", false},
        {R"({"seq":-1,"ts":5,"ev":{"type":"undo"}})", false},
        {R"({"seq":1.0,"ts":5,"ev":{"type":"undo"}})", false},
        {R"({"seq":1e0,"ts":5,"ev":{"type":"undo"}})", false},
        {R"({"seq":18446744073709551616,"ts":5,"ev":{"type":"undo"}})", false},
        {R"({"seq":1,"ts":9223372036854775808,"ev":{"type":"undo"}})", false},
        {R"({"seq":1,"ts":"5","ev":{"type":"undo"}})", false},
        {R"({"seq":null,"ts":5,"ev":{"type":"undo"}})", false},
        {R"([1,5])", false},
        {R"([1,5,["undo"],4])", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"Undo"}})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"rename"}})", false},
        {R"({"seq":1,"ts":5,"ev":{"op":1}})", false},
        {R"({"seq":1,"ts":5,"ev":["undo",1]})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":3},"to":{"verdict":"keep"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":3},"to":{"stars":256,"actor":"ai"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":3},"to":{"stars":null,"actor":"ai"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":4294967296},"to":{"actor":"ai"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":-1,"mtime_ms":2,"tag":3},"to":{"actor":"ai"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"set","key":{"rel":"a","size":1,"mtime_ms":2,"tag":3},"to":{"actor":"Human"}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"intent","op":4,"kind":"move","src":"a"}})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"done","op":1,"src":"a","outcome":{"outcome":"moved"}}})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"done","op":1,"src":"a","outcome":{"outcome":"failed","error":null}}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"started","root":"a"}})", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"skipped","path":"a","reason":1}})", false},
        {"\xEF\xBB\xBF"
         R"({"seq":1,"ts":5,"ev":{"type":"undo"}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"undo"}} x)", false},
        {R"({"seq":1,"ts":5,"ev":{"type":"skipped","path":"a)"
         "\x01"
         R"(","reason":"r"}})",
         false},
        {R"({"seq":1,"ts":5,"ev":{"type":"skipped","path":")"
         "\xff"
         R"(","reason":"r"}})",
         false},
        {too_deep, false},
    };
    for (const auto& c : cases) {
        // line_of supplies a matching checksum, so a refusal here comes from the JSON and not from
        // the checksum.
        EXPECT_EQ(JournalLine::decode(line_of(c.json)).has_value(), c.good) << c.json;
    }

    // Positional form: an event is its type followed by its fields, here key, from and to, and a
    // decision lists verdict, stars, label and actor.
    const std::optional<RecordIn> seven =
        JournalLine::decode(line_of(R"({"seq":1,"ts":5,"ev":["set",["a",1,-2,3],null,[null,7,null,"ai"]]})"));
    ASSERT_TRUE(seven);
    const auto& set = std::get<Event::Set>(seven->ev.value);
    EXPECT_EQ(set.key, (FileKey{"a", 1, -2, 3}));
    EXPECT_EQ(set.from, std::nullopt);
    // Seven stars come back as seven: the reader checks that the number fits a byte, and the cap
    // at 5 is applied by Session when the user sets stars.
    EXPECT_EQ(set.to, (Decision{std::nullopt, 7, std::nullopt, Actor::ai}));
}

// A bad line counts as the last one while no further line feed follows it, and as one inside once
// another terminated line does, even an empty one. Session::open_in cuts the file after the first
// kind and rebuilds the journal after the second.
TEST(JournalLine, ScanStops) {
    // Both good lines are 47 bytes long: 37 of JSON, the TAB, eight digits and the line feed.
    const std::string a = JournalLine::encode(1, 0, Event::Undo{});
    const std::string b = JournalLine::encode(2, 0, Event::Redo{});
    // Refused whatever its checksum, since ts and ev are missing. It takes 19 bytes with its line
    // feed.
    const std::string bad = "{\"seq\":3}\t00000000\n";
    const struct {
        std::string name;
        std::string bytes;
        JournalStop stop;
        // The length up to which the contents may stay. For the torn tail it is 47 of 57 bytes;
        // with a bad line inside it spans the damaged lines too, 113 for a + bad + b, and leaves
        // out the trailing "xx".
        std::uint64_t good_len;
        std::size_t records;
    } cases[] = {
        {"empty", "", JournalStop::complete, 0, 0},
        {"complete", a + b, JournalStop::complete, (a + b).size(), 2},
        {"empty line skipped", a + "\n" + b, JournalStop::complete, (a + b).size() + 1, 2},
        {"no final line feed", a + b.substr(0, b.size() - 1), JournalStop::unterminated_tail, a.size(), 1},
        {"torn tail", a + b.substr(0, 10), JournalStop::unterminated_tail, a.size(), 1},
        {"bad last line", a + bad, JournalStop::bad_last_line, a.size(), 1},
        {"bad line, then bytes without line feed", a + bad + "xx", JournalStop::bad_last_line, a.size(), 1},
        {"only a carriage return", a + "\r\n", JournalStop::bad_last_line, a.size(), 1},
        {"bad line, then an empty line", a + bad + "\n", JournalStop::bad_line_inside, (a + bad).size() + 1, 1},
        {"bad line, then good lines read on", a + bad + b + bad + a, JournalStop::bad_line_inside,
         (a + bad + b + bad + a).size(), 3},
        {"bad line inside, then a torn tail", a + bad + b + "xx", JournalStop::bad_line_inside, (a + bad + b).size(),
         2},
        {"carriage return before line feed", a.substr(0, a.size() - 1) + "\r\n" + b, JournalStop::complete,
         a.size() + b.size() + 1, 2},
    };
    for (const auto& c : cases) {
        const JournalScan scan = JournalLine::scan_file(c.bytes);
        EXPECT_EQ(scan.stop, c.stop) << c.name;
        EXPECT_EQ(scan.good_len, c.good_len) << c.name;
        EXPECT_EQ(scan.records.size(), c.records) << c.name;
        // Spans and records run in parallel: Session pairs them by index when it copies good lines
        // into a fresh journal.
        EXPECT_EQ(scan.lines.size(), c.records) << c.name;
    }
    // The last line repeats seq 1 after seq 2 and still counts, so a scan does not ask for rising
    // numbers.
    const JournalScan inside = JournalLine::scan_file(a + bad + b + bad + a);
    // Byte offsets of the bad lines, in file order: 47, then 47 + 19 + 47 = 113. Session takes the
    // front one as the point after which undo and redo records are dropped.
    EXPECT_EQ(inside.bad_lines, (std::vector<std::uint64_t>{a.size(), (a + bad + b).size()}));
    // The second good record starts at 47 + 19 = 66, past the bad line.
    EXPECT_EQ(inside.lines[1].offset, (a + bad).size());
    // The length includes the line feed. Session joins these spans with nothing between them, so
    // without it the copied records would run together.
    EXPECT_EQ(inside.lines[1].length, b.size());
}

}  // namespace
}  // namespace vt_photo_core
