// Writes the seed corpora of the harnesses: fuzz_seeds <corpus folder>.
//
// Each harness gets <corpus folder>/<harness>/seed-<n>: journal lines and files written by the
// journal's own writer, sidecars as the patcher's tests and other tools write them, and small
// photos of every format from the test fixture writers (testing/photo_fixtures.hpp), with EXIF
// blocks in each container. scripts/fuzz adds the real camera files on top; nothing here is
// committed.
#include "vt_photo_core/fileops/xmp.hpp"
#include "vt_photo_core/journal/journal.hpp"

#include "journal_lines.hpp"
#include "photo_fixtures.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vt_photo_core;

namespace {

// The position in the list becomes the file's name, seed-000 for the first, so putting a new seed
// anywhere but at the end renames those after it. A second run replaces files of the same name but
// leaves higher numbers from an earlier, longer list in place.
void write_seeds(const std::filesystem::path& folder, const std::vector<std::string>& seeds) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Binary mode keeps line feeds, carriage returns and zero bytes exactly as built; several
        // seeds differ from others in just such bytes.
        std::ofstream out(folder / fmt::format("seed-{:03}", i), std::ios::binary | std::ios::trunc);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}

// Takes off the last character without looking at it, so the line must be non-empty and still end
// in its line feed, as a line fresh from JournalLine::encode does.
std::string without_feed(std::string line) {
    line.pop_back();
    return line;
}

// One record of every kind, with texts that need escapes, non-ASCII and extreme numbers.
std::vector<Event> sample_events() {
    const FileKey key{"sub/IMG_0001.CR2", 25'165'824, 1'700'000'000'123, 0xDEADBEEF};
    // The path has Cyrillic letters, two quotes, a tab and a backslash. The numbers sit at the
    // ends of their ranges: the largest size, the smallest time and a zero tag.
    const FileKey odd{"Съёмка/\"tab\there\"\\.jpg", UINT64_MAX, INT64_MIN, 0};
    const Decision reject{Verdict::reject, 0, std::nullopt, Actor::human};
    const Decision starred{Verdict::keep, 5, 4, Actor::ai};
    // The order counts: journal_line_seeds takes element 2, the Set of `odd`, to show an event
    // without its record. Put new events after it, or change that index too.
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
        Event::Done{3, "/s/_Rejected/c.jpg", Outcome::failed("Permission denied (код 0xd)")},
        Event::Skipped{"/s/broken.nef", "raw: не читается\n"},
    };
}

// The same records in the forms only other writers would use: arrays, nulls, keys reordered,
// white space, upper-case and padded checksums, a carriage return before the line feed.
std::vector<std::string> handwritten_json() {
    // The first text is purely positional: 5 is the sequence number, 0 the time, and the event's
    // name leads its own array. The others mix in a surrogate pair, an unknown member with nested
    // values, and the outermost 64-bit numbers.
    return {
        R"([5,0,["set",["a.jpg",1,2,3],null,["keep",2,null,"human"]]])",
        R"({"ev":{"to":{"actor":"ai","verdict":null,"label":null},"key":{"tag":1,"mtime_ms":-1,"size":0,"rel":""},"type":"set","from":null},"ts":0,"seq":1})",
        R"( { "seq" : 1 , "ts" : -1 , "ev" : [ "undo" ] } )",
        R"({"seq":2,"ts":3,"ev":{"type":"done","op":1,"src":"\u0041\ud83d\ude00","outcome":["moved","/x"]}})",
        R"({"seq":2,"ts":3,"ev":{"type":"intent","op":0,"kind":"restore","src":"a","dst":null,"extra":[{},[],true,1.5e3]}})",
        R"({"seq":18446744073709551615,"ts":-9223372036854775808,"ev":{"type":"redo","x":[[[[[]]]]]}})",
    };
}

