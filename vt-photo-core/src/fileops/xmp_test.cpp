/*
 * Exercises sidecar naming, creation, patching, claims and temporary files, mostly end to end: a
 * test plants files in its own temporary folder, calls `write_sidecar`, then compares the raw
 * bytes on disk and often reads the result back through exiv2 as an independent judge. The byte
 * comparisons show that foreign content survives, while the read-back shows that the packet still
 * means what was asked. `patch_sidecar` and `rewrite_element_attrs` are also called directly for
 * large input and for single tags. The writer remembers per process which folders it has swept, so
 * the tests about leftovers depend on a fresh folder and on which write into it comes first.
 */
#include "vt_photo_core/fileops/xmp.hpp"

#include "vt_photo_core/base/log.hpp"

#include "child_process.hpp"
#include "file_size_limit.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <exiv2/exiv2.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt_photo_core::xmp {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Spelled out here instead of using the writer's own constants, so a wrong namespace in the writer
// shows up as a mismatch.
const std::string xmp_ns = "http://ns.adobe.com/xap/1.0/";
const std::string rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// What another photo tool sees in a sidecar: the rating and label as exiv2 reads them.
struct ReadBack {
    // While this is false, the two values below say nothing about the sidecar.
    bool parsed = false;
    // Empty means the property is absent, which differs from a property holding an empty string.
    std::optional<std::string> rating;
    std::optional<std::string> label;
};

// Decodes the packet and looks up the two properties by key. A nonzero result from `decode`
// returns early with `parsed` still false, so a caller can tell an unreadable packet from one
// without rating and label.
ReadBack read_back(const std::string& packet) {
    ReadBack out;
    try {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpData data;
        if (Exiv2::XmpParser::decode(data, packet) != 0) return out;
        out.parsed = true;
        const auto rating = data.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
        if (rating != data.end()) out.rating = rating->toString();
        const auto label = data.findKey(Exiv2::XmpKey("Xmp.xmp.Label"));
        if (label != data.end()) out.label = label->toString();
    } catch (const std::exception&) {
        // The lookups run after `parsed` was set, so an exception from them has to take it back.
        out.parsed = false;
    }
    return out;
}

// Checks that exiv2 reads the sidecar with exactly this rating and label.
void expect_read_back(const std::filesystem::path& sidecar, std::optional<std::string> rating,
                      std::optional<std::string> label) {
    const ReadBack seen = read_back(read_file(sidecar));
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(seen.parsed) << read_file(sidecar);
    EXPECT_EQ(seen.rating, rating) << read_file(sidecar);
    EXPECT_EQ(seen.label, label) << read_file(sidecar);
}

// Swaps the first occurrence only. If `from` is missing the test is marked failed and the text
// comes back unchanged; EXPECT is used because ASSERT needs a function returning void.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A sidecar around the given Description(s).
std::string wrapped(const std::string& descriptions, const std::string& xmpmeta_attrs = "",
                    const std::string& rdf_attrs = "") {
    // The extra attributes are pasted straight after a closing quote, so a caller has to pass them
    // with a leading space.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" + xmpmeta_attrs + "><rdf:RDF xmlns:rdf=\"" + rdf_ns + "\"" +
           rdf_attrs + ">" + descriptions + "</rdf:RDF></x:xmpmeta>";
}

