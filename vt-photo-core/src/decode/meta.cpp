/*
 * Reads EXIF fields and turns them into photo metadata, a subject area and an orientation. Files
 * go through Exiv2 into an ExifBlock, whose lookups convert each entry to an ExifField; the text
 * and number helpers then work on that alone. A RawMetaBlock takes a second route with its own
 * formatting rules, and can itself be filled from a file's EXIF block. A block that cannot be read
 * gives empty metadata, no subject area and orientation 1 instead of an error. Exiv2's
 * process-wide setup has to come before any read, so each read passes through it first.
 */
#include "vt_photo_core/decode/meta.hpp"

#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/decode/exif_text.hpp"

#include <fmt/format.h>
#include <exiv2/bmffimage.hpp>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace vt_photo_core {

namespace {

// TIFF field types.
enum FieldType : std::uint16_t {
    // convert() stores Exiv2's type id by a plain cast, so these values must equal Exiv2's ids as
    // well as the TIFF codes.
    type_byte = 1,
    type_ascii = 2,
    type_short = 3,
    type_long = 4,
    type_rational = 5,
    type_srational = 10,
};

// The EXIF tags this module reads.
enum Tag : std::uint16_t {
    tag_make = 0x010F,
    tag_model = 0x0110,
    tag_orientation = 0x0112,
    tag_x_resolution = 0x011A,
    tag_date_time = 0x0132,
    tag_exposure_time = 0x829A,
    tag_f_number = 0x829D,
    tag_iso = 0x8827,
    tag_recommended_exposure_index = 0x8832,
    tag_iso_speed = 0x8833,
    tag_date_time_original = 0x9003,
    tag_exposure_bias = 0x9204,
    tag_focal_length = 0x920A,
    tag_subject_area = 0x9214,
    tag_sub_sec_time_original = 0x9291,
    // GPS tags are numbered within their own directory, so these small values make sense only
    // through ExifBlock::gps(), not primary().
    gps_latitude_ref = 1,
    gps_latitude = 2,
    gps_longitude_ref = 3,
    gps_longitude = 4,
};

// One field of the primary image: its stored type and components.
struct ExifField {
    // The type decides which one of the four containers below is filled; the others stay empty.
    // Readers check both the type and that the container is not empty.
    std::uint16_t type = 0;
    std::size_t count = 0;
    std::string bytes;                   // ASCII and anything not numeric, as stored
    std::vector<std::int64_t> integers;  // BYTE, SHORT, LONG and the signed integer types
    std::vector<RawRational> rationals;  // RATIONAL and SRATIONAL
    std::vector<double> reals;           // FLOAT and DOUBLE
};

// Signed integer fields share ExifField::integers with unsigned ones, so callers test the type
// here before they narrow a value to 32 unsigned bits.
bool is_unsigned_integer(std::uint16_t type) { return type == type_byte || type == type_short || type == type_long; }

// These settings are global to Exiv2 and XmpParser::initialize is not thread-safe, so call_once
// runs them a single time and makes concurrent callers wait until they are done. BMFF support has
// to be on before a HEIF file is opened.
void prepare_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

// The Exif item of a HEIF file's primary image, read by libheif in the decoder helper: exiv2
// misplaces the items of files whose item locations carry a base offset (libheif itself writes
// them so) and then finds no EXIF block at all. Empty when libheif cannot read the file or the
// image has no Exif item.
Exiv2::ExifData heif_exif(const std::filesystem::path& path, HeifExif source) {
    Exiv2::ExifData data;
    const std::optional<std::string> item =
        source == HeifExif::in_this_process ? heif_exif_item_in_process(path) : decoder_helper::heif_exif_item(path);
    // Four bytes are the least that can hold the offset. This check also keeps the size() - 4
    // below from wrapping round.
    if (!item || item->size() < 4) return data;
    const auto* bytes = reinterpret_cast<const Exiv2::byte*>(item->data());
    // The item starts with the offset of the TIFF header from the end of these four bytes.
    const std::uint64_t offset =
        std::uint64_t{bytes[0]} << 24 | std::uint64_t{bytes[1]} << 16 | std::uint64_t{bytes[2]} << 8 | bytes[3];
    // For the bytes 0, 0, 0, 6 the offset is 6 and the TIFF header starts at byte 10 of the item.
    // The comparison leaves at least one byte to parse and rejects offsets that point past the
    // end.
    if (offset >= item->size() - 4) return data;
    const std::size_t start = 4 + static_cast<std::size_t>(offset);
    // ExifParser::decode takes a 32-bit size, so a longer block is dropped rather than cut by the
    // cast.
    if (item->size() - start > std::numeric_limits<std::uint32_t>::max()) return data;
    Exiv2::ExifParser::decode(data, bytes + start, static_cast<std::uint32_t>(item->size() - start));
    return data;
}

// The EXIF block of a file: the primary image's 0th IFD ("Image"), its Exif ("Photo") and GPS
// ("GPSInfo") directories. Thumbnail directories are never looked at.
class ExifBlock {
public:
    // An empty optional means the file could not be opened or parsed. A file that was read but
    // carries no EXIF gives a block with no data, whose lookups all come back empty.
    static std::optional<ExifBlock> read(const std::filesystem::path& path, HeifExif heif = HeifExif::from_helper) {
        prepare_exiv2();
        try {
            auto image = Exiv2::ImageFactory::open(path.string());
            if (!image.get()) return std::nullopt;
            image->readMetadata();
            ExifBlock block;
            // Copied out because the Exiv2 image, which owns the original, is destroyed when this
            // function returns.
            block.data_ = image->exifData();
            // libheif is asked only when Exiv2 recognised a BMFF container and found nothing in
            // it, so other formats never pay for the second read.
            if (block.data_.empty() && image->imageType() == Exiv2::ImageType::bmff)
                block.data_ = heif_exif(path, heif);
            return block;
        } catch (...) {
            // Exiv2 reports unknown and damaged files by throwing. Nothing thrown here, or by the
            // HEIF fallback, reaches the caller.
            return std::nullopt;
        }
    }