// Builds single lines without their line feed, first the encoded samples numbered from 1, then
// texts the encoder would not write, and last bare JSON values with no checksum.
std::vector<std::string> journal_line_seeds() {
    std::vector<std::string> seeds;
    std::uint64_t seq = 1;
    for (const Event& event : sample_events()) {
        seeds.push_back(without_feed(JournalLine::encode(seq++, 1'700'000'000'000, event)));
    }
    // None of these texts holds a TAB character, so with_checksum keeps each one whole and appends
    // a TAB and the CRC-32.
    for (const std::string& json : handwritten_json()) seeds.push_back(fuzz::with_checksum(json));
    // The two checksums below are written out by hand, not computed, so a change to this text does
    // not carry over to them.
    const std::string undo = R"({"seq":2,"ts":1700000000000,"ev":{"type":"undo"}})";
    seeds.push_back(undo + "\t1C9EC739\r");
    // The same eight digits, now in lower case, behind a plus sign and three more zeros, with a
    // space and a no-break space before them and an ideographic space after.
    seeds.push_back(undo + "\t \u00a0+0001c9ec739\u3000");
    // Typed readers alone: an event, an outcome, a key and a decision without their record.
    std::string alone;
    // serialize appends to the string it is given, which is why it starts out empty. The Set of
    // `odd` brings the escapes and extreme numbers along.
    sample_events()[2].serialize(alone);
    seeds.push_back(alone);
    seeds.push_back(R"({"outcome":"failed","error":"x"})");
    seeds.push_back(R"({"rel":"a/b.jpg","size":1,"mtime_ms":2,"tag":3})");
    seeds.push_back(R"({"verdict":"maybe","stars":3,"label":2,"actor":"human"})");
    return seeds;
}

// Builds whole journal files: one intact, three damaged or repeated forms of it, a run of undo and
// redo, and one made of the handwritten records. The same list serves both journal_scan and
// session_replay.
std::vector<std::string> journal_file_seeds() {
    const std::vector<Event> events = sample_events();
    std::string all;
    std::uint64_t seq = 1;
    for (const Event& event : events) {
        // Each time is the base plus the sequence number, so the 14 records run from
        // 1'700'000'000'001 to 1'700'000'000'014 and both values rise together.
        all += JournalLine::encode(seq, 1'700'000'000'000 + static_cast<std::int64_t>(seq), event);
        ++seq;
    }

    std::vector<std::string> seeds;
    seeds.push_back(all);
    // Seven bytes are the final line feed and the six before it, so the last record ends in the
    // middle of its text while the earlier lines stay intact.
    seeds.push_back(all.substr(0, all.size() - 7));  // torn tail
    // The first copy already ends in a line feed, so two more make two empty lines. The second
    // copy starts again at sequence number 1.
    seeds.push_back(all + "\n\n" + all);             // empty lines, repeats
    std::string bad_inside = all;
    // The byte two places before the first TAB is still inside the first record's JSON. Flipping
    // one bit there always changes the CRC-32, so the stored checksum no longer matches, while the
    // line keeps its length and the lines after it are untouched.
    bad_inside[bad_inside.find('\t') - 2] ^= 0x20;  // a bad first line
    seeds.push_back(bad_inside);
    // Set, undo, redo and a new set after undos: the history and cursor paths.
    const FileKey a{"a.jpg", 1, 1, 1};
    // The two names differ only in letter case, and the numbers differ as well, so these are
    // separate keys.
    const FileKey b{"A.JPG", 2, 2, 2};
    // Two Sets meet three Undos, one more than there is to take back. The Redo brings back one
    // Set, so the other is still undone when the new Set arrives; the Redo after that follows a
    // fresh change, and the last Undo takes the change back.
    const std::vector<Event> replay = {
        Event::Set{a, std::nullopt, Decision{Verdict::keep, 0, std::nullopt, Actor::human}},
        Event::Set{b, std::nullopt, Decision{Verdict::reject, 1, 1, Actor::human}},
        Event::Undo{},
        Event::Undo{},
        Event::Undo{},
        Event::Redo{},
        Event::Set{a, std::nullopt, Decision{std::nullopt, 3, 2, Actor::human}},
        Event::Redo{},
        Event::Undo{},
    };
    std::string replayed;
    // Sequence numbers run downwards here, from 10 for the first of the nine lines to 2 for the
    // last, and each time is 0, so neither agrees with the order of the lines.
    seq = 10;
    for (const Event& event : replay) replayed += JournalLine::encode(seq--, 0, event);
    seeds.push_back(replayed);
    std::string arrays;
    // with_checksum gives a line without its end, so the line feed is added here to keep the
    // records apart.
    for (const std::string& json : handwritten_json()) arrays += fuzz::with_checksum(json) + "\n";
    seeds.push_back(arrays);
    return seeds;
}