TEST(XmpSidecarPath, RawFormatsTakeTheStemOthersAppend) {
    struct Case {
        const char* photo;
        const char* sidecar;
    };
    // Only the last extension is replaced, so a.b.dng gives a.b.xmp. The name .dng has no
    // extension for std::filesystem, hence the suffix is appended. IMG_1 and IMG_1.CR2 end up with
    // the same sidecar name, the kind of clash `SidecarClaims` deals with.
    const std::vector<Case> cases = {
        {"/s/IMG_1.CR2", "/s/IMG_1.xmp"},
        {"/s/IMG_1.Cr3", "/s/IMG_1.xmp"},
        {"/s/a.b.dng", "/s/a.b.xmp"},
        {"/s/IMG_1.rw2", "/s/IMG_1.xmp"},
        {"/s/IMG_1.jpg", "/s/IMG_1.jpg.xmp"},
        {"/s/IMG_1.NRW", "/s/IMG_1.NRW.xmp"},
        {"/s/IMG_1.tiff", "/s/IMG_1.tiff.xmp"},
        {"/s/IMG_1", "/s/IMG_1.xmp"},
        {"/s/.dng", "/s/.dng.xmp"},
        {"/s/IMG_1.nef.jpg", "/s/IMG_1.nef.jpg.xmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(sidecar_path(c.photo), c.sidecar) << c.photo;
}

TEST(XmpWriteSidecar, NewPacketsByteForByte) {
    // The expected bytes are written out in full, including the byte-order mark inside the xpacket
    // header, so a change of order, quoting or spacing in `new_packet` fails here.
    const std::string head =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    const std::string tail = "/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    TempDir dir;

    const Result<SidecarWrite> red = write_sidecar(dir / "IMG_1.CR2", 4, "Red");
    ASSERT_TRUE(red) << red.error().message();
    EXPECT_EQ(*red, SidecarWrite::created);
    EXPECT_EQ(read_file(dir / "IMG_1.xmp"), head + " xmp:Rating=\"4\" xmp:Label=\"Red\"" + tail);
    expect_read_back(dir / "IMG_1.xmp", "4", "Red");

    // Rating 0 means no rating: `new_packet` writes neither attribute, and the head is followed
    // directly by the tail.
    const Result<SidecarWrite> bare = write_sidecar(dir / "IMG_2.jpg", 0, std::nullopt);
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ(*bare, SidecarWrite::created);
    EXPECT_EQ(read_file(dir / "IMG_2.jpg.xmp"), head + tail);
    expect_read_back(dir / "IMG_2.jpg.xmp", std::nullopt, std::nullopt);
    // The temporary became the sidecar by rename, so nothing may remain under its name.
    EXPECT_FALSE(std::filesystem::exists(dir / "IMG_2.jpg.xmp.tmp"));
}

TEST(XmpWriteSidecar, TwoRawsOfOneStemDoNotTakeEachOthersRating) {
    TempDir dir;
    // CR2 and DNG both take the stem, so both photos map to IMG_1.xmp. The claims object remembers
    // which photo wrote it, and is filled only after a successful write.
    SidecarClaims claims;
    const Result<SidecarWrite> first = write_sidecar(dir / "IMG_1.CR2", 2, "Red", claims);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, SidecarWrite::created);

    const Result<SidecarWrite> second = write_sidecar(dir / "IMG_1.DNG", 5, "Green", claims);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "сайдкар " + (dir / "IMG_1.xmp").string() +
                                            " уже несёт рейтинг другого снимка (" + (dir / "IMG_1.CR2").string() +
                                            ") - для " + (dir / "IMG_1.DNG").string() + " не записан");
    // The refusal comes before anything is read or written, so the first photo's values must still
    // be there.
    expect_read_back(dir / "IMG_1.xmp", "2", "Red");

    // The photo that holds it may write it again in the same run; a file of its own is untouched.
    const Result<SidecarWrite> again = write_sidecar(dir / "IMG_1.CR2", 3, "Red", claims);
    // The result is `merged` because the file already exists, no matter which photo created it.
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, SidecarWrite::merged);
    expect_read_back(dir / "IMG_1.xmp", "3", "Red");
    // A jpg appends its suffix, giving IMG_1.jpg.xmp, which has no holder yet.
    ASSERT_TRUE(write_sidecar(dir / "IMG_1.jpg", 1, std::nullopt, claims));
    expect_read_back(dir / "IMG_1.jpg.xmp", "1", std::nullopt);
}

TEST(XmpWriteSidecar, RatingAboveFiveIsCutWithAWarning) {
    TempDir dir;
    log::Capture capture;
    // The cut is made in `write_sidecar` before it chooses between a new packet and a patch;
    // `new_packet` and `patch_sidecar` would write the number they are given.
    ASSERT_TRUE(write_sidecar(dir / "a.jpg", 9, "Green"));
    EXPECT_TRUE(capture.contains(log::Level::warn, log_target, "рейтинг 9 вне 0..=5, срезан до 5:"));
    expect_read_back(dir / "a.jpg.xmp", "5", "Green");

    // Patching cuts it the same way.
    ASSERT_TRUE(write_sidecar(dir / "a.jpg", 200, "Green"));
    expect_read_back(dir / "a.jpg.xmp", "5", "Green");
}

