#include "vt_photo_core/fileops/xmp.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/platform/files.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vt_photo_core::xmp {
namespace {

constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Where the parser stands, for messages. Some expat releases answer -1 for a document that ends
// before it begins (or outside any event); a position before the start is the start.
XML_Index byte_position(XML_Parser parser) { return std::max<XML_Index>(XML_GetCurrentByteIndex(parser), 0); }

std::string decimal(std::uint8_t value) { return std::to_string(unsigned{value}); }

// `text` with each of `specials` among '&', '<', '>', '\'' and '"' replaced by its entity.
std::string escape_xml(std::string_view text, std::string_view specials) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (specials.find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The label of a new packet: '&', '<' and '"' only, as other tools write it.
constexpr std::string_view new_packet_specials = "&<\"";
// A new value in a rebuilt tag: the five standard entities.
constexpr std::string_view attribute_specials = "&<>'\"";

// ---- Reading one tag as written --------------------------------------------------------------

struct RawAttribute {
    std::string_view name;
    std::string_view value;  // between the quotes, as written
    char quote;              // ' or "
};

struct RawTag {
    std::string_view name;
    std::vector<RawAttribute> attributes;
    bool empty = false;  // written as <name .../>
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The tag's name, kind and attributes; a name that is not UTF-8, or a malformed or repeated
// attribute, is an error.
Result<RawTag> read_tag(std::string_view tag) {
    if (tag.size() < 3 || tag.front() != '<' || tag.back() != '>') {
        return make_error("атрибут не разобрался: тег не похож на тег: {}", to_valid_utf8(tag));
    }
    RawTag out;
    std::string_view body = tag.substr(1, tag.size() - 2);
    if (!body.empty() && body.back() == '/') {
        out.empty = true;
        body.remove_suffix(1);
    }
    std::size_t at = 0;
    while (at < body.size() && !is_xml_space(body[at])) ++at;
    out.name = body.substr(0, at);
    // The name is looked at before any attribute: a tag that is not ours is refused as such.
    if (!is_valid_utf8(out.name)) return make_error("имя элемента не UTF-8 - сайдкар не наш");
    while (true) {
        const std::size_t before_space = at;
        while (at < body.size() && is_xml_space(body[at])) ++at;
        if (at == body.size()) break;
        if (at == before_space) {
            return make_error("атрибут не разобрался: нет пробела перед атрибутом на {}-м байте тега", at + 1);
        }
        const std::size_t name_start = at;
        while (at < body.size() && body[at] != '=' && !is_xml_space(body[at])) ++at;
        const std::string_view name = body.substr(name_start, at - name_start);
        while (at < body.size() && is_xml_space(body[at])) ++at;
        if (name.empty() || at == body.size() || body[at] != '=') {
            return make_error("атрибут не разобрался: {} без значения", to_valid_utf8(name));
        }
        ++at;
        while (at < body.size() && is_xml_space(body[at])) ++at;
        if (at == body.size() || (body[at] != '"' && body[at] != '\'')) {
            return make_error("атрибут не разобрался: значение {} не в кавычках", to_valid_utf8(name));
        }
        const char quote = body[at++];
        const std::size_t close = body.find(quote, at);
        if (close == std::string_view::npos) {
            return make_error("атрибут не разобрался: значение {} не закрыто", to_valid_utf8(name));
        }
        for (const RawAttribute& seen : out.attributes) {
            if (seen.name == name) {
                return make_error("атрибут не разобрался: {} повторён", to_valid_utf8(name));
            }
        }
        out.attributes.push_back({name, body.substr(at, close - at), quote});
        at = close + 1;
    }
    return out;
}

// ---- Patching with expat ------------------------------------------------------------------------

// One change of the sidecar's bytes: [offset, offset + length) becomes replacement.
struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string replacement;
};

// Walks the parser's events and collects the edits; everything else keeps its bytes.
struct Patcher {
    XML_Parser parser = nullptr;
    std::string_view input;
    std::optional<std::uint8_t> rating;
    std::optional<std::string_view> label;
    SidecarFlags flags;
    int skip_depth = 0;               // above 0 inside an element being dropped
    std::size_t drop_start = 0;       // where the element being dropped begins
    std::vector<bool> open_is_empty;  // per open element: written as <name/>
    std::vector<Edit> edits;
    std::optional<Error> failure;

    void fail(Error error) {
        failure = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }

    // The bytes of the current event; markup never comes from an entity, since the default
    // handler keeps internal entities unexpanded.
    std::optional<std::pair<std::size_t, std::size_t>> current_span() const {
        const XML_Index index = XML_GetCurrentByteIndex(parser);
        const int count = XML_GetCurrentByteCount(parser);
        if (index < 0 || count < 0) return std::nullopt;
        const auto offset = static_cast<std::size_t>(index);
        const auto length = static_cast<std::size_t>(count);
        if (offset > input.size() || length > input.size() - offset) return std::nullopt;
        return std::pair{offset, length};
    }

    void on_start(std::string_view name) {
        if (failure) return;
        const auto span = current_span();
        if (!span || span->second == 0) {
            fail(make_error("сайдкар не разобрался (байт {}): тег не на своём месте", byte_position(parser)));
            return;
        }
        const auto [offset, length] = *span;
        const std::string_view raw = input.substr(offset, length);
        const bool empty = raw.size() >= 2 && raw.substr(raw.size() - 2) == "/>";
        open_is_empty.push_back(empty);
        if (skip_depth > 0) {
            if (!empty) ++skip_depth;
            return;
        }
        if (name == "xmp:Label" || (rating && name == "xmp:Rating")) {
            if (empty) {
                edits.push_back({offset, length, {}});
            } else {
                skip_depth = 1;
                drop_start = offset;
            }
            return;
        }
        Result<std::string> rewritten = rewrite_element_attrs(raw, rating, label, flags);
        if (!rewritten) {
            fail(std::move(rewritten).error());
            return;
        }
        if (*rewritten != raw) edits.push_back({offset, length, std::move(*rewritten)});
    }

    void on_end() {
        if (failure || open_is_empty.empty()) return;
        const bool empty = open_is_empty.back();
        open_is_empty.pop_back();
        if (empty || skip_depth == 0) return;
        if (--skip_depth > 0) return;
        const auto span = current_span();
        if (!span) {
            fail(make_error("сайдкар не разобрался (байт {}): конец тега не на своём месте", byte_position(parser)));
            return;
        }
        edits.push_back({drop_start, span->first + span->second - drop_start, {}});
    }
};

void XMLCALL on_start_element(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<Patcher*>(user)->on_start(name);
}

void XMLCALL on_end_element(void* user, const XML_Char* /*name*/) { static_cast<Patcher*>(user)->on_end(); }

// Text, comments, declarations and entity references: kept as they are (their bytes are never
// touched). Having this handler also keeps internal entities from being expanded.
void XMLCALL on_other(void* /*user*/, const XML_Char* /*text*/, int /*length*/) {}

class ParserHandle {
public:
    ParserHandle() : parser_(XML_ParserCreate("UTF-8")) {}
    ~ParserHandle() {
        if (parser_ != nullptr) XML_ParserFree(parser_);
    }
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
    XML_Parser get() const { return parser_; }

private:
    XML_Parser parser_;
};

// ---- Files --------------------------------------------------------------------------------------

// The sidecar temporaries of this process: those being written now (one entry per write), and
// the folders already cleared of older ones.
struct Temporaries {
    std::mutex mutex;
    std::multiset<std::filesystem::path> in_flight;
    std::set<std::filesystem::path> swept;
};

Temporaries& temporaries() {
    static Temporaries kept;
    return kept;
}

// Marks "<sidecar>.tmp" as being written for as long as the object lives.
class InFlight {
public:
    explicit InFlight(std::filesystem::path temporary) : temporary_(std::move(temporary)) {
        std::lock_guard lock(temporaries().mutex);
        temporaries().in_flight.insert(temporary_);
    }
    ~InFlight() {
        std::lock_guard lock(temporaries().mutex);
        temporaries().in_flight.erase(temporaries().in_flight.find(temporary_));
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::filesystem::path temporary_;
};

// How long a temporary must have lain untouched before it counts as left over: a write in progress
// touches its temporary within moments, so one this old belongs to a write that was cut off.
constexpr std::chrono::minutes stale_after{10};

bool untouched_for(const platform::EntryStat& entry, std::chrono::seconds age) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::seconds(entry.mtime.tv_sec) + age <= std::chrono::duration_cast<std::chrono::seconds>(now);
}

// The sidecar a temporary of ours was to become, read from the temporary's name: "<sidecar>.tmp",
// or the name a write takes when that one is taken (`TemporaryName::unique`); none for every
// other name.
std::optional<std::string> sidecar_of_temporary(std::string_view name) {
    constexpr std::string_view tmp = ".tmp";
    if (name.size() > tmp.size() && name.ends_with(tmp)) return std::string(name.substr(0, name.size() - tmp.size()));
    std::optional<platform::UniqueTemporaryName> unique = platform::read_unique_temporary_name(name);
    if (!unique) return std::nullopt;
    return std::move(unique->target);
}

bool is_plain_file(const platform::Dir& dir, const std::string& name) {
    Result<std::optional<platform::EntryStat>> entry = dir.stat_entry(name);
    return entry && *entry && (*entry)->is_regular;
}

// The one rule for what lies under a sidecar's temporary name, which the writer and the sweep both
// keep: it is the leftover of a write that was cut off, and goes, only when the photo it was for
// lies beside it as a plain file, and it is a plain file itself (never a link, a FIFO or a folder)
// that no write of this process has in flight and that nothing has touched for ten minutes.
// Anything else is left where it lies; the writer then writes under another name.
bool remove_stale_leftover(const platform::Dir& dir, const std::string& name, const std::string& photo) {
    if (!is_plain_file(dir, photo)) return false;
    Result<std::optional<platform::EntryStat>> entry = dir.stat_entry(name);
    if (!entry || !*entry || !(*entry)->is_regular || !untouched_for(**entry, stale_after)) return false;
    std::lock_guard lock(temporaries().mutex);
    if (temporaries().in_flight.contains(dir.entry_path(name))) return false;
    if (!dir.remove_file(name)) return false;
    log::info(log_target, "убран недописанный сайдкар {}", path_text(dir.entry_path(name)));
    return true;
}

// A write cut off between creating its temporary and renaming it (the process killed) leaves the
// temporary behind. The first write into a folder in each process removes such leftovers there:
// names of our temporaries for the sidecar of a photo of the same folder, under the one rule
// above. Every other name is left alone.
void sweep_stale_temporaries(const std::filesystem::path& folder) {
    {
        std::lock_guard lock(temporaries().mutex);
        if (!temporaries().swept.insert(folder).second) return;
    }
    Result<platform::Dir> dir = platform::Dir::open(folder);
    if (!dir) return;
    Result<std::vector<std::string>> names = dir->list();
    if (!names) return;
    std::multimap<std::string, std::string> photos_of;  // sidecar name → photo names
    for (const std::string& name : *names) {
        if (is_supported_image(name)) photos_of.emplace(sidecar_path(name).native(), name);
    }
    for (const std::string& name : *names) {
        const std::optional<std::string> sidecar = sidecar_of_temporary(name);
        if (!sidecar) continue;
        const auto [first, last] = photos_of.equal_range(*sidecar);
        for (auto photo = first; photo != last; ++photo) {
            if (remove_stale_leftover(*dir, name, photo->second)) break;
        }
    }
}

// Replaces the sidecar whole: the bytes go to "<sidecar>.tmp" beside it (a stale leftover there is
// cleared under the one rule; anything else there makes the write take a unique name), are
// synced, and renamed over it.
Result<void> replace_sidecar(const std::filesystem::path& photo, const std::filesystem::path& sidecar,
                             std::string_view bytes) {
    std::filesystem::path temporary = sidecar;
    temporary += ".tmp";
    if (Result<platform::Dir> dir = platform::Dir::open(sidecar.parent_path())) {
        remove_stale_leftover(*dir, temporary.filename().native(), photo.filename().native());
    }
    const InFlight writing(temporary);
    Result<platform::TemporaryFile> file =
        platform::TemporaryFile::create(sidecar, platform::TemporaryName::tmp_suffix);
    if (!file) return make_error("не создать {}", file.error().message());
    if (file->path() != temporary) {
        log::info(log_target, "{} занят не нашим файлом - сайдкар пишется через {}", path_text(temporary),
                  path_text(file->path()));
    }
    if (Result<void> written = file->write_synced(bytes); !written) {
        return make_error("не записать {}", written.error().message());
    }
    if (Result<void> renamed = std::move(*file).rename_over_target(); !renamed) {
        return make_error("не подменить {}", renamed.error().message());
    }
    return {};
}

}  // namespace

std::filesystem::path sidecar_path(const std::filesystem::path& photo) {
    std::filesystem::path out = photo;
    if (const PhotoFormat* format = photo_format(photo); format && format->sidecar == SidecarName::stem) {
        out.replace_extension("xmp");
        return out;
    }
    out += ".xmp";
    return out;
}

std::string new_packet(std::optional<std::uint8_t> rating, std::optional<std::string_view> label) {
    std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    out += "<rdf:RDF xmlns:rdf=\"";
    out += rdf_namespace;
    out += "\">";
    out += "<rdf:Description rdf:about=\"\" xmlns:xmp=\"";
    out += xmp_basic_namespace;
    out += '"';
    if (rating && *rating != 0) out += " xmp:Rating=\"" + decimal(*rating) + '"';
    if (label) out += " xmp:Label=\"" + escape_xml(*label, new_packet_specials) + '"';
    out += "/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return out;
}

Result<std::string> rewrite_element_attrs(std::string_view tag, std::optional<std::uint8_t> rating,
                                          std::optional<std::string_view> label, SidecarFlags& flags) {
    const RawTag raw = VT_TRY(read_tag(tag));
    const bool description = raw.name == "rdf:Description";

    const auto dropped = [&](std::string_view name) { return name == "xmp:Label" || (rating && name == "xmp:Rating"); };
    bool strip = false;
    for (const RawAttribute& attribute : raw.attributes) {
        if (dropped(attribute.name)) strip = true;
        if (attribute.name == "xmlns:xmp") flags.xmp_ns_declared = true;
    }
    bool first_description = false;
    if (description) {
        flags.description_found = true;
        if (!flags.first_description_done) {
            first_description = true;
            flags.first_description_done = true;
        }
    }
    if (!strip && !first_description) return std::string(tag);

    std::string out = "<";
    out += raw.name;
    for (const RawAttribute& attribute : raw.attributes) {
        if (dropped(attribute.name)) continue;
        out += ' ';
        out += attribute.name;
        out += "=\"";
        // Written between single quotes in the file, a double quote inside would end the value.
        out += attribute.quote == '"' ? std::string(attribute.value) : escape_xml(attribute.value, "\"");
        out += '"';
    }
    if (first_description) {
        if (!flags.xmp_ns_declared) {
            out += " xmlns:xmp=\"";
            out += xmp_basic_namespace;
            out += '"';
            flags.xmp_ns_declared = true;
        }
        if (rating && *rating != 0) out += " xmp:Rating=\"" + decimal(*rating) + '"';
        if (label) out += " xmp:Label=\"" + escape_xml(*label, attribute_specials) + '"';
    }
    out += raw.empty ? "/>" : ">";
    return out;
}

Result<std::string> patch_sidecar(std::string_view sidecar, std::optional<std::uint8_t> rating,
                                  std::optional<std::string_view> label) {
    // Tags are rebuilt in UTF-8, so anything else would come out mixed. The parser is told the
    // encoding too, but it still follows a UTF-16 byte-order mark or a UTF-16 '<' (a zero byte).
    if (const auto invalid = first_invalid_utf8(sidecar)) {
        return make_error("сайдкар не разобрался (байт {}): не UTF-8", *invalid);
    }
    if (const std::size_t zero = sidecar.find('\0'); zero != std::string_view::npos) {
        return make_error("сайдкар не разобрался (байт {}): нулевой байт", zero);
    }
    ParserHandle handle;
    if (handle.get() == nullptr) return make_error("не собрать сайдкар: нет памяти под разбор");
    Patcher patcher;
    patcher.parser = handle.get();
    patcher.input = sidecar;
    patcher.rating = rating;
    patcher.label = label;
    XML_SetUserData(handle.get(), &patcher);
    XML_SetStartElementHandler(handle.get(), on_start_element);
    XML_SetEndElementHandler(handle.get(), on_end_element);
    XML_SetDefaultHandler(handle.get(), on_other);

    const auto parse_error = [&]() -> Error {
        if (patcher.failure) return *patcher.failure;
        return make_error("сайдкар не разобрался (байт {}): {}", byte_position(handle.get()),
                          XML_ErrorString(XML_GetErrorCode(handle.get())));
    };
    // Fed in pieces, since expat counts a piece's length in an int.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < sidecar.size(); at += piece) {
        const std::size_t length = std::min(piece, sidecar.size() - at);
        if (XML_Parse(handle.get(), sidecar.data() + at, static_cast<int>(length), XML_FALSE) != XML_STATUS_OK) {
            return parse_error();
        }
    }
    if (XML_Parse(handle.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
        if (!patcher.failure && patcher.skip_depth > 0) {
            return make_error("сайдкар оборван внутри элемента");
        }
        return parse_error();
    }
    if (patcher.failure) return *patcher.failure;
    if (!patcher.flags.description_found) {
        return make_error("в сайдкаре нет ни одного rdf:Description - класть рейтинг некуда");
    }

    std::string out;
    out.reserve(sidecar.size() + 128);
    std::size_t at = 0;
    for (const Edit& edit : patcher.edits) {
        out.append(sidecar.substr(at, edit.offset - at));
        out += edit.replacement;
        at = edit.offset + edit.length;
    }
    out.append(sidecar.substr(at));
    return out;
}

Result<SidecarWrite> write_sidecar(const std::filesystem::path& photo, std::optional<std::uint8_t> rating,
                                   std::optional<std::string_view> label) {
    const std::filesystem::path sidecar = sidecar_path(photo);
    sweep_stale_temporaries(sidecar.parent_path());
    if (rating && *rating > 5) {
        log::warn(log_target, "рейтинг {} вне 0..=5, срезан до 5: {}", unsigned{*rating}, path_text(photo));
        rating = 5;
    }
    // A link, a folder or a FIFO under the sidecar's name is neither followed nor waited on.
    Result<std::optional<std::string>> existing = platform::read_regular_file(sidecar);
    if (!existing) return make_error("не прочитать {}", existing.error().message());
    if (!*existing) {
        VT_TRY(replace_sidecar(photo, sidecar, new_packet(rating, label)));
        return SidecarWrite::created;
    }
    VT_TRY(replace_sidecar(photo, sidecar, VT_TRY(patch_sidecar(**existing, rating, label))));
    return SidecarWrite::merged;
}

const std::filesystem::path* SidecarClaims::holder(const std::filesystem::path& sidecar) const {
    const auto found = holders_.find(sidecar.lexically_normal());
    return found == holders_.end() ? nullptr : &found->second;
}

void SidecarClaims::claim(const std::filesystem::path& sidecar, const std::filesystem::path& photo) {
    holders_.emplace(sidecar.lexically_normal(), photo.lexically_normal());
}

Result<SidecarWrite> write_sidecar(const std::filesystem::path& photo, std::optional<std::uint8_t> rating,
                                   std::optional<std::string_view> label, SidecarClaims& claims) {
    const std::filesystem::path sidecar = sidecar_path(photo);
    if (const std::filesystem::path* holder = claims.holder(sidecar);
        holder != nullptr && *holder != photo.lexically_normal()) {
        return make_error("сайдкар {} уже несёт рейтинг другого снимка ({}) - для {} не записан", path_text(sidecar),
                          path_text(*holder), path_text(photo));
    }
    Result<SidecarWrite> written = write_sidecar(photo, rating, label);
    if (written) claims.claim(sidecar, photo);
    return written;
}

}  // namespace vt_photo_core::xmp
