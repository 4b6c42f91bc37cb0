// The RAW road through LibRaw (thread-safe libraw_r), as the decoder helper runs it. One LibRaw object per call, reading the file
// through a private memory map. The embedded preview is the photo when its longer side reaches
// RAW_PREVIEW_MIN_SIDE; otherwise the raw data is developed (camera white balance, sRGB, 16 bits,
// no auto-brightening) and LibRaw's own turning is switched off, since we turn the result by the
// orientation read at open. Anything thrown inside LibRaw becomes the "panicked" error.
//
// LibRaw reads the metadata while it recognises the file (open_buffer), so there is no separate
// metadata step that could fail after a successful open: a file that opens always has its block.
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/embedded_preview.hpp"
#include "vt_photo_core/platform/mapped_file.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "formats.hpp"

#include <jpeglib.h>
#include <libraw/libraw.h>
#include <omp.h>
#include <cstdio>  // before jpeglib.h, which needs FILE

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <memory>

namespace vt_photo_core {

namespace {

// Values of one EXIF field, read as stored through LibRaw's EXIF callback.
struct StoredField {
    int type = 0;
    std::string text;                    // ASCII
    std::vector<std::int64_t> integers;  // SHORT, LONG
    std::vector<RawRational> rationals;  // RATIONAL, SRATIONAL
};

// The callback's tag numbers: plain for the Exif directory, 0x50000 | tag for GPS, and
// (directory + 1) << 20 | tag for the TIFF directories. The first value of a tag is kept.
struct StoredTags {
    std::map<int, StoredField> fields;
    // The callback reached a TIFF or Exif directory: the file's stored tags are authoritative.
    bool directories_read = false;