TEST(XmpWriteSidecar, LabelEscaping) {
    // New packet: & < and " escaped, > kept. Patched: all five entities.
    TempDir dir;
    // Holds the characters on which the two escaping sets differ: '>' stays bare in a new packet
    // and becomes an entity in a patched tag.
    const std::string label = "&<\">";
    ASSERT_TRUE(write_sidecar(dir / "a.jpg", 1, label));
    EXPECT_NE(read_file(dir / "a.jpg.xmp").find("xmp:Label=\"&amp;&lt;&quot;>\"/>"), std::string::npos);
    expect_read_back(dir / "a.jpg.xmp", "1", label);

    // The label parameter is a view into the temporary string built here, which lives until the
    // end of this full expression and so outlasts the call.
    const Result<SidecarWrite> merged = write_sidecar(dir / "a.jpg", 1, label + "'");
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(*merged, SidecarWrite::merged);
    // The old label is dropped from the tag and the new one is appended last; the tag was written
    // as empty, so it still closes with "/>".
    EXPECT_NE(read_file(dir / "a.jpg.xmp").find("xmp:Label=\"&amp;&lt;&quot;&gt;&apos;\"/>"), std::string::npos);
    expect_read_back(dir / "a.jpg.xmp", "1", label + "'");
}

// A sidecar as another tool writes it: CRLF line ends, single quotes, comments, character
// references and namespaces of its own.
const std::string foreign_description =
    "<rdf:Description rdf:about=''\r\n"
    "    xmlns:xmp='http://ns.adobe.com/xap/1.0/'\r\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\r\n"
    "    xmlns:acme=\"http://example.com/acme/1.0/\"\r\n"
    "    xmp:Rating=\"1\" acme:Note='say \"cheese\" &amp; smile'\r\n"
    "    xmp:Label=\"Purple\">";
// Built from `foreign_description`, which must stay defined above it, since globals of one source
// file are initialized in order. The CDATA section holds text that looks like a label element;
// expat reports it as character data, so it must survive. The leading byte-order mark checks that
// edit offsets count from the first byte of the file.
const std::string foreign_sidecar =
    "\xEF\xBB\xBF<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other Tool 1.0\">\r\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
    "  <!-- written by another tool -->\r\n"
    "  " +
    foreign_description +
    "\r\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf&#233; &amp; bar</rdf:li></rdf:Alt></dc:title>\r\n"
    "   <acme:Tags><rdf:Bag><rdf:li>a&lt;b</rdf:li><rdf:li><![CDATA[<xmp:Label>not "
    "markup</xmp:Label>]]></rdf:li></rdf:Bag></acme:Tags>\r\n"
    "  </rdf:Description>\r\n"
    " </rdf:RDF>\r\n"
    "</x:xmpmeta>\r\n"
    "<?xpacket end=\"w\"?>";

TEST(XmpWriteSidecar, PatchKeepsEveryOtherByte) {
    TempDir dir;
    const auto sidecar = dir / "IMG_1.xmp";

    // Rating and label given: only the first Description is rebuilt; the double quotes of the
    // single-quoted value become &quot;.
    write_file(sidecar, foreign_sidecar);
    const Result<SidecarWrite> merged = write_sidecar(dir / "IMG_1.NEF", 3, "Blue");
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(*merged, SidecarWrite::merged);
    // Line breaks between attributes collapse to one space and single quotes become double ones.
    // The old rating and label vanish from their places and the new ones go to the end. "&amp;"
    // stays as it is because values are copied as written, not decoded and escaped again.
    const std::string rebuilt =
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:acme=\"http://example.com/acme/1.0/\""
        " acme:Note=\"say &quot;cheese&quot; &amp; smile\" xmp:Rating=\"3\" xmp:Label=\"Blue\">";
    // Swapping just this one tag in the original gives the whole expected file, so a changed byte
    // elsewhere, even a CRLF, fails the comparison.
    EXPECT_EQ(read_file(sidecar), replaced(foreign_sidecar, foreign_description, rebuilt));
    expect_read_back(sidecar, "3", "Blue");

    // No rating, no label: the existing rating stays, the label goes.
    write_file(sidecar, foreign_sidecar);
    ASSERT_TRUE(write_sidecar(dir / "IMG_1.NEF", std::nullopt, std::nullopt));
    // Without a new rating the old attribute is copied like the others, so it keeps its place
    // before acme:Note.
    const std::string kept_rating =
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:acme=\"http://example.com/acme/1.0/\""
        " xmp:Rating=\"1\" acme:Note=\"say &quot;cheese&quot; &amp; smile\">";
    EXPECT_EQ(read_file(sidecar), replaced(foreign_sidecar, foreign_description, kept_rating));
    expect_read_back(sidecar, "1", std::nullopt);

    // Rating 0 removes the rating and writes none.
    ASSERT_TRUE(write_sidecar(dir / "IMG_1.NEF", 0, "Red"));
    // This write patches the output of the previous step, which still had rating 1. A given
    // rating, even 0, drops the old one, and 0 adds nothing in its place.
    expect_read_back(sidecar, std::nullopt, "Red");
}