    // The 0th IFD wins when a tag stands in both directories. Exposure tags normally live in the
    // Exif directory and are found by the second lookup.
    std::optional<ExifField> primary(std::uint16_t tag) const {
        if (auto field = lookup("Image", tag)) return field;
        return lookup("Photo", tag);
    }
    std::optional<ExifField> gps(std::uint16_t tag) const { return lookup("GPSInfo", tag); }

private:
    // A field that is missing and one that makes Exiv2 throw look the same to the caller, so one
    // bad entry does not cost the other fields.
    std::optional<ExifField> lookup(const char* group, std::uint16_t tag) const {
        try {
            const auto found = data_.findKey(Exiv2::ExifKey(tag, group));
            if (found == data_.end()) return std::nullopt;
            return convert(*found);
        } catch (...) {
            return std::nullopt;
        }
    }

    static ExifField convert(const Exiv2::Exifdatum& datum) {
        ExifField field;
        field.type = static_cast<std::uint16_t>(datum.typeId());
        field.count = static_cast<std::size_t>(datum.count());
        const Exiv2::Value& value = datum.value();
        switch (datum.typeId()) {
            case Exiv2::unsignedRational:
                // The type id alone does not prove the class of the value object. If the cast
                // fails the list stays empty, which is why readers test for that. Pairs are kept
                // as stored, unreduced and with any zero denominator, so dividing is left to the
                // caller.
                if (auto* list = dynamic_cast<const Exiv2::URationalValue*>(&value))
                    for (const auto& r : list->value_) field.rationals.push_back({r.first, r.second});
                break;
            case Exiv2::signedRational:
                if (auto* list = dynamic_cast<const Exiv2::RationalValue*>(&value))
                    for (const auto& r : list->value_) field.rationals.push_back({r.first, r.second});
                break;
            case Exiv2::unsignedByte:
            case Exiv2::unsignedShort:
            case Exiv2::unsignedLong:
            case Exiv2::signedByte:
            case Exiv2::signedShort:
            case Exiv2::signedLong:
                for (long i = 0; i < value.count(); ++i) field.integers.push_back(value.toLong(i));
                break;
            case Exiv2::tiffFloat:
            case Exiv2::tiffDouble:
                for (long i = 0; i < value.count(); ++i) field.reals.push_back(value.toFloat(i));
                break;
            default: {
                // ASCII, UNDEFINED and the remaining types are kept as raw bytes, NULs included.
                // copy() writes size() bytes, so the buffer gets exactly that length first.
                std::vector<Exiv2::byte> raw(static_cast<std::size_t>(value.size()));
                if (!raw.empty()) value.copy(raw.data(), Exiv2::littleEndian);
                field.bytes.assign(raw.begin(), raw.end());
                break;
            }
        }
        return field;
    }