// Puts `inside` into the packet as raw XML, so callers do their own escaping. Only the x and rdf
// prefixes are declared here; a caller that wants xmp declared must do it in its own element.
std::string wrapped(const std::string& inside, const std::string& before = "") {
    return before + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
           "http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + inside + "</rdf:RDF></x:xmpmeta>";
}

std::vector<std::string> sidecar_seeds() {
    // A std::string copy, because the literals below are joined to it with +.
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
        "    xmlns:xmp='" +
            xmp_ns +
            "' xmp:Rating='2' xmp:Label='Say \"hi\"'>\r\n"
            "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf&#233; &amp; bar</rdf:li></rdf:Alt></dc:title>\r\n"
            "   "
            "<acme:Tags><rdf:Bag><rdf:li>a&lt;b</rdf:li><rdf:li><![CDATA[<xmp:Label>x</xmp:Label>]]></rdf:li></"
            "rdf:Bag></acme:Tags>\r\n"
            "  </rdf:Description>\r\n </rdf:RDF>\r\n</x:xmpmeta>\r\n<?xpacket end=\"w\"?>",
        // Rating and label as elements, nested, empty and repeated.
        wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                "\">"
                "\n  <xmp:Rating>2</xmp:Rating>"
                "\n  <xmp:Label><rdf:Alt><rdf:li>Red</rdf:li><rdf:li/></rdf:Alt></xmp:Label>"
                "\n  <xmp:Label/>\n</rdf:Description>"),
        // Two Descriptions, the namespace declared early, labels on both.
        wrapped("<rdf:Description rdf:about=\"\" xmp:Label=\"Red\"/>"
                "<rdf:Description rdf:about=\"\" xmp:Rating=\"1\" "
                "xmp:Label=\"Blue\"><xmp:Rating>3</xmp:Rating></rdf:Description>",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
        // A DOCTYPE with internal entities, used in text and in an attribute.
        "<!DOCTYPE x:xmpmeta [<!ENTITY who \"Ann &amp; Bo\"><!ATTLIST rdf:Description xmp:Label CDATA \"Green\">]>" +
            wrapped("<rdf:Description rdf:about=\"&who;\" xmlns:xmp='" + xmp_ns + "'>&who;</rdf:Description>"),
        // No Description: refused.
        wrapped("<rdf:Bag/>"),
    };
    std::vector<std::string> seeds;
    // Each pair is what sidecar_patch reads first: the rating byte modulo 11, then the label byte
    // modulo 8. {4, 1} means rating 4 and Red, {10, 0} neither, {0, 5} rating 0 with the text full
    // of escapes, and {9, 7} a rating cut to 5 with the Cyrillic label. Changing the moduli or the
    // label table there changes what these pairs mean.
    const char choices[][2] = {{4, 1}, {10, 0}, {0, 5}, {9, 7}};
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        // The length 2 is spelled out because a pair has no terminator and {10, 0} holds a zero
        // byte. Seven sidecars share four pairs, so the fifth starts again with {4, 1} and the
        // last, without a Description, gets {0, 5}.
        seeds.push_back(std::string(choices[i % 4], 2) + sidecars[i]);
    }
    return seeds;
}

// ---- Photos ----------------------------------------------------------------------------------

using testing::TiffIfd;

// An EXIF block with every field the reader takes, in a TIFF of its own.
std::string exif_tiff(std::uint16_t orientation) {
    // Latitude 51 degrees 30 minutes south has 0/0 for its seconds, a fraction without a value.
    // Longitude 0 degrees 7 minutes 30 seconds is 0.125 degrees, and its reference is a lower-case
    // w.
    TiffIfd gps;
    gps.text(1, "S").rationals(2, {{51, 1}, {30, 1}, {0, 0}}).text(3, "w").rationals(4, {{0, 1}, {7, 1}, {30, 1}});
    TiffIfd exif;
    // 30 February has the right form but is no real day, and the exposure time 10/2500 is 1/250
    // left unreduced.
    exif.text(0x9003, "2024:02:30 12:34:56").text(0x9291, "07").rationals(0x829A, {{10, 2500}});
    exif.rationals(0x829D, {{28, 10}}).rationals(0x920A, {{243, 10}}).shorts(0x8827, {400});
    // The exposure bias of -2/3 needs signed fractions, unlike the other fractions in this block.
    exif.srationals(0x9204, {{-2, 3}}).shorts(0x9214, {2000, 1500, 300, 200});
    TiffIfd ifd0;
    // The maker ends in two spaces. The model has a zero byte in its middle, so its length of 8 is
    // passed along; without it the string would stop after Model.
    ifd0.text(0x010F, "Camera Maker  ").ascii(0x0110, std::string("Model\0X\0", 8)).shorts(0x0112, {orientation});
    ifd0.rationals(0x011A, {{300, 1}}).text(0x0132, "2024:05:01 12:34:56");
    ifd0.child(testing::tag_exif_ifd, exif).child(testing::tag_gps_ifd, gps);
    return testing::write_tiff(ifd0);
}