TEST(XmpWriteSidecar, RatingAndLabelElements) {
    TempDir dir;
    const auto sidecar = dir / "a.jpg.xmp";
    const std::string description_tag = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns + "\">";
    // The nested label checks the depth count. Label, Alt and li raise it to 3, and the end of li
    // lowers it to 2. The empty li changes nothing, since its start does not count and its end is
    // recognised through `open_is_empty`. The ends of Alt and Label bring it to 0, and the whole
    // span is dropped. The second label is itself empty and is dropped at its start event.
    const std::string original = wrapped(description_tag +
                                         "\n  <xmp:Rating>2</xmp:Rating>"
                                         "\n  <xmp:Label><rdf:Alt><rdf:li>Red</rdf:li><rdf:li/></rdf:Alt></xmp:Label>"
                                         "\n  <xmp:Label/>"
                                         "\n</rdf:Description>");

    // A rating given: the element goes and the attribute takes its place.
    write_file(sidecar, original);
    ASSERT_TRUE(write_sidecar(dir / "a.jpg", 5, "Green"));
    // Only the elements' own bytes go; the line breaks and indents around them stay, which leaves
    // the blank lines.
    EXPECT_EQ(read_file(sidecar), wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                                          "\" xmp:Rating=\"5\" xmp:Label=\"Green\">\n  \n  \n  \n</rdf:Description>"));
    expect_read_back(sidecar, "5", "Green");

    // No rating given: the element stays; label elements always go.
    write_file(sidecar, original);
    ASSERT_TRUE(write_sidecar(dir / "a.jpg", std::nullopt, "Yellow"));
    EXPECT_EQ(read_file(sidecar),
              wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                      "\" xmp:Label=\"Yellow\">\n  <xmp:Rating>2</xmp:Rating>\n  \n  \n</rdf:Description>"));
    expect_read_back(sidecar, "2", "Yellow");
}

TEST(XmpWriteSidecar, NamespaceDeclaredOnceWhereverItIs) {
    // The leading space is needed, as `wrapped` pastes this right after another attribute.
    const std::string declaration = " xmlns:xmp=\"" + xmp_ns + "\"";
    const std::string description = "<rdf:Description rdf:about=\"\"/>";
    struct Case {
        const char* where;
        std::string sidecar;
    };
    const std::vector<Case> cases = {
        {"x:xmpmeta", wrapped(description, declaration)},
        {"rdf:RDF", wrapped(description, "", declaration)},
        {"the Description", wrapped("<rdf:Description rdf:about=\"\"" + declaration + "/>")},
        {"nowhere", wrapped(description)},
    };
    // Start tags arrive in document order, so a declaration on an ancestor has set
    // `xmp_ns_declared` before the Description is rebuilt. One on the Description itself is
    // noticed while its attributes are scanned, before new ones are added; declaring it again
    // there would repeat an attribute, which is malformed XML.
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.xmp", c.sidecar);
        ASSERT_TRUE(write_sidecar(dir / "a.dng", 2, "Red")) << c.where;
        EXPECT_EQ(count_of(read_file(dir / "a.xmp"), "xmlns:xmp="), 1u) << c.where;
        expect_read_back(dir / "a.xmp", "2", "Red");
    }
}

TEST(XmpWriteSidecar, OnlyTheFirstDescriptionCarriesRatingAndLabel) {
    TempDir dir;
    // Has both properties to strip and one foreign property to keep. Left in place, its rating and
    // label would contradict those on the first Description.
    const std::string second_before = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                                      "\" xmp:Label=\"Red\" xmp:Rating=\"4\" xmp:Nickname=\"n\"/>";
    write_file(dir / "a.xmp", wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                                      "\" xmp:Rating=\"2\"/>" + second_before));
    ASSERT_TRUE(write_sidecar(dir / "a.arw", 1, "Green"));
    EXPECT_EQ(read_file(dir / "a.xmp"), wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns +
                                                "\" xmp:Rating=\"1\" xmp:Label=\"Green\"/>"
                                                "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" +
                                                xmp_ns + "\" xmp:Nickname=\"n\"/>"));
    expect_read_back(dir / "a.xmp", "1", "Green");
}