    const StoredField* find(int tag) const {
        const auto it = fields.find(tag);
        return it == fields.end() ? nullptr : &it->second;
    }
    // The Exif directory's field, else the first TIFF directory's.
    const StoredField* exif(int tag) const {
        if (const StoredField* field = find(tag)) return field;
        return find((1 << 20) | tag);
    }
    // The first TIFF directory's field, else the Exif directory's: the order in which exiv2 looks
    // for a field of the primary image, kept for the subject area.
    const StoredField* primary(int tag) const {
        if (const StoredField* field = find((1 << 20) | tag)) return field;
        return find(tag);
    }
};

bool wanted(int tag) {
    const int base = tag & 0xFFFF;
    if ((tag & ~0xFFFF) == 0x50000) return base <= 4;
    if (tag >> 20 > 1 || (tag & 0xF0000) != 0) return false;
    switch (base) {
        case 0x0112:
        case 0x829A:
        case 0x829D:
        case 0x8827:
        case 0x8832:
        case 0x8833:
        case 0x9003:
        case 0x9204:
        case 0x920A:
        case 0x9214:
        case 0x9291: return true;
        default: return false;
    }
}

void on_exif_tag(void* context, int tag, int type, int count, unsigned int order, void* stream, INT64) {
    auto* tags = static_cast<StoredTags*>(context);
    if ((tag & 0xF0000) == 0) tags->directories_read = true;
    if (!wanted(tag) || tags->fields.count(tag) || count <= 0) return;
    auto* source = static_cast<LibRaw_abstract_datastream*>(stream);
    const bool little = order == 0x4949;
    const int capped = std::min(count, 64);
    auto read_unsigned = [&](int bytes) -> std::uint64_t {
        unsigned char buffer[4] = {};
        if (source->read(buffer, 1, bytes) != bytes) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{buffer[little ? i : bytes - 1 - i]} << (8 * i);
        return value;
    };
    StoredField field;
    field.type = type;
    switch (type) {
        case 2: {
            std::string text(static_cast<std::size_t>(std::min(count, 256)), '\0');
            const int got = source->read(text.data(), 1, static_cast<int>(text.size()));
            text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            field.text = text.substr(0, text.find('\0'));
            break;
        }
        case 1:
            for (int i = 0; i < capped; ++i) field.integers.push_back(static_cast<std::int64_t>(read_unsigned(1)));
            break;
        case 3:
            for (int i = 0; i < capped; ++i) field.integers.push_back(static_cast<std::int64_t>(read_unsigned(2)));
            break;
        case 4:
            for (int i = 0; i < capped; ++i) field.integers.push_back(static_cast<std::int64_t>(read_unsigned(4)));
            break;
        case 5:
            for (int i = 0; i < capped; ++i) {
                const auto n = static_cast<std::int64_t>(read_unsigned(4));
                field.rationals.push_back({n, static_cast<std::int64_t>(read_unsigned(4))});
            }
            break;
        case 10:
            for (int i = 0; i < capped; ++i) {
                const auto n = static_cast<std::int32_t>(read_unsigned(4));
                field.rationals.push_back({n, static_cast<std::int32_t>(read_unsigned(4))});
            }
            break;
        default: return;
    }
    tags->fields.emplace(tag, std::move(field));
}

// SHORT and LONG only, as LibRaw's own block takes them.
std::optional<std::uint32_t> stored_unsigned(const StoredField* field) {
    if (!field || (field->type != 3 && field->type != 4) || field->integers.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(field->integers.front());
}

std::optional<RawRational> stored_rational(const StoredField* field, int type) {
    if (!field || field->type != type || field->rationals.empty()) return std::nullopt;
    return field->rationals.front();
}

// LibRaw's flip (dcraw's code) as the EXIF orientation value.
std::uint32_t exif_orientation_of_flip(int flip) {
    switch (flip) {
        case 1: return 2;
        case 3: return 3;
        case 2: return 4;
        case 4: return 5;
        case 6: return 6;
        case 7: return 7;
        case 5: return 8;
        default: return 1;
    }
}

// A parsed floating value as a rational with the given denominator (LibRaw keeps no other form).
RawRational rational_of(double value, std::int64_t denominator) {
    return {static_cast<std::int64_t>(std::llround(value * static_cast<double>(denominator))), denominator};
}

RawRational exposure_rational(double seconds) {
    if (seconds >= 1.0 && seconds == std::floor(seconds)) return rational_of(seconds, 1);
    if (seconds >= 1.0 || seconds <= 0.0) return rational_of(seconds, 10);
    return {1, static_cast<std::int64_t>(std::llround(1.0 / seconds))};
}

std::array<RawRational, 3> gps_parts(const float (&parts)[3]) {
    return {rational_of(parts[0], 1'000'000), rational_of(parts[1], 1'000'000), rational_of(parts[2], 1'000'000)};
}

RawMetaBlock metadata_of(const LibRaw& raw, const StoredTags& tags) {
    const libraw_data_t& data = raw.imgdata;
    RawMetaBlock block;
    block.make = data.idata.make;
    block.model = data.idata.model;
    block.orientation = exif_orientation_of_flip(data.sizes.flip);

    if (const StoredField* date = tags.exif(0x9003); date && date->type == 2) {
        block.date_time_original = date->text;
    } else if (data.other.timestamp > 0 && !tags.directories_read) {
        // A format without TIFF directories: LibRaw's own capture time is all there is. (Where the
        // directories were read, its time may come from DateTime, which is never used here.)
        // LibRaw turned the stored text into local time; turn it back into the same wall clock.
        std::tm local{};
        const std::time_t stamp = data.other.timestamp;
        if (localtime_r(&stamp, &local)) {
            char text[32];
            std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
            block.date_time_original = text;
        }
    }
    if (const StoredField* sub = tags.exif(0x9291); sub && sub->type == 2) block.sub_sec_time_original = sub->text;

    block.iso_speed_ratings = stored_unsigned(tags.exif(0x8827));
    block.iso_speed = stored_unsigned(tags.exif(0x8833));
    block.recommended_exposure_index = stored_unsigned(tags.exif(0x8832));
    if (!block.iso_speed_ratings && !block.iso_speed && !block.recommended_exposure_index && data.other.iso_speed > 0)
        block.iso_speed_ratings = static_cast<std::uint32_t>(std::lround(data.other.iso_speed));

    block.f_number = stored_rational(tags.exif(0x829D), 5);
    if (!block.f_number && data.other.aperture > 0) block.f_number = rational_of(data.other.aperture, 10);
    block.exposure_time = stored_rational(tags.exif(0x829A), 5);
    if (!block.exposure_time && data.other.shutter > 0) block.exposure_time = exposure_rational(data.other.shutter);
    block.focal_length = stored_rational(tags.exif(0x920A), 5);
    if (!block.focal_length && data.other.focal_len > 0) block.focal_length = rational_of(data.other.focal_len, 10);
    block.exposure_bias = stored_rational(tags.exif(0x9204), 10);

    const StoredField* latitude = tags.find(0x50002);
    const StoredField* longitude = tags.find(0x50004);
    if (latitude && longitude && latitude->type == 5 && longitude->type == 5 && latitude->rationals.size() >= 3 &&
        longitude->rationals.size() >= 3) {
        RawGps gps;
        for (int i = 0; i < 3; ++i)
            gps.latitude[i] = latitude->rationals[i], gps.longitude[i] = longitude->rationals[i];
        if (const StoredField* ref = tags.find(0x50001)) gps.latitude_ref = ref->text;
        if (const StoredField* ref = tags.find(0x50003)) gps.longitude_ref = ref->text;
        block.gps = std::move(gps);
    } else if (data.other.parsed_gps.gpsparsed) {
        const libraw_gps_info_t& parsed = data.other.parsed_gps;
        RawGps gps;
        gps.latitude = gps_parts(parsed.latitude);
        gps.longitude = gps_parts(parsed.longitude);
        if (parsed.latref) gps.latitude_ref = std::string(1, parsed.latref);
        if (parsed.longref) gps.longitude_ref = std::string(1, parsed.longref);
        block.gps = std::move(gps);
    }
    return block;
}

// The SubjectArea of the primary image as exif_subject_area reads it: two, three or four of its
// first components (BYTE, SHORT or LONG), and the stored orientation (1 when none).
std::optional<SubjectArea> subject_area_of(const StoredTags& tags) {
    const StoredField* field = tags.primary(0x9214);
    if (!field || (field->type != 1 && field->type != 3 && field->type != 4)) return std::nullopt;
    const StoredField* orientation = tags.primary(0x0112);
    const bool turned = orientation && orientation->type != 2 && !orientation->integers.empty();
    return subject_area_of_components(field->integers,
                                      turned ? static_cast<std::uint32_t>(orientation->integers.front()) : 1);
}

struct ProcessedImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// Whether the road decodes a JPEG preview itself or leaves it compressed for the caller.
enum class JpegPreview { decode, keep };

// The embedded preview the road takes: an image, or with JpegPreview::keep the JPEG's bytes still
// compressed (`jpeg`, the image then empty).
struct Preview {
    Image image;
    std::string jpeg;
};

// The embedded preview, or none (absent, unreadable, or a kind we do not take).
// `failed` tells that LibRaw refused the preview, which may have reset the object.
std::optional<Preview> preview_of(LibRaw& raw, const std::string& shown, JpegPreview mode, bool& failed) {
    failed = raw.unpack_thumb() != LIBRAW_SUCCESS;
    if (failed) return std::nullopt;
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    if (!thumb.thumb || thumb.tlength == 0) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::string jpeg;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        jpeg.assign(thumb.thumb, thumb.tlength);
        Result<codec::ImageSize> size = codec::probe_jpeg_memory(jpeg);
        if (!size) return std::nullopt;
        width = size->width, height = size->height;
    } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        width = thumb.twidth, height = thumb.theight;
        if (thumb.tcolors != 3 && thumb.tcolors != 1) return std::nullopt;
        if (std::uint64_t{width} * height * static_cast<unsigned>(thumb.tcolors) > thumb.tlength) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (std::max(width, height) < RAW_PREVIEW_MIN_SIDE) {
        log::info(decode_log_target, "raw: {} has only a {}×{} preview — developing instead", shown, width, height);
        return std::nullopt;
    }
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        if (mode == JpegPreview::keep) return Preview{{}, std::move(jpeg)};
        Result<Image> image = codec::decode_jpeg_memory(jpeg);
        if (!image) return std::nullopt;
        return Preview{std::move(*image), {}};
    }
    Image image = Image::make(width, height, thumb.tcolors == 1 ? PixelLayout::luma8 : PixelLayout::rgb8);
    std::memcpy(image.u8().data(), thumb.thumb, image.u8().size());
    return Preview{std::move(image), {}};
}

// A develop holds LibRaw's working image (8 bytes a pixel) and the result (6) besides the raw data,
// and a header can claim any size: a few hundred bytes have claimed 32,803 × 20,481 pixels and a
// 5 GB working image. Past the codec road's allocation ceiling a claim must be backed by data, at
// least one byte of file per 64 pixels (no RAW compression comes near), or the develop is refused
// before LibRaw allocates anything.
constexpr std::uint64_t develop_pixels_per_byte = 64;

Result<void> check_develop_size(const LibRaw& raw, std::uint64_t file_size) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const std::uint64_t pixels =
        std::max({std::uint64_t{sizes.raw_width} * sizes.raw_height, std::uint64_t{sizes.width} * sizes.height,
                  std::uint64_t{sizes.iwidth} * sizes.iheight});
    if (pixels * 8 <= DECODE_ALLOCATION_LIMIT || pixels / develop_pixels_per_byte <= file_size) return {};
    return make_error("the file claims {}×{} pixels but holds only {} bytes", sizes.raw_width, sizes.raw_height,
                      file_size);
}

