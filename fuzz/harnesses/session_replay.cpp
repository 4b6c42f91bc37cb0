// Opening a session on any journal file: the replay, the cut of a torn tail and the setting aside
// of a damaged journal, whose good records go on in a fresh one.
//
// The bytes are tried as given and with every line's checksum made right. After the open, the
// session's memory must equal a plain fold of the records (the decisions in force rebuilt from
// scratch rather than stepped), and the journal on disk must read whole: the good records, then
// the new started record; a damaged journal is kept whole beside it.
#include "fuzz_support.hpp"
#include "journal_lines.hpp"

#include "vt_photo_core/journal/session.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace vt_photo_core;

namespace {

struct Folders {
    std::filesystem::path root;
    std::filesystem::path base;
    std::filesystem::path session;  // where the journal lies
};

const Folders& folders() {
    static const Folders made = [] {
        Folders out;
        out.root = fuzz::scratch_folder() / "shoot";
        out.base = fuzz::scratch_folder() / "base";
        std::filesystem::create_directories(out.root);
        out.root = std::filesystem::canonical(out.root);
        out.session = out.base / "Marlowen" / "sessions" / session_dir_name(out.root);
        std::filesystem::create_directories(out.session);
        return out;
    }();
    return made;
}

// What the session must hold after replaying these records, folded the plain way.
struct Model {
    std::uint64_t seq = 0;
    std::vector<DecisionChange> history;
    std::uint64_t cursor = 0;
    std::uint64_t next_op = 1;
    std::map<std::uint64_t, std::vector<IntentEntry>> intents;
    std::map<std::uint64_t, std::vector<DoneEntry>> dones;
    std::vector<std::pair<std::string, std::string>> skipped;

    void apply(const RecordIn& record) {
        seq = std::max(seq, record.seq);
        std::visit(
            [this](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, Event::Set>) {
                    history.resize(std::min<std::uint64_t>(history.size(), cursor));
                    history.push_back(DecisionChange{kind.key, kind.to, kind.from});
                    cursor = history.size();
                } else if constexpr (std::is_same_v<Kind, Event::Undo>) {
                    if (cursor > 0) --cursor;
                } else if constexpr (std::is_same_v<Kind, Event::Redo>) {
                    if (cursor < history.size()) ++cursor;
                } else if constexpr (std::is_same_v<Kind, Event::Intent>) {
                    if (kind.op < UINT64_MAX) next_op = std::max(next_op, kind.op + 1);
                    intents[kind.op].push_back(IntentEntry{kind.kind, kind.src, kind.dst});
                } else if constexpr (std::is_same_v<Kind, Event::Done>) {
                    dones[kind.op].push_back(DoneEntry{kind.src, kind.outcome});
                } else if constexpr (std::is_same_v<Kind, Event::Skipped>) {
                    skipped.emplace_back(kind.path, kind.reason);
                }
            },
            record.ev.value);
    }

    // The decisions in force: the latest of the first `cursor` entries per photo.
    std::map<std::string, std::pair<FileKey, Decision>> current() const {
        std::map<std::string, std::pair<FileKey, Decision>> out;
        for (std::uint64_t i = 0; i < cursor; ++i) out[history[i].key.id()] = {history[i].key, history[i].to};
        return out;
    }
};

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_open(const std::string& journal) {
    const Folders& where = folders();
    const std::filesystem::path journal_path = where.session / "journal.jsonl";
    {
        std::ofstream out(journal_path, std::ios::binary | std::ios::trunc);
        out.write(journal.data(), static_cast<std::streamsize>(journal.size()));
        fuzz::check(static_cast<bool>(out), "the journal is written");
    }

    const JournalScan scan = JournalLine::scan_file(journal);
    const bool damaged = scan.stop == JournalStop::bad_line_inside;
    // What goes on: the good part of an undamaged journal; of a damaged one every good record but
    // the undos and redos after its first bad line, whose meaning the lost lines may have changed.
    Model model;
    std::size_t kept_records = 0;
    std::string kept = journal.substr(0, scan.good_len);
    if (damaged) kept.clear();
    for (std::size_t i = 0; i < scan.records.size(); ++i) {
        const RecordIn& record = scan.records[i];
        const bool step = std::holds_alternative<Event::Undo>(record.ev.value) ||
                          std::holds_alternative<Event::Redo>(record.ev.value);
        if (damaged && step && scan.lines[i].offset > scan.bad_lines.front()) continue;
        model.apply(record);
        ++kept_records;
        if (damaged) kept += journal.substr(scan.lines[i].offset, scan.lines[i].length);
    }

    {
        Result<Session> session = Session::open_in(where.root, where.base);
        fuzz::check(session.ok(), "a session opens on any journal");
        fuzz::check(session->seq() == model.seq + 1, "the started record is numbered after the highest read");
        fuzz::check(session->history() == model.history, "the history is the records' decisions");
        fuzz::check(session->cursor() == model.cursor, "the cursor follows the undos and redos");
        fuzz::check(session->next_op() == model.next_op, "the next operation lies past every intent");
        fuzz::check(session->intents() == model.intents, "every intent is kept");
        fuzz::check(session->dones() == model.dones, "every done record is kept");
        fuzz::check(session->skipped().size() == model.skipped.size(), "every skipped file is kept");
        for (std::size_t i = 0; i < model.skipped.size(); ++i) {
            fuzz::check(session->skipped()[i].path == model.skipped[i].first &&
                            session->skipped()[i].reason == model.skipped[i].second,
                        "every skipped file is kept");
        }
        const auto expected = model.current();
        fuzz::check(session->current().size() == expected.size(), "the decisions in force are the rebuilt ones");
        for (const auto& [id, entry] : session->current()) {
            const auto it = expected.find(id);
            fuzz::check(it != expected.end() && it->second.first == entry.key && it->second.second == entry.decision,
                        "the decisions in force are the rebuilt ones");
        }
    }

    // On disk: the good part kept, then the started record; a damaged journal's copy beside it.
    const std::string after = read_all(journal_path);
    fuzz::check(after.size() > kept.size() && after.compare(0, kept.size(), kept) == 0,
                "the journal keeps its good part");
    const JournalScan reread = JournalLine::scan_file(after);
    fuzz::check(reread.stop == JournalStop::complete, "the journal reads whole after the open");
    fuzz::check(reread.records.size() == kept_records + 1, "the journal holds its good records and the started one");
    fuzz::check(std::holds_alternative<Event::Started>(reread.records.back().ev.value),
                "the open appends a started record");

    // Back to an empty session folder for the next input.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(where.session)) {
        if (entry.path().filename() == "session.lock") continue;
        if (entry.path().filename().string().starts_with("journal.jsonl.corrupt.")) {
            ++copies;
            fuzz::check(read_all(entry.path()) == journal, "the damaged journal is kept whole");
        }
        std::filesystem::remove(entry.path());
    }
    fuzz::check(copies == (damaged ? 1 : 0), "only a damaged journal is set aside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    check_open(std::string(bytes));
    check_open(fuzz::with_checksums(bytes));
    return 0;
}