TEST(XmpPatchSidecar, LargeSidecarReadInPieces) {
    // Several mebibytes, so that tags and dropped elements straddle the pieces the parser is fed.
    std::string children;
    std::string kept;
    // Each list item takes about 30 bytes, so 120,000 of them make roughly 3.6 million. A label
    // element follows every 997th item, 121 in all, so dropped spans are spread over the whole
    // input.
    for (int i = 0; i < 120'000; ++i) {
        const std::string child = "<rdf:li>v&amp;" + std::to_string(i) + "</rdf:li>\r\n";
        children += child;
        // Collects the items without the labels, which is exactly what must remain inside the
        // list.
        kept += child;
        if (i % 997 == 0) children += "<xmp:Label>\n<rdf:Alt><rdf:li>Red</rdf:li></rdf:Alt></xmp:Label>";
    }
    // The xmp prefix is declared nowhere in the input. The parser is created without namespace
    // processing, so this is no error, and the patch has to add the declaration here.
    const std::string open_tag = "<rdf:Description rdf:about=\"\" xmlns:acme=\"urn:acme\">";
    const std::string sidecar =
        wrapped(open_tag + "<acme:list><rdf:Bag>" + children + "</rdf:Bag></acme:list></rdf:Description>");
    // Guards the point of the test: above 3 MiB, with pieces of 1 MiB, the parser is fed at least
    // four times.
    ASSERT_GT(sidecar.size(), 3u << 20);
    const Result<std::string> patched = patch_sidecar(sidecar, 3, "Blue");
    ASSERT_TRUE(patched) << patched.error().message();
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(*patched == wrapped("<rdf:Description rdf:about=\"\" xmlns:acme=\"urn:acme\" xmlns:xmp=\"" + xmp_ns +
                                    "\" xmp:Rating=\"3\" xmp:Label=\"Blue\"><acme:list><rdf:Bag>" + kept +
                                    "</rdf:Bag></acme:list></rdf:Description>"));
    const ReadBack seen = read_back(*patched);
    EXPECT_TRUE(seen.parsed);
    EXPECT_EQ(seen.rating, "3");
    EXPECT_EQ(seen.label, "Blue");
}

TEST(XmpWriteSidecar, BadSidecarsStayUntouched) {
    const std::string description = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns + "\">";
    // Contains a label element, which the patch drops; cutting the text inside it or just before
    // it reaches different errors.
    const std::string good = wrapped(description + "<xmp:Label>Red</xmp:Label></rdf:Description>");
    struct Case {
        const char* what;
        std::string sidecar;
        std::string message;
    };
    // Messages are matched as prefixes. A cut inside the label leaves `skip_depth` at 1 and gets
    // its own message; a cut before it gets expat's. In "<a><b></a>" byte 8 is the name after
    // "</". The invalid byte sits two past the '>' found, and its literal is split so that the
    // following 'd' is not read as part of the hex escape. The UTF-16 strings carry explicit
    // lengths because they contain zero bytes; without a byte-order mark such text passes the
    // UTF-8 check, and the zero at byte 1 stops it.
    const std::vector<Case> cases = {
        {"no Description", wrapped("<rdf:Bag/>"), "в сайдкаре нет ни одного rdf:Description - класть рейтинг некуда"},
        {"cut inside a dropped element", good.substr(0, good.find("Red</xmp:Label>")),
         "сайдкар оборван внутри элемента"},
        {"cut inside a tag", good.substr(0, 50), "сайдкар не разобрался (байт"},
        {"cut after a tag", good.substr(0, good.find("<xmp:Label>")), "сайдкар не разобрался (байт"},
        {"empty", "", "сайдкар не разобрался (байт 0): no element found"},
        {"mismatched end tag", "<a><b></a>", "сайдкар не разобрался (байт 8): mismatched tag"},
        {"invalid UTF-8 in text",
         replaced(good, ">Red<",
                  ">R\xE9"
                  "d<"),
         "сайдкар не разобрался (байт " + std::to_string(good.find(">Red<") + 2) + "): не UTF-8"},
        {"invalid UTF-8 in a dropped element's name",
         replaced(good, "xmp:Label>Red</xmp:Label", "xmp:Label\xFF>Red</xmp:Label\xFF"), "сайдкар не разобрался (байт"},
        {"Latin-1, as declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + replaced(good, ">Red<", ">Caf\xE9<"),
         "сайдкар не разобрался (байт"},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), "сайдкар не разобрался (байт 0): не UTF-8"},
        {"UTF-16 without a byte-order mark", std::string("<\0a\0/\0>\0", 8), "сайдкар не разобрался (байт 1)"},
        {"repeated attribute", wrapped("<rdf:Description rdf:about=\"\" rdf:about=\"x\"/>"),
         "сайдкар не разобрался (байт"},
        {"undefined entity", replaced(good, ">Red<", ">&red;<"), "сайдкар не разобрался (байт"},
        {"junk after the root", good + "<x/>", "сайдкар не разобрался (байт"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.xmp", c.sidecar);
        const Result<SidecarWrite> result = write_sidecar(dir / "a.orf", 3, "Red");
        ASSERT_FALSE(result) << c.what;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(result.error().message().rfind(c.message, 0), 0u) << c.what << ": " << result.error().message();
        // Patching happens in memory and fails before `replace_sidecar` is called, so neither the
        // sidecar nor a temporary may show a trace.
        EXPECT_EQ(read_file(dir / "a.xmp"), c.sidecar) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "a.xmp.tmp")) << c.what;
    }
}

