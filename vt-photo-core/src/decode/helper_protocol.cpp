/*
 * Turns requests and answers into flat byte strings and back: a Writer appends fixed-width
 * little-endian fields and a Reader consumes them from the front. The fields carry no tags, so a
 * write function and its read twin must list the same fields in the same order. The Reader keeps
 * its first failure and yields zeros or empty values afterwards, which lets the decoders read a
 * run of fields and test failed() once before using them. On the way out, metadata the decoder
 * would refuse is dropped, and log lines are cut to its limits.
 */
#include "helper_protocol.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vt_photo_core::helper_protocol {

namespace {

// Six 4-byte fields, the 8-byte payload size and three 4-byte lengths: 24 + 8 + 12 = 44. It has to
// change together with the fixed fields in encode_answer and decode_answer.
constexpr std::size_t header_size = 44;

class Writer {
public:
    // Shifting makes the byte order independent of the machine: 400 (0x190) is written as 90 01 00
    // 00.
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // The cast keeps the two's complement bits, so -1 travels as eight FF bytes and Reader::i64
    // restores it.
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // The bit pattern is sent, not a decimal text, so a double comes back exactly.
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    // The length counts bytes, not characters. No limit is applied here, so callers must keep to
    // MAX_TEXT, or Reader::text will fail on the other side.
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        bytes_ += value;
    }
    // Adds no length, so the reader must learn it elsewhere: from the answer's header, or from the
    // end of the record for a request's path.
    void raw(std::string_view value) { bytes_ += value; }
    void rational(const RawRational& value) {
        i64(value.numerator);
        i64(value.denominator);
    }
    // A 4-byte flag, 1 or 0, precedes the value. An absent value takes those four bytes and
    // nothing more, while a present empty text is flag 1 followed by length 0.
    template <class T, class Put>
    void optional(const std::optional<T>& value, Put put) {
        u32(value ? 1 : 0);
        if (value) put(*value);
    }
    // Moves the buffer out, so it is the last call on a Writer.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Holds views into the caller's bytes and copies nothing until text() or bytes() is called, so the
// buffer must outlive the Reader. Once failed_ is set it stays set and later reads consume
// nothing. A returned zero may therefore be real or the mark of a failure, and just failed() tells
// them apart.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool failed() const { return failed_; }
    bool at_end() const { return bytes_.empty(); }

    std::uint32_t u32() {
        std::uint32_t value = 0;
        if (!take(4)) return 0;
        // Without the unsigned char step, a byte such as 0x90 would be negative where char is
        // signed, and its sign bits would spill into the higher bytes.
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(last_[i])} << (8 * i);
        return value;
    }
    std::uint64_t u64() {
        std::uint64_t value = 0;
        if (!take(8)) return 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(last_[i])} << (8 * i);
        return value;
    }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() { return std::bit_cast<double>(u64()); }
    std::string text() {
        const std::uint32_t size = u32();
        // The length is checked before bytes() allocates. A failed u32() gives size 0 but has
        // already set failed_, so the result is empty either way.
        if (size > MAX_TEXT) failed_ = true;
        return failed_ ? std::string() : bytes(size);
    }
    std::string bytes(std::size_t size) {
        if (!take(size)) return {};
        return std::string(last_);
    }
    RawRational rational() {
        // The numerator is read in its own statement, in the order Writer::rational wrote the
        // pair.
        const std::int64_t numerator = i64();
        return {numerator, i64()};
    }
    template <class T, class Get>
    std::optional<T> optional(Get get) {
        const std::uint32_t present = u32();
        // A flag other than 0 or 1 means the reader is out of step with the data, so it counts as
        // damage and not as "present".
        if (present > 1) failed_ = true;
        if (present != 1 || failed_) return std::nullopt;
        // If get() fails midway, a half-filled value is still returned, so the caller has to check
        // failed() before keeping it.
        return get();
    }

private:
    bool take(std::size_t size) {
        // The size is compared with what remains, not added to an offset, so a huge length cannot
        // wrap around and pass.
        if (failed_ || bytes_.size() < size) {
            failed_ = true;
            return false;
        }
        last_ = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }
    std::string_view bytes_;
    std::string_view last_;
    bool failed_ = false;
};

