// Writes the seed corpora of the harnesses: fuzz_seeds <corpus folder>.
//
// Each harness gets <corpus folder>/<harness>/seed-<n>: journal lines and files written by the
// journal's own writer, sidecars as the patcher's tests and other tools write them. The long runs
// add the real camera files on top (scripts/fuzz); nothing here is committed.
#include "vt_photo_core/journal.hpp"
#include "vt_photo_core/xmp.hpp"

#include "journal_lines.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vt_photo_core;

namespace {

void write_seeds(const std::filesystem::path& folder, const std::vector<std::string>& seeds) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(folder / fmt::format("seed-{:03}", i), std::ios::binary | std::ios::trunc);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}

std::string without_feed(std::string line) {
    line.pop_back();
    return line;
}

// One record of every kind, with texts that need escapes, non-ASCII and extreme numbers.
std::vector<Event> sample_events() {
    const FileKey key{"sub/IMG_0001.CR2", 25'165'824, 1'700'000'000'123, 0xDEADBEEF};
    const FileKey odd{"Съёмка/\"tab\there\"\\.jpg", UINT64_MAX, INT64_MIN, 0};
    const Decision reject{Verdict::reject, 0, std::nullopt, Actor::human};
    const Decision starred{Verdict::keep, 5, 4, Actor::ai};
    return {
        Event::Started{"/home/u/Photos/2026-12-01", "0.1.0"},
        Event::Set{key, std::nullopt, reject},
        Event::Set{odd, starred, Decision{}},
        Event::Set{key, reject, Decision{Verdict::maybe, 255, 255, Actor::human}},
        Event::Undo{},
        Event::Redo{},
        Event::Intent{7, IntentKind::to_rejected, "/s/a.jpg", std::string("/s/_Rejected/a.jpg")},
        Event::Intent{UINT64_MAX, IntentKind::recycle, "/s/b.jpg", std::nullopt},
        Event::Intent{3, IntentKind::restore, "/s/_Rejected/c.jpg", std::string("/s/c.jpg")},
        Event::Done{7, "/s/a.jpg", Outcome::moved("/s/_Rejected/a.jpg")},
        Event::Done{8, "/s/b.jpg", Outcome::Recycled{}},
        Event::Done{8, "/s/d.jpg", Outcome::Destroyed{}},
        Event::Done{3, "/s/_Rejected/c.jpg", Outcome::failed("Permission denied (os error 13)")},
        Event::Skipped{"/s/broken.nef", "raw: не читается\n"},
    };
}

// The same records in the forms only other writers would use: arrays, nulls, keys reordered,
// white space, upper-case and padded checksums, a carriage return before the line feed.
std::vector<std::string> handwritten_json() {
    return {
        R"([5,0,["set",["a.jpg",1,2,3],null,["keep",2,null,"human"]]])",
        R"({"ev":{"to":{"actor":"ai","verdict":null,"label":null},"key":{"tag":1,"mtime_ms":-1,"size":0,"rel":""},"type":"set","from":null},"ts":0,"seq":1})",
        R"( { "seq" : 1 , "ts" : -1 , "ev" : [ "undo" ] } )",
        R"({"seq":2,"ts":3,"ev":{"type":"done","op":1,"src":"\u0041\ud83d\ude00","outcome":["moved","/x"]}})",
        R"({"seq":2,"ts":3,"ev":{"type":"intent","op":0,"kind":"restore","src":"a","dst":null,"extra":[{},[],true,1.5e3]}})",
        R"({"seq":18446744073709551615,"ts":-9223372036854775808,"ev":{"type":"redo","x":[[[[[]]]]]}})",
    };
}

std::vector<std::string> journal_line_seeds() {
    std::vector<std::string> seeds;
    std::uint64_t seq = 1;
    for (const Event& event : sample_events()) {
        seeds.push_back(without_feed(JournalLine::encode(seq++, 1'700'000'000'000, event)));
    }
    for (const std::string& json : handwritten_json()) seeds.push_back(fuzz::with_checksum(json));
    const std::string undo = R"({"seq":2,"ts":1700000000000,"ev":{"type":"undo"}})";
    seeds.push_back(undo + "\t1C9EC739\r");
    seeds.push_back(undo + "\t \u00a0+0001c9ec739\u3000");
    // Typed readers alone: an event, an outcome, a key and a decision without their record.
    std::string alone;
    sample_events()[2].serialize(alone);
    seeds.push_back(alone);
    seeds.push_back(R"({"outcome":"failed","error":"x"})");
    seeds.push_back(R"({"rel":"a/b.jpg","size":1,"mtime_ms":2,"tag":3})");
    seeds.push_back(R"({"verdict":"maybe","stars":3,"label":2,"actor":"human"})");
    return seeds;
}