// PNG stores chunk lengths and checksums with the highest byte first: 0x01020304 becomes 01 02 03
// 04. The casts keep the low eight bits of each shift and are required, since braces refuse a
// narrowing conversion.
std::string big_endian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// Lowest byte first, as RIFF wants it: the value 15 in 3 bytes gives 0F 00 00. `bytes` may be at
// most 4, because a shift by 32 or more is undefined for this type; higher bytes of the value are
// dropped when fewer are asked for.
std::string little_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// The PNG with an eXIf chunk before its IEND.
std::string png_with_exif(const std::string& png, const std::string& tiff) {
    // The checksum of a PNG chunk covers its type and its data, while the length counts the data
    // alone, so the type is joined to the TIFF here and the length is taken from the TIFF.
    const std::string body = "eXIf" + tiff;
    const std::string chunk =
        big_endian32(static_cast<std::uint32_t>(tiff.size())) + body + big_endian32(crc32_of(body));
    // An IEND chunk is always 12 bytes: length, type and checksum of 4 each, with no data. The PNG
    // must therefore end exactly with it.
    return png.substr(0, png.size() - 12) + chunk + png.substr(png.size() - 12);
}

// The WebP in the extended layout (VP8X) with an EXIF chunk after the image.
std::string webp_with_exif(const std::string& webp, const std::string& tiff, std::uint32_t width,
                           std::uint32_t height) {
    // The VP8X payload is 10 bytes: one of flags, where 0x08 announces EXIF, three reserved, then
    // width and height less one in 3 bytes each. A picture of 16 by 8 is stored as 15 and 7. A
    // size of 0 would wrap around, and the alpha flag stays unset.
    std::string chunks = "VP8X" + little_endian(10, 4) + std::string(1, '\x08') + std::string(3, '\0') +
                         little_endian(width - 1, 3) + little_endian(height - 1, 3);
    // Skips RIFF, the file size and WEBP, 4 bytes each, and keeps the image chunk. The input must
    // be in the simple layout, without a VP8X chunk of its own.
    chunks += webp.substr(12);
    chunks += "EXIF" + little_endian(static_cast<std::uint32_t>(tiff.size()), 4) + tiff;
    // RIFF chunks start at even offsets. The padding byte is left out of the EXIF chunk's own
    // length but counts in the size of the file.
    if (tiff.size() % 2 == 1) chunks += '\0';
    // The RIFF size leaves out its own 8-byte header but includes the 4 bytes of WEBP, hence the +
    // 4.
    return "RIFF" + little_endian(static_cast<std::uint32_t>(chunks.size() + 4), 4) + "WEBP" + chunks;
}

// One list for each photo harness. `exif` repeats files from the other lists, with a choice byte
// in front.
struct PhotoSeeds {
    std::vector<std::string> jpeg, png, tiff, webp, gif, bmp, jxl, heif, raw, exif;
};