TEST(XmpWriteSidecar, UnreadableSidecarIsAnError) {
    TempDir dir;
    // A folder under the sidecar's name has to be reported as an error; taken for a missing
    // sidecar, it would lead to a new packet being written.
    std::filesystem::create_directory(dir / "a.jpg.xmp");
    const Result<SidecarWrite> result = write_sidecar(dir / "a.jpg", 3, "Red");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().rfind("не прочитать " + (dir / "a.jpg.xmp").string() + ": ", 0), 0u)
        << result.error().message();
}

TEST(XmpWriteSidecar, FailedWriteLeavesNoTemporaryFile) {
    // The file size limit makes the write of the temporary file fail halfway.
    TempDir dir;
    const std::string existing =
        wrapped("<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + xmp_ns + "\" xmp:Rating=\"2\"/>");
    write_file(dir / "old.xmp", existing);
    // The first name takes the path that creates a packet, the second the path that patches
    // old.xmp.
    for (const char* photo : {"new.jpg", "old.dng"}) {
        // Run in a child process so that the size limit does not stay in force for the tests that
        // follow.
        const testing::ChildOutcome outcome = testing::run_in_child([&]() -> std::string {
            // Sixteen bytes are fewer than either packet needs, so creating the temporary succeeds
            // and writing it fails.
            if (!testing::limit_file_size(16)) return "no file size limit";
            const Result<SidecarWrite> result = write_sidecar(dir / photo, 4, "Red");
            if (result) return "the write went through";
            const std::string& message = result.error().message();
            // The empty string reports success; other text describes what went wrong.
            return message.rfind("не записать ", 0) == 0 ? "" : "wrong message: " + message;
        });
        EXPECT_TRUE(outcome.passed()) << photo << ": " << outcome.describe();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.jpg.xmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.jpg.xmp.tmp"));
    // The write fails before the rename, so the old sidecar keeps its bytes.
    EXPECT_EQ(read_file(dir / "old.xmp"), existing);
    EXPECT_FALSE(std::filesystem::exists(dir / "old.xmp.tmp"));
}

// What a write killed before its rename left behind goes at the first write into the folder:
// plain "*.xmp.tmp" files only, whichever photo they were for.
TEST(XmpWriteSidecar, FirstWriteIntoAFolderSweepsOnlyItsOwnStaleTemporaries) {
    TempDir dir;
    const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // The time is set after the content, because writing would refresh it. One hour is well beyond
    // the ten minutes after which a temporary counts as left over.
    const auto stale = [&](const std::filesystem::path& path, const std::string& content) {
        write_file(path, content);
        std::filesystem::last_write_time(path, an_hour_ago);
    };
    // The photos have to exist: a leftover is removed only if its photo lies beside it as a
    // regular file.
    write_file(dir / "a.jpg", "photo");
    write_file(dir / "IMG_1.CR2", "photo");
    write_file(dir / "c.jpg", "photo");
    stale(dir / "a.jpg.xmp.tmp", "<?xpacket half");
    stale(dir / "IMG_1.xmp.tmp", "");
    // Not the sidecar of a photo here, or still being written by someone: left alone.
    stale(dir / "notes.xmp.tmp", "mine");
    stale(dir / "gone.jpg.xmp.tmp", "no photo of that name");
    // Its photo exists, so the recent modification time alone protects this one.
    write_file(dir / "c.jpg.xmp.tmp", "fresh");
    write_file(dir / "notes.tmp", "mine");
    write_file(dir / "target", "keep me");
    std::filesystem::create_symlink(dir / "target", dir / "link.xmp.tmp");
    std::filesystem::create_directory(dir / "folder.xmp.tmp");
    // A folder named like a photo has no sidecar, nor a temporary of one.
    std::filesystem::create_directory(dir / "d.jpg");
    // The name fits the sidecar of d.jpg, but `remove_stale_leftover` requires the photo to be a
    // regular file.
    stale(dir / "d.jpg.xmp.tmp", "not ours");
    // The name a write takes when "<sidecar>.tmp" is taken is ours too.
    stale(dir / ".c.jpg.xmp.4242.0.part", "");
    // Differs from the name above by a letter where the number stood, so it must not be read as a
    // unique temporary name.
    stale(dir / ".c.jpg.xmp.x.0.part", "not that name");
    // This has to be the first write into the folder, as later ones skip the sweep. b.jpg itself
    // does not exist; writing a sidecar does not read the photo.
    ASSERT_TRUE(write_sidecar(dir / "b.jpg", 2, std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg.xmp.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "IMG_1.xmp.tmp"));
    EXPECT_EQ(read_file(dir / "notes.xmp.tmp"), "mine");
    EXPECT_EQ(read_file(dir / "gone.jpg.xmp.tmp"), "no photo of that name");
    EXPECT_EQ(read_file(dir / "c.jpg.xmp.tmp"), "fresh");
    EXPECT_EQ(read_file(dir / "notes.tmp"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xmp.tmp"));
    EXPECT_EQ(read_file(dir / "target"), "keep me");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.xmp.tmp"));
    EXPECT_EQ(read_file(dir / "d.jpg.xmp.tmp"), "not ours");
    EXPECT_FALSE(std::filesystem::exists(dir / ".c.jpg.xmp.4242.0.part"));
    EXPECT_EQ(read_file(dir / ".c.jpg.xmp.x.0.part"), "not that name");
    expect_read_back(dir / "b.jpg.xmp", "2", std::nullopt);
}

// Sets an entry's modification time an hour back, without following a link.
void age(const std::filesystem::path& path) {
    const timespec an_hour_ago{::time(nullptr) - 3600, 0};
    const timespec times[2] = {an_hour_ago, an_hour_ago};
    // Without the no-follow flag a link's target would be aged instead, and a link to nothing
    // would make the call fail.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What lies at a photo's "<sidecar>.tmp": the writer and the sweep keep one rule, so the same thing
// goes or stays whether the sweep meets it (at the first write into the folder) or the writer does
// (writing that very photo's sidecar later). Only a stale plain file of ours goes; the sidecar is
// written in every case, through another temporary name when needed, and no link is followed.
TEST(XmpWriteSidecar, WriterAndSweepTreatWhatLiesAtTheTemporaryNameAlike) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Receives the folder as well as the temporary's path, so a case can also place a link's
        // target there.
        std::function<void(const fs::path& dir, const fs::path& at)> plant;
        // Whether the planted entry must be gone afterwards; otherwise it must still be there with
        // the same file type.
        bool removed;
    };
    const auto stale_file = [](const fs::path&, const fs::path& at) {
        write_file(at, "<?xpacket half");
        age(at);
    };
    const Case cases[] = {
        {"a stale temporary", stale_file, true},
        {"a fresh temporary", [](const fs::path&, const fs::path& at) { write_file(at, "being written"); }, false},
        {"a stale link to a file",
         [](const fs::path& dir, const fs::path& at) {
             // A writer that followed the link would overwrite this content, which is checked at
             // the end.
             write_file(dir / "victim", "keep me");
             fs::create_symlink(dir / "victim", at);
             age(at);
         },
         false},
        {"a stale link to nothing",
         [](const fs::path& dir, const fs::path& at) {
             fs::create_symlink(dir / "ghost", at);
             age(at);
         },
         false},
        {"a stale FIFO",
         [](const fs::path&, const fs::path& at) {
             // Opening a FIFO can block until its other end is opened, so code that opened it
             // without a check could hang the test.
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
             age(at);
         },
         false},
        {"a stale folder",
         [](const fs::path&, const fs::path& at) {
             fs::create_directory(at);
             age(at);
         },
         false},
    };
    // Looks at the entry itself; following links would report a link to nothing as not found.
    const auto kind = [](const fs::path& at) { return fs::symlink_status(at).type(); };
    for (const Case& c : cases) {
        for (const bool sweep : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sweep ? ", met by the sweep" : ", met by the writer"));
            TempDir dir;
            write_file(dir / "a.jpg", "photo");
            write_file(dir / "b.jpg", "photo");
            const fs::path at = dir / "a.jpg.xmp.tmp";
            if (!sweep) {
                // Marks the folder as swept before anything is planted, so the later write for
                // a.jpg is the first to meet the entry.
                ASSERT_TRUE(write_sidecar(dir / "b.jpg", 1, std::nullopt));  // the sweep is done
            }
            c.plant(dir.path(), at);
            const fs::file_type planted = kind(at);
            if (sweep) {
                // First write into the folder, so its sweep meets the planted entry before a.jpg's
                // own write does.
                ASSERT_TRUE(write_sidecar(dir / "b.jpg", 1, std::nullopt));
            }
            const Result<SidecarWrite> written = write_sidecar(dir / "a.jpg", 4, "Red");
            ASSERT_TRUE(written) << written.error().message();
            // Removal also shows when the write reuses this name, since its rename moves the new
            // temporary away again.
            EXPECT_EQ(kind(at), c.removed ? fs::file_type::not_found : planted);
            EXPECT_EQ(kind(dir / "a.jpg.xmp"), fs::file_type::regular);
            expect_read_back(dir / "a.jpg.xmp", "4", "Red");
            if (fs::exists(dir / "victim")) {
                EXPECT_EQ(read_file(dir / "victim"), "keep me");
            }
            // A write through the dangling link would have created this target.
            EXPECT_FALSE(fs::exists(dir / "ghost"));
            // No temporary of the write is left behind, under either name.
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                // Unique temporary names end in ".part", so one left here would belong to a write
                // that fell back to such a name.
                EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
            }
        }
    }
}