    Exiv2::ExifData data_;
};

// Both sides become double before the division, so a zero denominator gives infinity or NaN
// instead of an integer fault. Use quotient_or_zero where the result must stay finite.
double quotient(const RawRational& r) { return static_cast<double>(r.numerator) / static_cast<double>(r.denominator); }
double quotient_or_zero(const RawRational& r) { return r.denominator == 0 ? 0.0 : quotient(r); }

// At most one list has entries, so the order of the loops does not matter. A rational stays a
// fraction such as 28/10, and raw bytes are written as decimal numbers, so the bytes 48 and 50
// become the parts "48" and "50".
std::string generic_text(const ExifField& field) {
    if (field.type == type_ascii) return exif_ascii_text(field.bytes);
    std::vector<std::string> parts;
    for (std::int64_t v : field.integers) parts.push_back(fmt::format("{}", v));
    for (const RawRational& r : field.rationals) parts.push_back(fmt::format("{}/{}", r.numerator, r.denominator));
    for (double v : field.reals) parts.push_back(exif_number_text(v));
    if (parts.empty())
        for (unsigned char c : field.bytes) parts.push_back(fmt::format("{}", c));
    return join_exif_parts(parts);
}

// Rewrites a well-formed EXIF date with dashes, reports a blank one as unknown, and hands any
// other text on unchanged in form to exif_ascii_text.
std::string date_time_text(const ExifField& field) {
    if (field.type != type_ascii) return generic_text(field);
    const std::vector<std::string_view> strings = exif_strings(field.bytes);
    const std::string_view first = strings.empty() ? std::string_view() : strings.front();
    // Reads up to index 16 without a check of its own, so the length has to be tested before each
    // call.
    const auto colons_at = [&](std::string_view s) {
        return s[4] == ':' && s[7] == ':' && s[13] == ':' && s[16] == ':';
    };
    if (first.size() == 19) {
        bool all_spaces = true;
        // EXIF writes an unknown date as spaces, either all 19 or with the four colons left in
        // place. Both forms are recognised here, and only at exactly 19 characters.
        bool blank_with_colons = colons_at(first);
        for (std::size_t i = 0; i < 19; ++i) {
            if (first[i] != ' ') all_spaces = false;
            if (i != 4 && i != 7 && i != 13 && i != 16 && first[i] != ' ') blank_with_colons = false;
        }
        if (all_spaces || blank_with_colons) return "unknown";
    }
    if (first.size() >= 19 && colons_at(first) && first[10] == ' ') {
        bool digits = true;
        // Skips the four colons and the space at index 10, which are already verified. Only digits
        // are tested, not ranges, so month 13 would pass.
        for (std::size_t i = 0; i < 19; ++i)
            if (i != 4 && i != 7 && i != 10 && i != 13 && i != 16 && !is_ascii_digit(first[i])) digits = false;
        // "2023:07:14 18:05:09" becomes "2023-07-14 18:05:09". Text after the 19th character is
        // ignored.
        if (digits)
            return fmt::format("{}-{}-{} {}:{}:{}", first.substr(0, 4), first.substr(5, 2), first.substr(8, 2),
                               first.substr(11, 2), first.substr(14, 2), first.substr(17, 2));
    }
    return exif_ascii_text(field.bytes);
}

std::string exposure_time_text(const ExifField& field) {
    if (field.type != type_rational || field.rationals.empty()) return generic_text(field);
    const RawRational r = field.rationals.front();
    // A time under one second is shown as one over the inverted value: 10/2500 gives 2500 / 10 =
    // 250, hence "1/" and 250. From one second up the plain quotient is used, so 5/2 gives 2.5.
    if (r.numerator > 0 && r.numerator < r.denominator)
        return "1/" + exif_number_text(static_cast<double>(r.denominator) / static_cast<double>(r.numerator));
    if (r.numerator >= r.denominator) return exif_number_text(quotient(r));
    // What is left is a zero numerator over a larger denominator, such as 0/10, which keeps its
    // fraction form and is not inverted into a division by zero.
    return generic_text(field);
}

// Unlike generic_text this divides, so a focal length of 500/10 reads as 50 and not as a fraction.
// Each rational becomes one part, and no unit is added.
std::string decimal_text(const ExifField& field) {
    if ((field.type != type_rational && field.type != type_srational) || field.rationals.empty())
        return generic_text(field);
    std::vector<std::string> parts;
    for (const RawRational& r : field.rationals) parts.push_back(exif_number_text(quotient(r)));
    return join_exif_parts(parts);
}

std::string gps_reference_text(const ExifField& field) {
    if (field.type == type_ascii) {
        const std::vector<std::string_view> strings = exif_strings(field.bytes);
        // One upper-case letter is returned as it stands. Lower case, longer text and other types
        // take the general path, and reference_negates then looks only at the first letter.
        if (strings.size() == 1 && strings[0].size() == 1 && strings[0][0] >= 'A' && strings[0][0] <= 'Z')
            return std::string(strings[0]);
    }
    return generic_text(field);
}

// The text form of a field of the primary image, by its tag.
std::string field_text(std::uint16_t tag, const ExifField& field) {
    switch (tag) {
        case tag_date_time_original:
        case tag_date_time: return date_time_text(field);
        case tag_exposure_time: return exposure_time_text(field);
        case tag_focal_length: return decimal_text(field);
        default: return generic_text(field);
    }
}

// A field that is empty once cleaned counts as absent, so make and model are either unset or hold
// real text.
std::optional<std::string> exif_string_field(const ExifBlock& block, std::uint16_t tag) {
    const std::optional<ExifField> field = block.primary(tag);
    if (!field) return std::nullopt;
    std::string text = clean_exif_text(field_text(tag, *field));
    if (text.empty()) return std::nullopt;
    return text;
}

// Only the first component counts: an ISO field holding 400 and 0 gives 400. Signed, rational and
// text fields are treated as absent.
std::optional<std::uint32_t> first_unsigned(const std::optional<ExifField>& field) {
    if (!field || !is_unsigned_integer(field->type) || field->integers.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(field->integers.front());
}

// The reference's cleaned text starts with the letter (a to z upper-cased).
bool reference_negates(std::string_view reference, char letter) {
    if (reference.empty()) return false;
    char first = reference.front();
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    return first == letter;
}

// Degrees, minutes and seconds of 48/1, 51/1 and 30/1 give 48 + 0.85 + 0.00833 = 48.85833. A part
// with a zero denominator adds nothing, so the sum stays finite.
double degrees_of(const std::array<RawRational, 3>& parts) {
    return quotient_or_zero(parts[0]) + quotient_or_zero(parts[1]) / 60.0 + quotient_or_zero(parts[2]) / 3600.0;
}

std::optional<double> exif_gps_coord(const ExifBlock& block, std::uint16_t coordinate_tag, std::uint16_t reference_tag,
                                     char letter) {
    const std::optional<ExifField> coordinate = block.gps(coordinate_tag);
    // All three parts are required; a coordinate with fewer is dropped as a whole, and components
    // after the third are ignored.
    if (!coordinate || coordinate->type != type_rational || coordinate->rationals.size() < 3) return std::nullopt;
    double degrees = degrees_of({coordinate->rationals[0], coordinate->rationals[1], coordinate->rationals[2]});
    // Without a reference the value stays positive, as it does for any reference that does not
    // start with the given letter.
    if (const std::optional<ExifField> reference = block.gps(reference_tag)) {
        if (reference_negates(clean_exif_text(gps_reference_text(*reference)), letter)) degrees = -degrees;
    }
    return degrees;
}

// The same sign rule as exif_gps_coord, for parts that are already split. It always yields a
// value, since the caller has checked that a GPS block is there.
std::optional<double> raw_gps_coord(const std::array<RawRational, 3>& parts, std::string_view reference, char letter) {
    double degrees = degrees_of(parts);
    if (reference_negates(clean_exif_text(reference), letter)) degrees = -degrees;
    return degrees;
}

}  // namespace

// Copies just the ExifSummary base out of the larger PhotoMeta.
ExifSummary exif_summary(const PhotoMeta& meta) { return static_cast<const ExifSummary&>(meta); }

namespace {

// Each field stands alone: one that is missing or has the wrong type leaves its member unset and
// does not affect the rest.
PhotoMeta meta_of(const std::optional<ExifBlock>& block) {
    PhotoMeta meta;
    if (!block) return meta;

    meta.make = exif_string_field(*block, tag_make);
    meta.model = exif_string_field(*block, tag_model);
    meta.iso = first_unsigned(block->primary(tag_iso));
    // The type is checked strictly, so an f-number stored as anything but an unsigned rational is
    // ignored.
    if (const auto field = block->primary(tag_f_number);
        field && field->type == type_rational && !field->rationals.empty())
        meta.f_number = quotient_or_zero(field->rationals.front());
    // Exposure time and focal length are taken straight from field_text, without the cleaning and
    // the empty check that make and model go through.
    if (const auto field = block->primary(tag_exposure_time))
        meta.exposure_time = field_text(tag_exposure_time, *field);
    if (const auto field = block->primary(tag_focal_length)) meta.focal_length = field_text(tag_focal_length, *field);

    std::optional<ExifField> date = block->primary(tag_date_time_original);
    std::uint16_t date_tag = tag_date_time_original;
    // The general date is used only when the original one is absent, not when it is present but
    // cannot be parsed.
    if (!date) {
        date = block->primary(tag_date_time);
        date_tag = tag_date_time;
    }
    if (date) {
        const std::string date_text = field_text(date_tag, *date);
        std::optional<std::string> sub_seconds;
        if (const auto field = block->primary(tag_sub_sec_time_original))
            sub_seconds = clean_exif_text(field_text(tag_sub_sec_time_original, *field));
        // taken_ms depends on the text parsing as a date, while date_taken below is derived from
        // the same text separately, so one can be set without the other.
        if (const auto ms = parse_exif_datetime_ms(date_text))
            meta.taken_ms =
                *ms + subsec_to_ms(sub_seconds ? std::optional<std::string_view>(*sub_seconds) : std::nullopt);
        meta.date_taken = exif_datetime_to_iso(date_text);
    }

    meta.gps_lat = exif_gps_coord(*block, gps_latitude, gps_latitude_ref, 'S');
    meta.gps_lon = exif_gps_coord(*block, gps_longitude, gps_longitude_ref, 'W');
    if (const auto orientation = first_unsigned(block->primary(tag_orientation)))
        meta.orientation = orientation_name(*orientation);
    // 300/1 gives 300, and 720090/10000 is rounded to 72. The plain quotient is used here, so a
    // zero denominator reaches saturate_u32 as infinity or NaN.
    if (const auto field = block->primary(tag_x_resolution);
        field && field->type == type_rational && !field->rationals.empty())
        meta.x_resolution = saturate_u32(std::round(quotient(field->rationals.front())));
    // This is the one member that needs a signed rational: -1/3 gives about -0.33, and an unsigned
    // field is ignored.
    if (const auto field = block->primary(tag_exposure_bias);
        field && field->type == type_srational && !field->rationals.empty())
        meta.exposure_bias_ev = quotient_or_zero(field->rationals.front());
    return meta;
}

std::optional<SubjectArea> subject_area_of(const std::optional<ExifBlock>& block) {
    if (!block) return std::nullopt;
    const std::optional<ExifField> field = block->primary(tag_subject_area);
    if (!field || !is_unsigned_integer(field->type)) return std::nullopt;
    // The coordinates refer to the image as stored, so the orientation travels with them for
    // subject_area_to_crop to use. A missing orientation counts as 1, upright.
    return subject_area_of_components(field->integers, first_unsigned(block->primary(tag_orientation)).value_or(1));
}

// Returns the stored number without a range check. Only an absent field or block is replaced by 1.
std::uint32_t orientation_of(const std::optional<ExifBlock>& block) {
    if (!block) return 1;
    return first_unsigned(block->primary(tag_orientation)).value_or(1);
}

}  // namespace

PhotoMeta read_exif_file(const std::filesystem::path& path) { return meta_of(ExifBlock::read(path)); }

DecodedMeta read_decoded_meta(const std::filesystem::path& path, HeifExif heif) {
    // One block serves all three results, so the file is opened and parsed once.
    const std::optional<ExifBlock> block = ExifBlock::read(path, heif);
    return DecodedMeta{meta_of(block), subject_area_of(block), orientation_of(block)};
}

DecodedMeta decoded_meta_from_raw(const RawMetaBlock& block, std::optional<SubjectArea> subject_area) {
    return DecodedMeta{meta_from_raw(block), subject_area, block.orientation.value_or(1)};
}

// Formats by rules that differ from meta_of for the same tags, so the two must not be merged
// without changing what users see. Here x_resolution stays unset.
PhotoMeta meta_from_raw(const RawMetaBlock& block) {
    PhotoMeta meta;
    if (std::string make(trim_exif_space(block.make)); !make.empty()) meta.make = std::move(make);
    if (std::string model(trim_exif_space(block.model)); !model.empty()) meta.model = std::move(model);
    if (block.date_time_original) meta.date_taken = exif_datetime_to_iso(*block.date_time_original);
    // The first ISO value that is present wins, even if it holds 0, because these tests ask
    // whether the optional has a value and not what it is.
    if (block.iso_speed_ratings)
        meta.iso = block.iso_speed_ratings;
    else if (block.iso_speed)
        meta.iso = block.iso_speed;
    else if (block.recommended_exposure_index)
        meta.iso = block.recommended_exposure_index;
    if (block.f_number) meta.f_number = quotient_or_zero(*block.f_number);
    // The fraction is kept as stored: 10/2500 stays "10/2500", where exposure_time_text would
    // invert it.
    if (block.exposure_time)
        meta.exposure_time = fmt::format("{}/{}", block.exposure_time->numerator, block.exposure_time->denominator);
    // Rounded to whole millimetres with the unit added: 347/10 is 34.7 and becomes "35 mm". A zero
    // denominator gives "0 mm".
    if (block.focal_length) meta.focal_length = fmt::format("{:.0f} mm", quotient_or_zero(*block.focal_length));
    if (block.gps) {
        meta.gps_lat = raw_gps_coord(block.gps->latitude, block.gps->latitude_ref, 'S');
        meta.gps_lon = raw_gps_coord(block.gps->longitude, block.gps->longitude_ref, 'W');
    }
    if (block.orientation) meta.orientation = orientation_name(*block.orientation);
    if (block.date_time_original) {
        if (const auto ms = parse_exif_datetime_ms(*block.date_time_original)) {
            std::optional<std::string_view> sub_seconds;
            if (block.sub_sec_time_original) sub_seconds = *block.sub_sec_time_original;
            meta.taken_ms = *ms + subsec_to_ms(sub_seconds);
        }
    }
    if (block.exposure_bias) meta.exposure_bias_ev = quotient_or_zero(*block.exposure_bias);
    return meta;
}

std::optional<SubjectArea> exif_subject_area(const std::filesystem::path& path) {
    return subject_area_of(ExifBlock::read(path));
}

// The number of components decides the shape: two are a point, stored with size 0 x 0; three are a
// circle, so 1200, 800, 300 becomes a 300 x 300 box around (1200, 800); four give a width and a
// height. Components after the fourth are ignored, and fewer than two give nothing.
std::optional<SubjectArea> subject_area_of_components(const std::vector<std::int64_t>& components,
                                                      std::uint32_t orientation) {
    std::array<std::uint32_t, 4> values{};
    const std::size_t count = std::min<std::size_t>(components.size(), 4);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint32_t>(components[i]);
    switch (count) {
        case 2: return SubjectArea{values[0], values[1], 0, 0, orientation};
        case 3: return SubjectArea{values[0], values[1], values[2], values[2], orientation};
        case 4: return SubjectArea{values[0], values[1], values[2], values[3], orientation};
        default: return std::nullopt;
    }
}

// W and H are the size of the upright image, while the area is in stored coordinates. The result
// is a rectangle in the upright image that lies wholly inside it, or nothing.
std::optional<PixelRect> subject_area_to_crop(const SubjectArea& area, std::uint32_t W, std::uint32_t H) {
    if (W == 0 || H == 0) return std::nullopt;
    // Orientations 5 to 8 swap the axes. With orientation 6, an upright 3000 x 4000 image was
    // stored as 4000 x 3000, and the centre has to be tested against that size.
    const bool transposed = area.orientation >= 5 && area.orientation <= 8;
    const std::uint32_t stored_width = transposed ? H : W;
    const std::uint32_t stored_height = transposed ? W : H;
    if (area.x >= stored_width || area.y >= stored_height) return std::nullopt;

    // A point has size 0, which becomes 1 so that it passes the share test and then gets the
    // default square further down.
    std::uint32_t width = area.width == 0 ? 1 : area.width;
    std::uint32_t height = area.height == 0 ? 1 : area.height;
    const double share =
        static_cast<double>(width) * static_cast<double>(height) / (static_cast<double>(W) * static_cast<double>(H));
    // An area of 2000 x 1500 in a 4000 x 3000 image covers 0.25 and is refused; 600 x 400 covers
    // 0.02 and goes on. The products are formed in double because 32 bits could overflow.
    if (share > 0.15) return std::nullopt;

    const PixelPoint centre = oriented_point(area.x, area.y, stored_width, stored_height, area.orientation);
    // The centre was turned by oriented_point, but the box still has its stored proportions, so
    // its sides are swapped to match the upright image.
    if (transposed) std::swap(width, height);
    if (width < 2 || height < 2) {
        // An eighth of the shorter side, at least 16: a 4000 x 3000 image gives 375, and one 100
        // pixels high gives 16. Both sides are replaced even if only one was too small.
        const std::uint32_t side = std::max(std::min(W, H) / 8, 16u);
        width = side;
        height = side;
    }
    // The comparison comes before the subtraction because unsigned values would wrap below zero.
    // With the centre at 100 and a width of 600, left is 0. The cap at W - 1 keeps W - left at 1
    // or more.
    const std::uint32_t left = std::min(centre.x >= width / 2 ? centre.x - width / 2 : 0u, W - 1);
    const std::uint32_t top = std::min(centre.y >= height / 2 ? centre.y - height / 2 : 0u, H - 1);
    // The box is cut at the far edge, not shifted back: with W 4000, left 3800 and width 600, the
    // crop is 200 wide.
    const std::uint32_t crop_width = std::min(W - left, width);
    const std::uint32_t crop_height = std::min(H - top, height);
    // Cutting at the edges can leave a thin strip, so the minimum of 16 is tested again on the
    // final size.
    if (crop_width < 16 || crop_height < 16) return std::nullopt;
    return PixelRect{left, top, crop_width, crop_height};
}

std::uint32_t read_exif_orientation(const std::filesystem::path& path) { return orientation_of(ExifBlock::read(path)); }

// Lets a caller do the Exiv2 setup ahead of the first read. Repeated calls change nothing.
void prepare_exif_reader() { prepare_exiv2(); }

// The RAW metadata block of a RAW file LibRaw could not open, filled from the file's EXIF block by
// the rules LibRaw's block follows: values as stored, texts up to their first NUL, the orientation
// 1 unless the field holds 1 to 8.
std::optional<RawMetaBlock> raw_meta_block_from_exif(const std::filesystem::path& path) {
    const std::optional<ExifBlock> exif = ExifBlock::read(path);
    if (!exif) return std::nullopt;
    const auto first_text = [](const std::optional<ExifField>& field) -> std::optional<std::string> {
        if (!field || field->type != type_ascii) return std::nullopt;
        // Without a NUL, find returns npos and substr keeps the whole text. Non-ASCII field types
        // count as absent.
        return field->bytes.substr(0, field->bytes.find('\0'));
    };
    const auto first_rational = [](const std::optional<ExifField>& field,
                                   std::uint16_t type) -> std::optional<RawRational> {
        if (!field || field->type != type || field->rationals.empty()) return std::nullopt;
        return field->rationals.front();
    };
    RawMetaBlock block;
    block.make = first_text(exif->primary(tag_make)).value_or("");
    block.model = first_text(exif->primary(tag_model)).value_or("");
    block.date_time_original = first_text(exif->primary(tag_date_time_original));
    block.sub_sec_time_original = first_text(exif->primary(tag_sub_sec_time_original));
    // The three ISO fields are kept apart here; meta_from_raw decides which one is used.
    block.iso_speed_ratings = first_unsigned(exif->primary(tag_iso));
    block.iso_speed = first_unsigned(exif->primary(tag_iso_speed));
    block.recommended_exposure_index = first_unsigned(exif->primary(tag_recommended_exposure_index));
    block.f_number = first_rational(exif->primary(tag_f_number), type_rational);
    block.exposure_time = first_rational(exif->primary(tag_exposure_time), type_rational);
    block.focal_length = first_rational(exif->primary(tag_focal_length), type_rational);
    block.exposure_bias = first_rational(exif->primary(tag_exposure_bias), type_srational);
    const std::optional<ExifField> latitude = exif->gps(gps_latitude);
    const std::optional<ExifField> longitude = exif->gps(gps_longitude);
    // Both coordinates must be complete or the GPS block is left out altogether, whereas meta_of
    // judges latitude and longitude separately. The size test also guards the copies of three
    // elements below.
    if (latitude && longitude && latitude->type == type_rational && longitude->type == type_rational &&
        latitude->rationals.size() >= 3 && longitude->rationals.size() >= 3) {
        RawGps gps;
        std::copy_n(latitude->rationals.begin(), 3, gps.latitude.begin());
        std::copy_n(longitude->rationals.begin(), 3, gps.longitude.begin());
        // A missing reference becomes empty text, which raw_gps_coord reads as a positive
        // coordinate.
        gps.latitude_ref = first_text(exif->gps(gps_latitude_ref)).value_or("");
        gps.longitude_ref = first_text(exif->gps(gps_longitude_ref)).value_or("");
        block.gps = std::move(gps);
    }
    const std::uint32_t orientation = first_unsigned(exif->primary(tag_orientation)).value_or(1);
    // The orientation is set in every block returned here, so 0, 9 or a missing field all come out
    // as 1.
    block.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    return block;
}

}  // namespace vt_photo_core