void write_gps(Writer& out, const RawGps& gps) {
    for (const RawRational& part : gps.latitude) out.rational(part);
    out.text(gps.latitude_ref);
    for (const RawRational& part : gps.longitude) out.rational(part);
    out.text(gps.longitude_ref);
}

RawGps read_gps(Reader& in) {
    RawGps gps;
    for (RawRational& part : gps.latitude) part = in.rational();
    gps.latitude_ref = in.text();
    for (RawRational& part : gps.longitude) part = in.rational();
    gps.longitude_ref = in.text();
    return gps;
}

// The field order here is the wire format: a field added, removed or moved must change in
// read_raw_block at the same place. Make and model have no presence flag because they are plain
// strings, empty when unknown.
void write_raw_block(Writer& out, const RawMetaBlock& block) {
    const auto text = [&](const std::string& value) { out.text(value); };
    const auto number = [&](std::uint32_t value) { out.u32(value); };
    const auto rational = [&](const RawRational& value) { out.rational(value); };
    out.text(block.make);
    out.text(block.model);
    out.optional(block.date_time_original, text);
    out.optional(block.sub_sec_time_original, text);
    out.optional(block.iso_speed_ratings, number);
    out.optional(block.iso_speed, number);
    out.optional(block.recommended_exposure_index, number);
    out.optional(block.f_number, rational);
    out.optional(block.exposure_time, rational);
    out.optional(block.focal_length, rational);
    out.optional(block.exposure_bias, rational);
    out.optional(block.gps, [&](const RawGps& gps) { write_gps(out, gps); });
    out.optional(block.orientation, number);
}

RawMetaBlock read_raw_block(Reader& in) {
    const auto text = [&] { return in.text(); };
    const auto number = [&] { return in.u32(); };
    const auto rational = [&] { return in.rational(); };
    RawMetaBlock block;
    block.make = in.text();
    block.model = in.text();
    block.date_time_original = in.optional<std::string>(text);
    block.sub_sec_time_original = in.optional<std::string>(text);
    block.iso_speed_ratings = in.optional<std::uint32_t>(number);
    block.iso_speed = in.optional<std::uint32_t>(number);
    block.recommended_exposure_index = in.optional<std::uint32_t>(number);
    block.f_number = in.optional<RawRational>(rational);
    block.exposure_time = in.optional<RawRational>(rational);
    block.focal_length = in.optional<RawRational>(rational);
    block.exposure_bias = in.optional<RawRational>(rational);
    block.gps = in.optional<RawGps>([&] { return read_gps(in); });
    block.orientation = in.optional<std::uint32_t>(number);
    return block;
}

// Must stay in step with read_decoded, field by field.
void write_decoded(Writer& out, const DecodedMeta& metadata) {
    const auto text = [&](const std::string& value) { out.text(value); };
    const auto number = [&](std::uint32_t value) { out.u32(value); };
    const auto real = [&](double value) { out.f64(value); };
    const PhotoMeta& meta = metadata.meta;
    out.optional(meta.f_number, real);
    out.optional(meta.gps_lat, real);
    out.optional(meta.gps_lon, real);
    out.optional(meta.make, text);
    out.optional(meta.model, text);
    out.optional(meta.date_taken, text);
    out.optional(meta.exposure_time, text);
    out.optional(meta.focal_length, text);
    out.optional(meta.iso, number);
    out.optional(meta.taken_ms, [&](std::int64_t value) { out.i64(value); });
    out.optional(meta.exposure_bias_ev, real);
    out.optional(meta.orientation, text);
    out.optional(meta.x_resolution, number);
    out.optional(metadata.subject_area, [&](const SubjectArea& area) {
        for (std::uint32_t value : {area.x, area.y, area.width, area.height, area.orientation}) out.u32(value);
    });
    // This numeric orientation has no presence flag and is separate from the text in
    // meta.orientation and from the one inside the subject area.
    out.u32(metadata.orientation);
}