TEST(XmpRewriteElementAttrs, TagsOneByOne) {
    // Shared by the calls below, so their order matters: the first Description seen uses up the
    // one chance to receive the new attributes.
    SidecarFlags flags;
    // Not a Description and nothing to strip: the same bytes.
    const std::string other = "<rdf:RDF  xmlns:rdf='x'\n>";
    // The double space, single quotes and line break would be normalised by a rebuild, so equality
    // proves that the tag was passed through.
    EXPECT_EQ(*rewrite_element_attrs(other, 1, "Red", flags), other);
    EXPECT_FALSE(flags.description_found);

    // A name that is not UTF-8 is refused, before its attributes are looked at.
    for (const char* tag : {"<a\xFF b=\"1\"/>", "<a\xFF b=1/>"}) {
        // The second tag also has an unquoted value, yet must give the same message, as the name
        // is checked first.
        const Result<std::string> foreign = rewrite_element_attrs(tag, 1, "Red", flags);
        ASSERT_FALSE(foreign) << tag;
        EXPECT_EQ(foreign.error().message(), "имя элемента не UTF-8 - сайдкар не наш") << tag;
    }

    // A malformed attribute is refused.
    const Result<std::string> broken = rewrite_element_attrs("<a b=1/>", 1, "Red", flags);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message().rfind("атрибут не разобрался: ", 0), 0u);

    // Only the first Description gets the new attributes; a later one is rebuilt only to strip.
    EXPECT_EQ(*rewrite_element_attrs("<rdf:Description a='1'>", 2, std::nullopt, flags),
              "<rdf:Description a=\"1\" xmlns:xmp=\"" + xmp_ns + "\" xmp:Rating=\"2\">");
    // The refused tags above left the flags alone, because reading the tag fails before they are
    // touched; this one call sets all three.
    EXPECT_TRUE(flags.first_description_done && flags.description_found && flags.xmp_ns_declared);
    // With nothing to strip, a later Description keeps even its single quotes.
    EXPECT_EQ(*rewrite_element_attrs("<rdf:Description a='1'/>", 2, std::nullopt, flags), "<rdf:Description a='1'/>");
    // Spaces around '=' are accepted. The value of b was in double quotes already, so its entity
    // and apostrophe are copied unchanged, and the stripped rating is not replaced on this later
    // tag.
    EXPECT_EQ(*rewrite_element_attrs("<rdf:Description xmp:Rating = '3' b=\"&quot;'\"/>", 2, std::nullopt, flags),
              "<rdf:Description b=\"&quot;'\"/>");
}

}  // namespace
}  // namespace vt_photo_core::xmp