std::vector<std::string> journal_file_seeds() {
    const std::vector<Event> events = sample_events();
    std::string all;
    std::uint64_t seq = 1;
    for (const Event& event : events) {
        all += JournalLine::encode(seq, 1'700'000'000'000 + static_cast<std::int64_t>(seq), event);
        ++seq;
    }

    std::vector<std::string> seeds;
    seeds.push_back(all);
    seeds.push_back(all.substr(0, all.size() - 7));                             // torn tail
    seeds.push_back(all + "\n\n" + all);                                        // empty lines, repeats
    std::string bad_inside = all;
    bad_inside[bad_inside.find('\t') - 2] ^= 0x20;                              // a bad first line
    seeds.push_back(bad_inside);
    // Set, undo, redo and a new set after undos: the history and cursor paths.
    const FileKey a{"a.jpg", 1, 1, 1};
    const FileKey b{"A.JPG", 2, 2, 2};
    const std::vector<Event> replay = {
        Event::Set{a, std::nullopt, Decision{Verdict::keep, 0, std::nullopt, Actor::human}},
        Event::Set{b, std::nullopt, Decision{Verdict::reject, 1, 1, Actor::human}},
        Event::Undo{}, Event::Undo{}, Event::Undo{}, Event::Redo{},
        Event::Set{a, std::nullopt, Decision{std::nullopt, 3, 2, Actor::human}},
        Event::Redo{}, Event::Undo{},
    };
    std::string replayed;
    seq = 10;
    for (const Event& event : replay) replayed += JournalLine::encode(seq--, 0, event);
    seeds.push_back(replayed);
    std::string arrays;
    for (const std::string& json : handwritten_json()) arrays += fuzz::with_checksum(json) + "\n";
    seeds.push_back(arrays);
    return seeds;
}

std::string wrapped(const std::string& inside, const std::string& before = "") {
    return before + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
           "http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + inside + "</rdf:RDF></x:xmpmeta>";
}

std::vector<std::string> sidecar_seeds() {
    const std::string xmp_ns(xmp::xmp_basic_namespace);
    const std::vector<std::string> sidecars = {
        xmp::new_packet(4, "Red"),
        xmp::new_packet(std::nullopt, std::nullopt),
        // Another tool's packet: CRLF, a byte-order mark, comments, entities, CDATA, single quotes.
        "\xEF\xBB\xBF<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other Tool 1.0\">\r\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
        "  <!-- written by another tool -->\r\n"
        "  <rdf:Description rdf:about=''\r\n    xmlns:dc='http://purl.org/dc/elements/1.1/'\r\n"
        "    xmlns:xmp='" + xmp_ns + "' xmp:Rating='2' xmp:Label='Say \"hi\"'>\r\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf&#233; &amp; bar</rdf:li></rdf:Alt></dc:title>\r\n"
        "   <acme:Tags><rdf:Bag><rdf:li>a&lt;b</rdf:li><rdf:li><![CDATA[<xmp:Label>x</xmp:Label>]]></rdf:li></rdf:Bag></acme:Tags>\r\n"
        "  </rdf:Description>\r\n </rdf:RDF>\r\n</x:xmpmeta>\r\n<?xpacket end=\"w\"?>",
        // Rating and label as elements, nested, empty and repeated.
        wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns + "\">"
                "\n  <xmp:Rating>2</xmp:Rating>"
                "\n  <xmp:Label><rdf:Alt><rdf:li>Red</rdf:li><rdf:li/></rdf:Alt></xmp:Label>"
                "\n  <xmp:Label/>\n</rdf:Description>"),
        // Two Descriptions, the namespace declared early, labels on both.
        wrapped("<rdf:Description rdf:about=\"\" xmp:Label=\"Red\"/>"
                "<rdf:Description rdf:about=\"\" xmp:Rating=\"1\" xmp:Label=\"Blue\"><xmp:Rating>3</xmp:Rating></rdf:Description>",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
        // A DOCTYPE with internal entities, used in text and in an attribute.
        "<!DOCTYPE x:xmpmeta [<!ENTITY who \"Ann &amp; Bo\"><!ATTLIST rdf:Description xmp:Label CDATA \"Green\">]>" +
            wrapped("<rdf:Description rdf:about=\"&who;\" xmlns:xmp='" + xmp_ns + "'>&who;</rdf:Description>"),
        // No Description: refused.
        wrapped("<rdf:Bag/>"),
    };
    std::vector<std::string> seeds;
    const char choices[][2] = {{4, 1}, {10, 0}, {0, 5}, {9, 7}};
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        seeds.push_back(std::string(choices[i % 4], 2) + sidecars[i]);
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    write_seeds(corpus / "journal_line", journal_line_seeds());
    write_seeds(corpus / "journal_scan", journal_file_seeds());
    write_seeds(corpus / "session_replay", journal_file_seeds());
    write_seeds(corpus / "sidecar_patch", sidecar_seeds());
    return 0;
}
