// One journal line, and the JSON readers of its records, on any bytes.
//
// The input is read twice: as a whole line (the checksum guards the JSON), and with its checksum
// made right, so that the JSON reader sees every mutation. A record that reads back is written
// again and must read back the same; so must every event, outcome, key and decision read alone.
#include "fuzz_support.hpp"
#include "journal_lines.hpp"

#include "vt_photo_core/journal/journal.hpp"

using namespace vt_photo_core;

namespace {

template <class T>
void check_round_trip(std::string_view json, std::string_view what) {
    const std::optional<T> read = T::deserialize(json);
    if (!read) return;
    std::string written;
    read->serialize(written);
    const std::optional<T> again = T::deserialize(written);
    fuzz::check(again.has_value(), what);
    fuzz::check(*again == *read, what);
}

void check_line(std::string_view line) {
    const std::optional<RecordIn> record = JournalLine::decode(line);
    if (!record) return;
    const std::string written = JournalLine::encode(record->seq, record->ts, record->ev);
    fuzz::check(written.ends_with('\n'), "an encoded line ends with its line feed");
    const std::string_view body = std::string_view(written).substr(0, written.size() - 1);
    fuzz::check(body.find('\n') == std::string_view::npos, "an encoded line holds one line feed");
    fuzz::check(body.find('\t') == body.rfind('\t'), "an encoded line holds one raw TAB");
    const std::optional<RecordIn> again = JournalLine::decode(body);
    fuzz::check(again.has_value() && *again == *record, "a record read back is written back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    check_line(bytes);
    check_line(fuzz::with_checksum(bytes));

    check_round_trip<Event>(bytes, "an event read back is written back the same");
    check_round_trip<Outcome>(bytes, "an outcome read back is written back the same");
    check_round_trip<FileKey>(bytes, "a file key read back is written back the same");
    check_round_trip<Decision>(bytes, "a decision read back is written back the same");
    return 0;
}
