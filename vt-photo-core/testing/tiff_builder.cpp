/*
 * Builds a TIFF in two stages: the chained setters collect encoded fields in a map keyed by tag,
 * then write_tiff lays down the header and write_to serialises the tree recursively into one
 * string. Each directory is first written with zeroed value slots, which later passes patch once
 * the data's position is known. Offsets are positions in that shared string, so the header has to
 * be in it before any directory.
 */
#include "tiff_builder.hpp"

namespace vt_photo_core::testing {

namespace {

// Overwrites four bytes already in the string, low byte first; put32 can only append.
void set32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TiffIfd& TiffIfd::ascii(std::uint16_t tag, std::string_view value) {
    return bytes(tag, tiff_ascii, static_cast<std::uint32_t>(value.size()), std::string(value));
}

TiffIfd& TiffIfd::bytes(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string data) {
    // Setting a tag again replaces its earlier entry, children included.
    entries_[tag] = Entry{type, count, std::move(data), {}, false};
    return *this;
}

TiffIfd& TiffIfd::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    std::string data;
    for (auto v : values) put16(data, v);
    return bytes(tag, tiff_short, static_cast<std::uint32_t>(values.size()), std::move(data));
}

TiffIfd& TiffIfd::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    std::string data;
    for (auto v : values) put32(data, v);
    return bytes(tag, tiff_long, static_cast<std::uint32_t>(values.size()), std::move(data));
}

TiffIfd& TiffIfd::rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
    std::string data;
    for (auto [n, d] : values) put32(data, n), put32(data, d);
    return bytes(tag, tiff_rational, static_cast<std::uint32_t>(values.size()), std::move(data));
}

TiffIfd& TiffIfd::srationals(std::uint16_t tag, const std::vector<std::pair<std::int32_t, std::int32_t>>& values) {
    std::string data;
    // The casts keep the two's complement bits, so -2 is stored as FE FF FF FF.
    for (auto [n, d] : values) put32(data, static_cast<std::uint32_t>(n)), put32(data, static_cast<std::uint32_t>(d));
    return bytes(tag, tiff_srational, static_cast<std::uint32_t>(values.size()), std::move(data));
}

TiffIfd& TiffIfd::child(std::uint16_t tag, TiffIfd directory) {
    // Unlike the other setters this one accumulates: a second call with the same tag adds a
    // sibling directory and raises the count to 2. The directory is held by value, so fill it in
    // before passing it.
    Entry& entry = entries_[tag];
    entry.type = tiff_long;
    entry.children.push_back(std::move(directory));
    entry.count = static_cast<std::uint32_t>(entry.children.size());
    return *this;
}

TiffIfd& TiffIfd::blob(std::uint16_t tag, std::string data) {
    // The flag forces the data out of line even when it is four bytes or shorter, because the
    // field must hold an offset.
    entries_[tag] = Entry{tiff_long, 1, std::move(data), {}, true};
    return *this;
}

std::uint32_t TiffIfd::write_to(std::string& out) const {
    if (out.size() % 2) out += '\0';
    const auto table = static_cast<std::uint32_t>(out.size());
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    for (const auto& [tag, entry] : entries_) {
        put16(out, tag);
        put16(out, entry.type);
        put32(out, entry.count);
        put32(out, 0);
    }
    put32(out, 0);  // no next directory
    // Out-of-line values first, then the child directories, then the blobs (pixel data last, so
    // that a file cut short loses pixels before metadata).
    for (int pass = 0; pass < 3; ++pass) {
        // Entries start after the two-byte count and take 12 bytes each, with the value in the
        // last four. With the table at 8, the first value is at 18 and the second at 30. Every
        // pass steps over all entries to keep slot in line with the map order.
        std::size_t slot = table + 2;
        for (const auto& [tag, entry] : entries_) {
            const std::size_t value_at = slot + 8;
            slot += 12;
            const int kind = !entry.children.empty() ? 1 : (entry.is_blob ? 2 : 0);
            if (kind != pass) continue;
            if (kind == 1) {
                std::vector<std::uint32_t> offsets;
                for (const TiffIfd& child : entry.children) offsets.push_back(child.write_to(out));
                if (offsets.size() == 1) {
                    // A single offset fits in the slot itself; several need an array elsewhere,
                    // with the slot pointing to it.
                    set32(out, value_at, offsets[0]);
                } else {
                    if (out.size() % 2) out += '\0';
                    set32(out, value_at, static_cast<std::uint32_t>(out.size()));
                    for (auto offset : offsets) put32(out, offset);
                }
            } else if (entry.is_blob || entry.data.size() > 4) {
                if (out.size() % 2) out += '\0';
                set32(out, value_at, static_cast<std::uint32_t>(out.size()));
                out += entry.data;
            } else {
                // Up to four bytes stay in the slot, left-aligned: one short fills two bytes and
                // the other two remain zero.
                for (std::size_t i = 0; i < entry.data.size(); ++i) out[value_at + i] = entry.data[i];
            }
        }
    }
    return table;
}

std::string write_tiff(const TiffIfd& ifd0) {
    std::string out = "II";
    put16(out, 42);
    // The header is 8 bytes long, so the first directory lands right at offset 8.
    put32(out, 8);
    ifd0.write_to(out);
    return out;
}

std::string jpeg_with_exif(std::string_view jpeg, std::string_view tiff) {
    std::string segment = "Exif";
    segment += std::string(2, '\0');
    segment += tiff;
    // The length counts its own two bytes but not the marker: a 100-byte TIFF gives 6 + 100 + 2 =
    // 108. It is written high byte first, as JPEG requires, whatever the TIFF's byte order.
    const std::size_t length = segment.size() + 2;
    std::string out(jpeg.substr(0, 2));
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xE1);
    out += static_cast<char>((length >> 8) & 0xFF);
    out += static_cast<char>(length & 0xFF);
    out += segment;
    out += jpeg.substr(2);
    return out;
}

}  // namespace vt_photo_core::testing