PhotoSeeds photo_seeds() {
    using testing::quadrant_image;
    PhotoSeeds seeds;
    const Image rgb = quadrant_image(16, 8, PixelLayout::rgb8);
    const Image rgba = quadrant_image(8, 8, PixelLayout::rgba8);
    const Image grey16 = quadrant_image(8, 4, PixelLayout::luma16);
    const std::string exif = exif_tiff(6);

    // Positions in these lists are used again below: the EXIF seeds take jpeg[2], png[4], webp[2],
    // tiff[0], heif[1] and raw[0]. The last JPEG claims 40000 by 30000, 1.2 billion pixels.
    seeds.jpeg = {testing::jpeg_bytes(rgb), testing::jpeg_bytes(quadrant_image(9, 7, PixelLayout::luma8), 50),
                  testing::jpeg_with_exif(testing::jpeg_bytes(rgb), exif_tiff(8)),
                  testing::header_only_jpeg(40000, 30000)};
    // 70000 is more than 16 bits can hold, which a PNG header allows and a JPEG header does not.
    seeds.png = {testing::png_bytes(rgb),
                 testing::png_bytes(rgba),
                 testing::png_bytes(grey16),
                 testing::png_bytes(quadrant_image(4, 4, PixelLayout::rgba16)),
                 png_with_exif(testing::png_bytes(rgb), exif),
                 testing::header_only_png(70000, 70000)};
    seeds.tiff = {testing::tiff_bytes(rgb, 6), testing::tiff_bytes(rgba), testing::tiff_bytes(grey16),
                  testing::tiff_bytes(quadrant_image(4, 4, PixelLayout::luma_alpha16), 3),
                  testing::header_only_tiff(100000, 100000, 3, 8)};
    // The 16 and 8 given to webp_with_exif repeat the size of `rgb` and must change with it, or
    // the VP8X header would contradict the image.
    seeds.webp = {testing::webp_bytes(rgb), testing::webp_bytes(rgba),
                  webp_with_exif(testing::webp_bytes(rgb), exif, 16, 8)};
    seeds.gif = {testing::gif_bytes(rgb)};
    seeds.bmp = {testing::bmp_bytes(rgb), testing::bmp_bytes(rgba)};
    seeds.jxl = {testing::jxl_bytes(rgb, 6), testing::jxl_bytes(grey16)};
    seeds.heif = {testing::heif_bytes(rgb), testing::heif_bytes(rgb, exif)};

    testing::DngOptions developed;
    developed.raw_width = 24;
    developed.raw_height = 16;
    developed.preview_width = 0;
    // Copied once the raw size is set, so all three files are 24 by 16. `bare` is copied from
    // `developed` as well, so the orientation 8 set on `previewed` does not reach it.
    testing::DngOptions previewed = developed;
    previewed.preview_width = 1600;
    previewed.preview_height = 8;
    previewed.orientation = 8;
    testing::DngOptions bare = developed;
    bare.exif = false;
    bare.preview_width = 32;
    bare.preview_height = 24;
    seeds.raw = {testing::dng_bytes(developed), testing::dng_bytes(previewed), testing::dng_bytes(bare)};

    // The EXIF reader's input: the choice byte (the container's number, plus 5 times the reader's
    // number, as exif_read takes them), then the file; each file for each of the three readers.
    const std::pair<char, const std::string*> files[] = {{0, &seeds.jpeg[2]}, {1, &exif},          {1, &seeds.tiff[0]},
                                                         {2, &seeds.png[4]},  {3, &seeds.webp[2]}, {4, &seeds.heif[1]},
                                                         {1, &seeds.raw[0]}};
    // The pointers lead into the other lists, and the loop adds to `exif` alone, so none of them
    // is invalidated by a growing vector.
    for (const auto& [container, file] : files) {
        // Container numbers stay below 5, so each pairing has a byte of its own from 0 to 14:
        // WebP, number 3, with reader 2 gives 13. Seven files and three readers make 21 seeds. The
        // cast is needed because the sum is an int, which cannot be joined to a string.
        for (char reader = 0; reader < 3; ++reader)
            seeds.exif.push_back(static_cast<char>(container + 5 * reader) + *file);
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // The folder names below must equal the names of the harnesses, since that is how each one's
    // corpus is told apart.
    const std::filesystem::path corpus = argv[1];
    write_seeds(corpus / "journal_line", journal_line_seeds());
    write_seeds(corpus / "journal_scan", journal_file_seeds());
    write_seeds(corpus / "session_replay", journal_file_seeds());
    write_seeds(corpus / "sidecar_patch", sidecar_seeds());
    // Built once and kept, because ten harnesses draw on it and the EXIF seeds reuse the photos of
    // the others.
    const PhotoSeeds photos = photo_seeds();
    write_seeds(corpus / "decode_jpeg", photos.jpeg);
    write_seeds(corpus / "decode_png", photos.png);
    write_seeds(corpus / "decode_tiff", photos.tiff);
    write_seeds(corpus / "decode_webp", photos.webp);
    write_seeds(corpus / "decode_gif", photos.gif);
    write_seeds(corpus / "decode_bmp", photos.bmp);
    write_seeds(corpus / "decode_jxl", photos.jxl);
    write_seeds(corpus / "decode_heif", photos.heif);
    write_seeds(corpus / "decode_raw", photos.raw);
    write_seeds(corpus / "exif_read", photos.exif);
    return 0;
}