Result<Image> develop(LibRaw& raw, std::uint64_t file_size) {
    VT_TRY(check_develop_size(raw, file_size));
    libraw_output_params_t& params = raw.imgdata.params;
    params.output_bps = 16;
    params.use_camera_wb = 1;
    params.use_auto_wb = 0;
    params.output_color = 1;  // sRGB
    params.no_auto_bright = 1;
    params.user_flip = 0;  // we turn the result ourselves
    params.half_size = 0;
    int status = raw.unpack();
    if (status != LIBRAW_SUCCESS) return Error(libraw_strerror(status));
    status = raw.dcraw_process();
    if (status != LIBRAW_SUCCESS) return Error(libraw_strerror(status));
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter> processed(raw.dcraw_make_mem_image(&error));
    if (!processed) return Error(error ? libraw_strerror(error) : "raw: develop produced no image");
    const libraw_processed_image_t& p = *processed;
    if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 16 || (p.colors != 1 && p.colors != 3 && p.colors != 4))
        return Error("raw: develop produced no image");
    const PixelLayout layout =
        p.colors == 1 ? PixelLayout::luma16 : (p.colors == 3 ? PixelLayout::rgb16 : PixelLayout::rgba16);
    Image image = Image::make(p.width, p.height, layout);
    const std::size_t bytes = image.u16().size() * 2;
    if (p.data_size < bytes) return Error("raw: develop produced no image");
    std::memcpy(image.u16().data(), p.data, bytes);
    return image;
}