DecodedMeta read_decoded(Reader& in) {
    const auto text = [&] { return in.text(); };
    const auto number = [&] { return in.u32(); };
    const auto real = [&] { return in.f64(); };
    DecodedMeta metadata;
    PhotoMeta& meta = metadata.meta;
    meta.f_number = in.optional<double>(real);
    meta.gps_lat = in.optional<double>(real);
    meta.gps_lon = in.optional<double>(real);
    meta.make = in.optional<std::string>(text);
    meta.model = in.optional<std::string>(text);
    meta.date_taken = in.optional<std::string>(text);
    meta.exposure_time = in.optional<std::string>(text);
    meta.focal_length = in.optional<std::string>(text);
    meta.iso = in.optional<std::uint32_t>(number);
    meta.taken_ms = in.optional<std::int64_t>([&] { return in.i64(); });
    meta.exposure_bias_ev = in.optional<double>(real);
    meta.orientation = in.optional<std::string>(text);
    meta.x_resolution = in.optional<std::uint32_t>(number);
    metadata.subject_area = in.optional<SubjectArea>([&] {
        SubjectArea area;
        // Pointers let the loop fill the members in the order write_decoded lists them.
        for (std::uint32_t* value : {&area.x, &area.y, &area.width, &area.height, &area.orientation}) *value = in.u32();
        return area;
    });
    metadata.orientation = in.u32();
    return metadata;
}

// An absent text fits, as it is sent as a flag alone; 4096 bytes fit and 4097 do not.
bool text_fits(const std::optional<std::string>& text) { return !text || text->size() <= MAX_TEXT; }

// Looks at the texts alone, since numbers and rationals have a fixed width. A new text field must
// be added here too, or one long value would make the decoder refuse the entire answer.
bool fits(const RawMetaBlock& block) {
    return block.make.size() <= MAX_TEXT && block.model.size() <= MAX_TEXT && text_fits(block.date_time_original) &&
           text_fits(block.sub_sec_time_original) &&
           (!block.gps || (block.gps->latitude_ref.size() <= MAX_TEXT && block.gps->longitude_ref.size() <= MAX_TEXT));
}

bool fits(const DecodedMeta& metadata) {
    const PhotoMeta& meta = metadata.meta;
    return text_fits(meta.make) && text_fits(meta.model) && text_fits(meta.date_taken) &&
           text_fits(meta.exposure_time) && text_fits(meta.focal_length) && text_fits(meta.orientation);
}

// The metadata block: either part that does not fit is left out, and the whole when it is too long.
std::string metadata_block(const Answer& answer) {
    // The two parts are judged separately, so a model name too long in one does not cost the
    // other.
    const std::optional<RawMetaBlock> raw_meta =
        answer.raw_meta && fits(*answer.raw_meta) ? answer.raw_meta : std::nullopt;
    const std::optional<DecodedMeta> metadata =
        answer.metadata && fits(*answer.metadata) ? answer.metadata : std::nullopt;
    if (!raw_meta && !metadata) return {};
    Writer out;
    out.optional(raw_meta, [&](const RawMetaBlock& block) { write_raw_block(out, block); });
    out.optional(metadata, [&](const DecodedMeta& value) { write_decoded(out, value); });
    std::string block = out.take();
    // Texts can fit one by one and still add up: six of 4096 bytes make 24576, past the 16384
    // allowed. Both parts are then dropped.
    if (block.size() > MAX_METADATA) return {};
    return block;
}

}  // namespace

std::string encode_request(const Request& request) {
    Writer out;
    out.u32(MAGIC);
    out.u32(static_cast<std::uint32_t>(request.road));
    out.u32(request.delay_ms);
    out.raw(request.path);
    return out.take();
}

// The fixed fields take 12 bytes and the path is all that follows. The failed() check comes before
// substr(12), which would throw on a shorter record.
Result<Request> decode_request(std::string_view bytes) {
    Reader in(bytes);
    const std::uint32_t magic = in.u32();
    const std::uint32_t road = in.u32();
    Request request;
    request.delay_ms = in.u32();
    if (in.failed() || magic != MAGIC) return Error("not a decoder request");
    // The bounds follow the values of Road and must grow with it; the cast below is made after
    // this check.
    if (road < 1 || road > 4) return Error("unknown road");
    request.road = static_cast<Road>(road);
    request.path = std::string(bytes.substr(12));
    // A NUL would end the path early wherever it is passed on as a C string.
    if (request.path.empty() || request.path.find('\0') != std::string::npos) return Error("bad path");
    return request;
}

