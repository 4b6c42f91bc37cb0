// A whole journal file on any bytes, as read and with every line's checksum made right.
//
// Whatever the bytes, the scan stops at a line start, keeps one record per good line before it
// and names its stop the way the file's tail demands.
#include "fuzz_support.hpp"
#include "journal_lines.hpp"

#include "vt_photo_core/journal/journal.hpp"

using namespace vt_photo_core;

namespace {

void check_scan(std::string_view file) {
    const JournalScan scan = JournalLine::scan_file(file);
    fuzz::check(scan.good_len <= file.size(), "good_len lies within the file");
    fuzz::check(scan.good_len == 0 || file[scan.good_len - 1] == '\n', "good_len is a line start");

    // The good part reads whole, to the same records.
    const std::string_view good = file.substr(0, scan.good_len);
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < good.size()) {
        const std::size_t end = good.find('\n', at);
        if (end > at) {
            fuzz::check(lines < scan.records.size(), "one record per good line");
            const std::optional<RecordIn> record = JournalLine::decode(good.substr(at, end - at));
            fuzz::check(record.has_value() && *record == scan.records[lines], "good lines read alone the same");
            ++lines;
        }
        at = end + 1;
    }
    fuzz::check(lines == scan.records.size(), "one record per good line");

    const std::string_view tail = file.substr(scan.good_len);
    const std::size_t feed = tail.find('\n');
    switch (scan.stop) {
        case JournalStop::complete:
            fuzz::check(tail.empty(), "a complete scan read everything");
            break;
        case JournalStop::unterminated_tail:
            fuzz::check(!tail.empty() && feed == std::string_view::npos, "an unterminated tail has no line feed");
            break;
        case JournalStop::bad_last_line:
        case JournalStop::bad_line_inside: {
            fuzz::check(feed != std::string_view::npos && feed > 0, "a bad line is a whole, non-empty line");
            fuzz::check(!JournalLine::decode(tail.substr(0, feed)), "the line stopped at is bad");
            const bool more = tail.find('\n', feed + 1) != std::string_view::npos;
            fuzz::check(more == (scan.stop == JournalStop::bad_line_inside), "inside and last told apart");
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    check_scan(bytes);
    check_scan(fuzz::with_checksums(bytes));
    return 0;
}