void ignore_data_error(void*, const char*, const int) {}

// A LibRaw object that has recognised the mapped file (nothing else done yet).
Result<std::unique_ptr<LibRaw>> open_raw(const platform::MappedFile& mapped, StoredTags* tags,
                                         const std::string& shown) {
    auto raw = std::make_unique<LibRaw>(0);
    raw->set_dataerror_handler(ignore_data_error, nullptr);  // LibRaw would print to stderr
    if (tags) raw->set_exifparser_handler(on_exif_tag, tags);
    const int status = raw->open_buffer(mapped.data(), mapped.size());
    if (status != LIBRAW_SUCCESS) return make_error("raw: no decoder for {}: {}", shown, libraw_strerror(status));
    return raw;
}

Result<RawReading> raw_road(const std::filesystem::path& path, const std::string& shown, JpegPreview mode) {
    // LibRaw's parallel loops run on the calling worker alone.
    omp_set_num_threads(1);

    Result<platform::MappedFile> mapped = platform::MappedFile::open(path);
    if (!mapped) return make_error("raw: open {}: {}", shown, mapped.error().message());

    StoredTags tags;
    std::unique_ptr<LibRaw> raw = VT_TRY(open_raw(*mapped, &tags, shown));
    // The flip is read now: developing overwrites it.
    RawMetaBlock block = metadata_of(*raw, tags);

    RawReading reading;
    reading.orientation = block.orientation.value_or(1);
    bool preview_failed = false;
    if (std::optional<Preview> preview = preview_of(*raw, shown, mode, preview_failed)) {
        reading.photo.image = std::move(preview->image);
        reading.jpeg = std::move(preview->jpeg);
    } else {
        // A refused preview can leave LibRaw's object reset; develop from a fresh one then.
        if (preview_failed) raw = VT_TRY(open_raw(*mapped, nullptr, shown));
        Result<Image> developed = develop(*raw, mapped->size());
        if (!developed)
            return make_error("raw: no preview and develop failed for {}: {}", shown, developed.error().message());
        reading.photo.image = std::move(*developed);
    }
    if (reading.jpeg.empty())
        reading.photo.image = apply_orientation(std::move(reading.photo.image), reading.orientation);
    reading.photo.metadata = decoded_meta_from_raw(block, subject_area_of(tags));
    reading.photo.raw_meta = std::move(block);
    // Freed with the reading: the helper's child answers before it frees them.
    struct Held {
        platform::MappedFile mapped;
        std::unique_ptr<LibRaw> raw;  // destroyed first: it reads the mapped file
    };
    reading.held = std::make_shared<Held>(Held{std::move(*mapped), std::move(raw)});
    return reading;
}