std::string encode_answer(const Answer& answer) {
    Writer out;
    out.u32(MAGIC);
    out.u32(static_cast<std::uint32_t>(answer.outcome));
    out.u32(answer.value);
    out.u32(answer.layout);
    out.u32(answer.width);
    out.u32(answer.height);
    out.u64(answer.payload_size);
    const std::string meta_bytes = metadata_block(answer);
    // The log goes into its own Writer because its length stands in the header, ahead of the
    // bytes.
    Writer log;
    const std::size_t lines = std::min(answer.log_lines.size(), MAX_LOG_LINES);
    log.u32(static_cast<std::uint32_t>(lines));
    for (std::size_t i = 0; i < lines; ++i) {
        const log::Line& line = answer.log_lines[i];
        log.u32(static_cast<std::uint32_t>(line.level));
        // Log texts are cut to the limit where metadata would be left out, so a long line still
        // arrives in part.
        log.text(std::string_view(line.target).substr(0, MAX_TEXT));
        log.text(std::string_view(line.message).substr(0, MAX_TEXT));
    }
    const std::string log_bytes = log.take();
    out.u32(static_cast<std::uint32_t>(answer.message.size()));
    out.u32(static_cast<std::uint32_t>(meta_bytes.size()));
    out.u32(static_cast<std::uint32_t>(log_bytes.size()));
    out.raw(answer.message);
    out.raw(meta_bytes);
    out.raw(log_bytes);
    return out.take();
}

Result<Answer> decode_answer(std::string_view bytes) {
    Reader in(bytes);
    const std::uint32_t magic = in.u32();
    const std::uint32_t outcome = in.u32();
    Answer answer;
    answer.value = in.u32();
    answer.layout = in.u32();
    answer.width = in.u32();
    answer.height = in.u32();
    answer.payload_size = in.u64();
    const std::uint32_t message_size = in.u32();
    const std::uint32_t meta_size = in.u32();
    const std::uint32_t log_size = in.u32();
    // Passing this check also proves that at least header_size bytes arrived, so the subtraction
    // below cannot wrap.
    if (in.failed() || magic != MAGIC) return Error("not a decoder answer");
    if (outcome < 1 || outcome > 6) return Error("unknown outcome");
    answer.outcome = static_cast<Outcome>(outcome);
    // The sum is made in 64 bits: in 32 bits, lengths of 0xFFFFFFFF and 1 would add up to 0.
    // Equality refuses both cut and padded records.
    if (std::uint64_t{message_size} + meta_size + log_size != bytes.size() - header_size)
        return Error("lengths do not add up");
    answer.message = in.bytes(message_size);
    if (meta_size > MAX_METADATA) return Error("metadata block too long");
    if (meta_size > 0) {
        const std::string meta_bytes = in.bytes(meta_size);
        // A Reader of its own confines the metadata to its declared length, so a damaged field
        // cannot run on into the log.
        Reader meta(meta_bytes);
        answer.raw_meta = meta.optional<RawMetaBlock>([&] { return read_raw_block(meta); });
        answer.metadata = meta.optional<DecodedMeta>([&] { return read_decoded(meta); });
        // The encoder writes no block when both parts are absent, so a block holding neither is
        // damage, as are leftover bytes.
        if (meta.failed() || !meta.at_end() || (!answer.raw_meta && !answer.metadata))
            return Error("damaged metadata block");
    }
    const std::string log_bytes = in.bytes(log_size);
    Reader log(log_bytes);
    // The line count is written even when there are no lines, so an empty log section fails at the
    // check after the loop.
    const std::uint32_t lines = log.u32();
    if (lines > MAX_LOG_LINES) return Error("too many log lines");
    for (std::uint32_t i = 0; i < lines && !log.failed(); ++i) {
        const std::uint32_t level = log.u32();
        // Checked before the cast, with trace as the highest level accepted.
        if (level > static_cast<std::uint32_t>(log::Level::trace)) return Error("unknown log level");
        std::string target = log.text();
        answer.log_lines.push_back({static_cast<log::Level>(level), std::move(target), log.text()});
    }
    if (log.failed() || !log.at_end()) return Error("damaged log lines");
    return answer;
}

}  // namespace vt_photo_core::helper_protocol
