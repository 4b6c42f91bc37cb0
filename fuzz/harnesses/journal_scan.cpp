// A whole journal file on any bytes, as read and with every line's checksum made right.
//
// Whatever the bytes, the scan stops at a line start, keeps one record per good line before it,
// names every bad line it passes over and names its stop the way the file's tail demands.
#include "fuzz_support.hpp"
#include "journal_lines.hpp"

#include "vt_photo_core/journal/journal.hpp"

using namespace vt_photo_core;

namespace {

// The tail after `good_len`: nothing, a torn last line, or one bad last line.
void check_tail(std::string_view tail, JournalStop stop) {
    const std::size_t feed = tail.find('\n');
    switch (stop) {
        case JournalStop::complete: fuzz::check(tail.empty(), "a complete scan read everything"); break;
        case JournalStop::unterminated_tail:
            fuzz::check(!tail.empty() && feed == std::string_view::npos, "an unterminated tail has no line feed");
            break;
        case JournalStop::bad_last_line:
            fuzz::check(feed != std::string_view::npos && feed > 0, "a bad line is a whole, non-empty line");
            fuzz::check(!JournalLine::decode(tail.substr(0, feed)), "the line stopped at is bad");
            fuzz::check(tail.find('\n', feed + 1) == std::string_view::npos, "the bad last line is the last");
            break;
        case JournalStop::bad_line_inside:
            fuzz::check(false, "a bad line inside is told by the lines before the tail");
            break;
    }
}

void check_scan(std::string_view file) {
    const JournalScan scan = JournalLine::scan_file(file);
    fuzz::check(scan.good_len <= file.size(), "good_len lies within the file");
    fuzz::check(scan.good_len == 0 || file[scan.good_len - 1] == '\n', "good_len is a line start");
    fuzz::check(scan.lines.size() == scan.records.size(), "one line span per record");

    // Every line before good_len is either a good record, read alone to the same record at the
    // same place, or a bad line named in `bad_lines`; nothing else is skipped.
    const std::string_view good = file.substr(0, scan.good_len);
    std::size_t records = 0;
    std::size_t bad = 0;
    std::size_t at = 0;
    while (at < good.size()) {
        const std::size_t end = good.find('\n', at);
        if (end > at) {
            const std::optional<RecordIn> record = JournalLine::decode(good.substr(at, end - at));
            if (record) {
                fuzz::check(records < scan.records.size(), "one record per good line");
                fuzz::check(*record == scan.records[records], "good lines read alone the same");
                fuzz::check(scan.lines[records].offset == at && scan.lines[records].length == end + 1 - at,
                            "a record's line span is its line");
                ++records;
            } else {
                fuzz::check(bad < scan.bad_lines.size() && scan.bad_lines[bad] == at, "a bad line inside is named");
                ++bad;
            }
        }
        at = end + 1;
    }
    fuzz::check(records == scan.records.size(), "one record per good line");
    fuzz::check(bad == scan.bad_lines.size(), "every named bad line is a bad line before good_len");

    const std::string_view tail = file.substr(scan.good_len);
    if (scan.bad_lines.empty()) {
        fuzz::check(scan.stop != JournalStop::bad_line_inside, "no bad line inside, none told");
        check_tail(tail, scan.stop);
        return;
    }
    // With bad lines inside, the tail may still be torn or a bad last line.
    fuzz::check(scan.stop == JournalStop::bad_line_inside, "bad lines inside are told");
    const std::size_t feed = tail.find('\n');
    if (tail.empty() || feed == std::string_view::npos) return;
    check_tail(tail, JournalStop::bad_last_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    check_scan(bytes);
    check_scan(fuzz::with_checksums(bytes));
    return 0;
}