Result<RawReading> read_raw(const std::filesystem::path& path, JpegPreview mode) {
    const std::string shown = path_text(path);
    try {
        Result<RawReading> reading = raw_road(path, shown, mode);
        if (reading) return reading;
        // LibRaw refused the file or could neither reach a preview nor develop it (a body or a
        // compression newer than it): the camera's own JPEG preview may still be large enough.
        if (mode == JpegPreview::keep) {
            if (std::optional<RawReading> preview = read_embedded_preview(path)) return std::move(*preview);
        } else if (std::optional<DecodedPhoto> preview = decode_embedded_preview(path)) {
            RawReading reading_of_preview;
            reading_of_preview.photo = std::move(*preview);
            return reading_of_preview;
        }
        return reading;
    } catch (...) {
        return make_error("raw: decoder panicked on {} — file skipped", shown);
    }
}

}  // namespace

Result<DecodedPhoto> decode_raw_in_process(const std::filesystem::path& path) {
    RawReading reading = VT_TRY(read_raw(path, JpegPreview::decode));
    return std::move(reading.photo);
}

void prepare_raw_road() {
    omp_set_num_threads(1);
    ::tzset();  // LibRaw reads capture times as local time
    // The code and constant data the road runs through: LibRaw, libjpeg for the preview's header,
    // the C and C++ runtimes, libm, OpenMP, fmt and this program.
    const auto round = static_cast<long (*)(double)>(&std::lround);
    const auto format = static_cast<std::string (*)(fmt::string_view, fmt::format_args)>(&fmt::vformat);
    for (const void* address :
         {reinterpret_cast<const void*>(&libraw_strerror), reinterpret_cast<const void*>(&jpeg_read_header),
          reinterpret_cast<const void*>(&std::malloc), reinterpret_cast<const void*>(&std::terminate),
          reinterpret_cast<const void*>(round), reinterpret_cast<const void*>(&omp_set_num_threads),
          reinterpret_cast<const void*>(format), reinterpret_cast<const void*>(&prepare_raw_road)})
        platform::prefault_loaded_object(address);
}

Result<RawReading> read_raw_in_process(const std::filesystem::path& path) { return read_raw(path, JpegPreview::keep); }

std::optional<DecodedPhoto> decode_raw_preview(RawReading reading) {
    Result<Image> image = codec::decode_jpeg_memory(reading.jpeg);
    if (!image) return std::nullopt;
    reading.photo.image = apply_orientation(std::move(*image), reading.orientation);
    return std::move(reading.photo);
}

}  // namespace vt_photo_core
