// BMP, read by our own small reader: the Windows info headers (40 to 124 bytes) and the old
// 12-byte core header; 1, 4 and 8 bits through the palette, 16, 24 and 32 bits with the default
// or the stored bit masks. Rows are stored bottom-up unless the height is negative. A 32-bit
// image with an alpha mask comes out as RGBA, unless every alpha value is zero (many writers
// leave it so), which counts as opaque. Run-length compression is refused.
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <array>
#include <bit>
#include <vector>

namespace vt_photo_core::codec {

namespace {

// parse_header fills this with the values as stored; decode_bmp and probe_bmp decide what to do
// with odd sizes. The 12-byte header has no compression or colour count fields, so the zeros here
// stand for it: uncompressed, with a full palette.
struct BmpHeader {
    std::uint32_t pixel_offset = 0;
    std::uint32_t header_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t palette_count = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool has_masks = false;
};

// Values of the header's compression field that decode_bmp accepts. The run-length values 1 and 2
// fall outside these and are refused there.
constexpr std::uint32_t bi_rgb = 0, bi_bitfields = 3, bi_alphabitfields = 6;

// Little-endian: bytes 00 7C give 0x7C00. The casts through uint8_t matter where char is signed,
// since a byte of 0x80 or more would otherwise spread its sign bit over the result. There is no
// bounds check, so callers must test the size first.
std::uint32_t u16_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t u32_at(const std::string& b, std::size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

// Checks only the structure and the lengths it reads. Zero sizes, bit depths and compression pass
// through, so probe_bmp can still answer for a file that decode_bmp will refuse.
Result<BmpHeader> parse_header(const std::string& b) {
    // 26 bytes are the 14-byte file header plus the smallest info header, so the reads in the
    // 12-byte branch stay inside the data.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return make_error("BMP: not a BMP file");
    BmpHeader h;
    h.pixel_offset = u32_at(b, 10);
    h.header_size = u32_at(b, 14);
    // Here width and height are unsigned 16-bit fields, so rows are bottom-up in this form.
    if (h.header_size == 12) {
        h.width = u16_at(b, 18);
        h.height = u16_at(b, 20);
        h.bits = u16_at(b, 24);
        return h;
    }
    if (h.header_size < 40 || h.header_size > 124) return make_error("BMP: unsupported header size {}", h.header_size);
    // With at least 54 bytes the fixed fields up to offset 49 can be read; a header of 56 bytes or
    // more also covers the alpha mask at 66 to 69.
    if (b.size() < 14 + std::size_t{h.header_size}) return make_error("BMP: the header is truncated");
    // The cast to int32 restores the sign, and the 64-bit field lets callers negate even the
    // lowest 32-bit height without overflow.
    h.width = static_cast<std::int32_t>(u32_at(b, 18));
    h.height = static_cast<std::int32_t>(u32_at(b, 22));
    h.bits = u16_at(b, 28);
    h.compression = u32_at(b, 30);
    h.palette_count = u32_at(b, 46);
    if (h.compression == bi_bitfields || h.compression == bi_alphabitfields) {
        // Masks follow a 40-byte header, or sit inside the larger ones.
        const std::size_t at = 54;
        // A 40-byte header with plain bit fields has three masks after it; reading a fourth would
        // take palette or pixel bytes for alpha.
        const unsigned count = h.compression == bi_alphabitfields || h.header_size >= 56 ? 4 : 3;
        if (b.size() < at + 4 * count) return make_error("BMP: the bit masks are truncated");
        for (unsigned i = 0; i < count; ++i) h.masks[i] = u32_at(b, at + 4 * i);
        h.has_masks = true;
    } else if (h.header_size >= 56 && h.bits == 32) {
        // Only alpha is taken here. has_masks stays false, so decode_bmp still fills in the
        // default red, green and blue masks.
        h.masks[3] = u32_at(b, 66);
    }
    return h;
}

// One channel from a masked value, scaled to 8 bits.
std::uint8_t masked(std::uint32_t value, std::uint32_t mask) {
    // A zero mask would make the shift below 32 bits wide and the divisor zero.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    const std::uint32_t v = (value & mask) >> shift;
    // Rounds to nearest: with a 5-bit mask, 16 becomes (16 * 255 + 15) / 31 = 132, and 31 becomes
    // 255. The product is 64-bit because a wide mask would overflow 32 bits.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
}

}  // namespace

Result<ImageSize> probe_bmp(const std::filesystem::path& path) {
    // 256 bytes cover the largest accepted header (14 + 124) and the masks behind a 40-byte one,
    // so the pixels need not be read.
    const std::string bytes = VT_TRY(read_bytes(path, 256));
    const BmpHeader h = VT_TRY(parse_header(bytes));
    return ImageSize{static_cast<std::uint32_t>(std::min<std::int64_t>(h.width < 0 ? 0 : h.width, UINT32_MAX)),
                     static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height)};
}

Result<Image> decode_bmp(const std::filesystem::path& path) {
    const std::string b = VT_TRY(read_bytes(path));
    BmpHeader h = VT_TRY(parse_header(b));
    // A negative height only means top-down and goes on; a negative width has no such meaning and
    // is refused.
    if (h.width <= 0 || h.height == 0) return make_error("BMP: image has no pixels");
    const bool top_down = h.height < 0;
    const auto width = static_cast<std::uint32_t>(h.width);
    const auto height = static_cast<std::uint32_t>(top_down ? -h.height : h.height);
    if (h.compression != bi_rgb && h.compression != bi_bitfields && h.compression != bi_alphabitfields)
        return make_error("BMP: compression {} is not supported", h.compression);
    const unsigned bits = h.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return make_error("BMP: {} bits per pixel are not supported", bits);

    // The palette: 4 bytes per entry (3 with the core header), right after the header.
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (bits <= 8) {
        const std::size_t entry = h.header_size == 12 ? 3 : 4;
        // A stored count of 0 means the full 2^bits. The gap before the pixels can lower it:
        // pixels at offset 70 behind a 40-byte header leave (70 - 54) / 4 = 4 entries.
        std::size_t count = h.palette_count ? h.palette_count : (std::size_t{1} << bits);
        count = std::min<std::size_t>(count, 256);
        const std::size_t at =
            14 + std::size_t{h.header_size} + (h.compression == bi_bitfields && h.header_size == 40 ? 12 : 0);
        // Writers that leave the colour count at 0 may still store fewer entries than 2^bits: take
        // what lies between the header and the pixels.
        if (h.pixel_offset > at) count = std::min<std::size_t>(count, (h.pixel_offset - at) / entry);
        if (count == 0) return make_error("BMP: the palette is missing");
        if (b.size() < at + entry * count) return make_error("BMP: the palette is truncated");
        // Entries are stored blue, green, red; swapping them here lets the pixel loop copy them
        // straight.
        for (std::size_t i = 0; i < count; ++i)
            palette.push_back({static_cast<std::uint8_t>(b[at + entry * i + 2]),
                               static_cast<std::uint8_t>(b[at + entry * i + 1]),
                               static_cast<std::uint8_t>(b[at + entry * i])});
    }
    // Defaults are 5 bits per channel at 16 bits and 8 per channel at 32. masks[3] is left alone,
    // as parse_header may have set it.
    if (!h.has_masks) {
        if (bits == 16) {
            h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
        } else if (bits == 32) {
            h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF;
        }
    }
    const bool alpha = bits == 32 && h.masks[3] != 0;

    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 = 12
    // bytes.
    const std::uint64_t stride = (std::uint64_t{width} * bits + 31) / 32 * 4;
    // The offset test comes first so the subtraction cannot wrap, and dividing by the stride
    // avoids the overflow that stride * height could reach. The row loop relies on this check for
    // its bounds.
    if (h.pixel_offset > b.size() || (b.size() - h.pixel_offset) / stride < height)
        return make_error("BMP: the pixel data is truncated");
    VT_TRY(check_allocation(width, height, alpha ? 4 : 3, 1));

    Image image = Image::make(width, height, alpha ? PixelLayout::rgba8 : PixelLayout::rgb8);
    const unsigned channels = alpha ? 4 : 3;
    std::uint8_t* out = image.u8().data();
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = top_down ? row : height - 1 - row;
        const auto* in = reinterpret_cast<const std::uint8_t*>(b.data()) + h.pixel_offset + stride * row;
        std::uint8_t* pixel = out + std::size_t{y} * width * channels;
        for (std::uint32_t x = 0; x < width; ++x, pixel += channels) {
            if (bits <= 8) {
                const unsigned per_byte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const unsigned shift = 8 - bits * (x % per_byte + 1);
                const unsigned index = (in[x / per_byte] >> shift) & ((1u << bits) - 1);
                // An index beyond a short palette leaves the pixel as Image::make set it.
                if (index < palette.size()) {
                    pixel[0] = palette[index][0], pixel[1] = palette[index][1], pixel[2] = palette[index][2];
                }
            } else if (bits == 24) {
                pixel[0] = in[3 * x + 2], pixel[1] = in[3 * x + 1], pixel[2] = in[3 * x];
            } else {
                const std::uint32_t value =
                    bits == 16 ? (in[2 * x] | std::uint32_t{in[2 * x + 1]} << 8)
                               : (in[4 * x] | std::uint32_t{in[4 * x + 1]} << 8 | std::uint32_t{in[4 * x + 2]} << 16 |
                                  std::uint32_t{in[4 * x + 3]} << 24);
                pixel[0] = masked(value, h.masks[0]);
                pixel[1] = masked(value, h.masks[1]);
                pixel[2] = masked(value, h.masks[2]);
                if (alpha) {
                    pixel[3] = masked(value, h.masks[3]);
                    any_alpha = any_alpha || pixel[3] != 0;
                }
            }
        }
    }
    // Whether all alpha values are zero is known only after the last row, hence a second pass.
    if (alpha && !any_alpha)
        for (std::size_t i = 3; i < image.u8().size(); i += 4) out[i] = 255;
    return image;
}

}  // namespace vt_photo_core::codec
