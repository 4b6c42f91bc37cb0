#include "frames/analysis_cache.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
namespace ai = vt_photo_core::ai;

// The entry: magic, format, the key it was written for, the analysis, then a checksum of all that.
constexpr std::string_view entry_magic = "MLWA";
// The layout of the bytes below; the engine version says whether their content is still current.
constexpr std::uint32_t entry_format = 1;
constexpr std::uint64_t checksum_key0 = 0x6d61726c6f77656e;  // "marlowen"
constexpr std::uint64_t checksum_key1 = 0x616e616c79736973;  // "analysis"

// A field added to one of these must be written and read below, or a record built from the cache
// would lack it: the sizes stop the build until it is.
static_assert(sizeof(core::FrameSignals) == 328, "keep the new field of FrameSignals in the analysis cache");
static_assert(sizeof(core::FrameMeasures) == 536, "keep the new field of FrameMeasures in the analysis cache");
static_assert(sizeof(core::FaceInfo) == 168, "keep the new field of FaceInfo in the analysis cache");
static_assert(sizeof(core::FaceAnalysis) == 64, "keep the new field of FaceAnalysis in the analysis cache");
static_assert(sizeof(core::ExifSummary) == 256, "keep the new field of ExifSummary in the analysis cache");

std::uint64_t checksum(std::string_view bytes) {
    core::SipHash13 hasher(checksum_key0, checksum_key1);
    hasher.write(bytes);
    return hasher.finish();
}

// Little-endian fields appended to a byte string.
class Writer {
public:
    std::string bytes;

    void u8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void boolean(bool value) { u8(value ? 1 : 0); }
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
    }
    void u64(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
    }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // Floats keep their exact bits, NaN included.
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void text(std::string_view value) {
        u64(value.size());
        bytes.append(value);
    }
    template <class T, class Write>
    void optional(const std::optional<T>& value, Write write) {
        boolean(value.has_value());
        if (value) write(*value);
    }
};

// The same fields read back; any shortfall or impossible value marks the whole read as failed,
// after which every read answers a default value.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool ok() const { return ok_; }
    bool at_end() const { return rest_.empty(); }
    void fail() { ok_ = false; }

    std::uint8_t u8() {
        if (!ok_ || rest_.empty()) {
            ok_ = false;
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    bool boolean() {
        const std::uint8_t value = u8();
        if (value > 1) ok_ = false;
        return value == 1;
    }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{u8()} << shift;
        return value;
    }
    std::uint64_t u64() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 8) value |= std::uint64_t{u8()} << shift;
        return value;
    }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    std::string text() {
        const std::uint64_t size = u64();
        if (!ok_ || size > rest_.size()) {
            ok_ = false;
            return {};
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    // A count of items of at least `item_bytes` each: never more than the bytes left could hold.
    std::size_t count(std::size_t item_bytes) {
        const std::uint64_t value = u64();
        if (!ok_ || value > rest_.size() / item_bytes) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::size_t>(value);
    }
    template <class Read>
    auto optional(Read read) -> std::optional<decltype(read())> {
        if (!boolean()) return std::nullopt;
        return read();
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// One pair of functions per kept type, field by field in declaration order.

void put(Writer& out, const core::Sharpness& value) {
    out.optional(value.edge_width, [&](double v) { out.f64(v); });
    out.f64(value.score);
    out.f64(value.peak);
    out.f64(value.noise);
    out.f64(value.coverage);
}
core::Sharpness get_sharpness(Reader& in) {
    core::Sharpness value;
    value.edge_width = in.optional([&] { return in.f64(); });
    value.score = in.f64();
    value.peak = in.f64();
    value.noise = in.f64();
    value.coverage = in.f64();
    return value;
}

void put(Writer& out, const core::MotionBlur& value) {
    out.optional(value.direction_deg, [&](double v) { out.f64(v); });
    out.f64(value.anisotropy);
}
core::MotionBlur get_motion(Reader& in) {
    core::MotionBlur value;
    value.direction_deg = in.optional([&] { return in.f64(); });
    value.anisotropy = in.f64();
    return value;
}

void put(Writer& out, const core::LumaStats& value) {
    for (const double field : {value.highlight_clip, value.shadow_clip, value.mean, value.entropy, value.median,
                               value.p99, value.bright_share}) {
        out.f64(field);
    }
}
core::LumaStats get_luma(Reader& in) {
    core::LumaStats value;
    for (double* field : {&value.highlight_clip, &value.shadow_clip, &value.mean, &value.entropy, &value.median,
                          &value.p99, &value.bright_share}) {
        *field = in.f64();
    }
    return value;
}

void put(Writer& out, const core::ClippingShares& value) {
    for (const double field : {value.blown, value.clipped, value.near_white, value.blown_area, value.largest_region}) {
        out.f64(field);
    }
}
core::ClippingShares get_clipping(Reader& in) {
    core::ClippingShares value;
    for (double* field : {&value.blown, &value.clipped, &value.near_white, &value.blown_area, &value.largest_region}) {
        *field = in.f64();
    }
    return value;
}

void put(Writer& out, const core::SubjectExposure& value) {
    for (const double field : {value.subject_mean, value.background_mean, value.ev_gap, value.dark_share,
                               value.clipped_share, value.bright_share, value.area_share}) {
        out.f64(field);
    }
}
core::SubjectExposure get_subject_exposure(Reader& in) {
    core::SubjectExposure value;
    for (double* field : {&value.subject_mean, &value.background_mean, &value.ev_gap, &value.dark_share,
                          &value.clipped_share, &value.bright_share, &value.area_share}) {
        *field = in.f64();
    }
    return value;
}

void put(Writer& out, const core::PixelRect& value) {
    for (const std::uint32_t field : {value.x, value.y, value.width, value.height}) out.u32(field);
}
core::PixelRect get_rect(Reader& in) {
    core::PixelRect value;
    for (std::uint32_t* field : {&value.x, &value.y, &value.width, &value.height}) *field = in.u32();
    return value;
}

void put(Writer& out, core::SubjectSource source) { out.u8(static_cast<std::uint8_t>(source)); }
core::SubjectSource get_source(Reader& in) {
    const std::uint8_t value = in.u8();
    if (value > static_cast<std::uint8_t>(core::SubjectSource::tiles)) in.fail();
    return static_cast<core::SubjectSource>(value);
}

void put(Writer& out, const core::FaceSummary& value) {
    out.f64(value.largest_area_share);
    out.f32(value.largest_score);
    out.optional(value.smiling, [&](bool v) { out.boolean(v); });
    out.boolean(value.eyes_closed);
    out.boolean(value.touches_edge);
}
core::FaceSummary get_face_summary(Reader& in) {
    core::FaceSummary value;
    value.largest_area_share = in.f64();
    value.largest_score = in.f32();
    value.smiling = in.optional([&] { return in.boolean(); });
    value.eyes_closed = in.boolean();
    value.touches_edge = in.boolean();
    return value;
}

void put(Writer& out, const core::FrameSignals& value) {
    put(out, value.sharpness);
    out.optional(value.subject_exposure, [&](const core::SubjectExposure& v) { put(out, v); });
    put(out, value.motion);
    out.optional(value.subject_sharpness, [&](const core::Sharpness& v) { put(out, v); });
    out.optional(value.subject_source, [&](core::SubjectSource v) { put(out, v); });
    out.optional(value.face, [&](const core::FaceSummary& v) { put(out, v); });
    put(out, value.luma);
    put(out, value.clipping);
    out.u32(value.long_side);
    out.boolean(value.excluded);
    out.boolean(value.cropped_by_joint);
}
core::FrameSignals get_signals(Reader& in) {
    core::FrameSignals value;
    value.sharpness = get_sharpness(in);
    value.subject_exposure = in.optional([&] { return get_subject_exposure(in); });
    value.motion = get_motion(in);
    value.subject_sharpness = in.optional([&] { return get_sharpness(in); });
    value.subject_source = in.optional([&] { return get_source(in); });
    value.face = in.optional([&] { return get_face_summary(in); });
    value.luma = get_luma(in);
    value.clipping = get_clipping(in);
    value.long_side = in.u32();
    value.excluded = in.boolean();
    value.cropped_by_joint = in.boolean();
    return value;
}

void put_text(Writer& out, const std::optional<std::string>& value) {
    out.optional(value, [&](const std::string& v) { out.text(v); });
}
std::optional<std::string> get_text(Reader& in) {
    return in.optional([&] { return in.text(); });
}
void put_f64(Writer& out, const std::optional<double>& value) {
    out.optional(value, [&](double v) { out.f64(v); });
}
std::optional<double> get_f64(Reader& in) {
    return in.optional([&] { return in.f64(); });
}
void put_u32(Writer& out, const std::optional<std::uint32_t>& value) {
    out.optional(value, [&](std::uint32_t v) { out.u32(v); });
}
std::optional<std::uint32_t> get_u32(Reader& in) {
    return in.optional([&] { return in.u32(); });
}

void put(Writer& out, const core::ExifSummary& value) {
    put_f64(out, value.f_number);
    put_f64(out, value.gps_lat);
    put_f64(out, value.gps_lon);
    put_text(out, value.make);
    put_text(out, value.model);
    put_text(out, value.date_taken);
    put_text(out, value.exposure_time);
    put_text(out, value.focal_length);
    put_u32(out, value.iso);
}
core::ExifSummary get_exif(Reader& in) {
    core::ExifSummary value;
    value.f_number = get_f64(in);
    value.gps_lat = get_f64(in);
    value.gps_lon = get_f64(in);
    value.make = get_text(in);
    value.model = get_text(in);
    value.date_taken = get_text(in);
    value.exposure_time = get_text(in);
    value.focal_length = get_text(in);
    value.iso = get_u32(in);
    return value;
}

void put(Writer& out, const core::FrameMeasures& value) {
    put(out, value.sharpness);
    put(out, value.motion);
    out.optional(value.taken_ms, [&](std::int64_t v) { out.i64(v); });
    put_f64(out, value.exposure_bias_ev);
    out.optional(value.exif, [&](const core::ExifSummary& v) { put(out, v); });
    out.text(value.orientation);
    put_u32(out, value.iso);
    out.f64(value.sharpness_x10);
    put(out, value.luma);
    put(out, value.clipping);
    for (const std::uint32_t field : {value.width, value.height, value.resolution, value.bits_per_pixel}) out.u32(field);
    out.boolean(value.not_photograph);
}
core::FrameMeasures get_measures(Reader& in) {
    core::FrameMeasures value;
    value.sharpness = get_sharpness(in);
    value.motion = get_motion(in);
    value.taken_ms = in.optional([&] { return in.i64(); });
    value.exposure_bias_ev = get_f64(in);
    value.exif = in.optional([&] { return get_exif(in); });
    value.orientation = in.text();
    value.iso = get_u32(in);
    value.sharpness_x10 = in.f64();
    value.luma = get_luma(in);
    value.clipping = get_clipping(in);
    for (std::uint32_t* field : {&value.width, &value.height, &value.resolution, &value.bits_per_pixel}) *field = in.u32();
    value.not_photograph = in.boolean();
    return value;
}

void put(Writer& out, const core::FacePoint& value) {
    out.f32(value.x);
    out.f32(value.y);
}
core::FacePoint get_point(Reader& in) {
    core::FacePoint value;
    value.x = in.f32();
    value.y = in.f32();
    return value;
}

void put(Writer& out, const core::FaceInfo& value) {
    out.optional(value.fer, [&](const ai::FerResult& v) {
        out.u32(v.class_id);
        out.f32(v.happiness);
        out.f32(v.confidence);
    });
    out.optional(value.eye_focus, [&](const core::Sharpness& v) { put(out, v); });
    out.boolean(value.eyes_evaluated);
    out.f32(value.closed_score);
    put(out, value.face_box);
    for (const core::FacePoint& eye : value.eyes) put(out, eye);
    put(out, value.nose);
    for (const core::FacePoint& corner : value.mouth) put(out, corner);
    out.optional(value.eye_region, [&](const core::PixelRect& v) { put(out, v); });
    out.f32(value.score);
    out.optional(value.geometric_smile, [&](bool v) { out.boolean(v); });
}
core::FaceInfo get_face(Reader& in) {
    core::FaceInfo value;
    value.fer = in.optional([&] {
        ai::FerResult fer;
        fer.class_id = in.u32();
        fer.happiness = in.f32();
        fer.confidence = in.f32();
        return fer;
    });
    value.eye_focus = in.optional([&] { return get_sharpness(in); });
    value.eyes_evaluated = in.boolean();
    value.closed_score = in.f32();
    value.face_box = get_rect(in);
    for (core::FacePoint& eye : value.eyes) eye = get_point(in);
    value.nose = get_point(in);
    for (core::FacePoint& corner : value.mouth) corner = get_point(in);
    value.eye_region = in.optional([&] { return get_rect(in); });
    value.score = in.f32();
    value.geometric_smile = in.optional([&] { return in.boolean(); });
    return value;
}

// The smallest a written face can be: every optional absent.
constexpr std::size_t face_min_bytes = 60;

void put(Writer& out, const core::FaceAnalysis& value) {
    out.u64(value.faces.size());
    for (const core::FaceInfo& face : value.faces) put(out, face);
    out.u32(value.image_w);
    out.u32(value.image_h);
    out.u64(value.heads_without_face);
    out.u64(value.small_heads);
    out.u64(value.implausible_faces);
    out.boolean(value.cropped_by_joint);
}
core::FaceAnalysis get_faces(Reader& in) {
    core::FaceAnalysis value;
    const std::size_t count = in.count(face_min_bytes);
    value.faces.reserve(count);
    for (std::size_t index = 0; index < count && in.ok(); ++index) value.faces.push_back(get_face(in));
    value.image_w = in.u32();
    value.image_h = in.u32();
    value.heads_without_face = in.u64();
    value.small_heads = in.u64();
    value.implausible_faces = in.u64();
    value.cropped_by_joint = in.boolean();
    return value;
}

void put_key(Writer& out, const AnalysisKey& key) {
    out.u32(analysis_engine_version);
    out.text(core::path_text(key.photo));
    out.text(key.file.rel);
    out.u64(key.file.size);
    out.i64(key.file.mtime_ms);
    out.u32(key.file.tag);
    out.u64(key.setup);
}

}  // namespace

std::uint64_t analysis_setup(const core::Result<ai::Runtime>& runtime, const core::FaceEngine* faces,
                             const ai::Aesthetics* aesthetics) {
    core::SipHash13 hasher(0, 0);
    hasher.write_u8(runtime ? 1 : 0);
    if (runtime) {
        hasher.write(runtime->ort_version);
        hasher.write_u8(0xFF);
        const ai::ModelPaths& models = runtime->models;
        for (const std::filesystem::path* model : {&models.yolox, &models.yunet, &models.ocec, &models.ferplus,
                                                   &models.saliency, &models.movenet, &models.nima,
                                                   &models.clip_encoder, &models.clip_head}) {
            const core::Result<core::platform::FileStat> stat = core::platform::stat_file(*model);
            hasher.write_u8(stat ? 1 : 0);
            hasher.write_u64_le(stat ? stat->size : 0);
            hasher.write_u64_le(stat ? static_cast<std::uint64_t>(stat->mtime_ms) : 0);
        }
    }
    hasher.write_u8(faces != nullptr ? 1 : 0);
    hasher.write_u8(faces != nullptr && faces->ferplus ? 1 : 0);
    hasher.write_u8(faces != nullptr && faces->movenet ? 1 : 0);
    hasher.write_u8(aesthetics != nullptr && aesthetics->nima ? 1 : 0);
    hasher.write_u8(aesthetics != nullptr && aesthetics->clip ? 1 : 0);
    return hasher.finish();
}

std::filesystem::path analysis_cache_path(const std::filesystem::path& folder, const AnalysisKey& key) {
    const std::uint64_t hash = cache_hash(
        key.photo, cache_mtime_ms(key.file.mtime_ms),
        {static_cast<std::uint32_t>(key.file.size), static_cast<std::uint32_t>(key.file.size >> 32), key.file.tag,
         analysis_engine_version, static_cast<std::uint32_t>(key.setup), static_cast<std::uint32_t>(key.setup >> 32)});
    return folder / fmt::format("{:016x}.analysis", hash);
}

std::string encode_analysis(const AnalysisKey& key, const core::PhotoAnalysis& analysis,
                            const ai::AestheticScores& aesthetics) {
    Writer out;
    out.bytes.append(entry_magic);
    out.u32(entry_format);
    put_key(out, key);
    put(out, analysis.measures);
    put(out, analysis.signals);
    put(out, analysis.faces);
    out.optional(analysis.subject_rect, [&](const core::PixelRect& v) { put(out, v); });
    put(out, analysis.subject_source);
    out.bytes.append(reinterpret_cast<const char*>(analysis.phash.bytes.data()), analysis.phash.bytes.size());
    out.optional(aesthetics.nima, [&](float v) { out.f32(v); });
    out.optional(aesthetics.clip, [&](float v) { out.f32(v); });
    out.u64(checksum(out.bytes));
    return std::move(out.bytes);
}

std::optional<CachedAnalysis> decode_analysis(std::string_view bytes, const AnalysisKey& key) {
    if (bytes.size() < entry_magic.size() + 8 || !bytes.starts_with(entry_magic)) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader sum(bytes.substr(body.size()));
    if (sum.u64() != checksum(body)) return std::nullopt;

    // The key is compared as written, so an entry for another photo, file or setup never passes.
    Writer expected;
    expected.u32(entry_format);
    put_key(expected, key);
    const std::string_view fields = body.substr(entry_magic.size());
    if (!fields.starts_with(expected.bytes)) return std::nullopt;

    Reader in(fields.substr(expected.bytes.size()));
    CachedAnalysis cached;
    core::PhotoAnalysis& analysis = cached.analysis;
    analysis.measures = get_measures(in);
    analysis.signals = get_signals(in);
    analysis.faces = get_faces(in);
    analysis.subject_rect = in.optional([&] { return get_rect(in); });
    analysis.subject_source = get_source(in);
    for (std::uint8_t& byte : analysis.phash.bytes) byte = in.u8();
    cached.aesthetics.nima = in.optional([&] { return in.f32(); });
    cached.aesthetics.clip = in.optional([&] { return in.f32(); });
    if (!in.ok() || !in.at_end()) return std::nullopt;
    return cached;
}

std::optional<CachedAnalysis> load_analysis(const std::filesystem::path& folder, const AnalysisKey& key) {
    const core::Result<std::optional<std::string>> bytes = core::platform::read_whole_file(analysis_cache_path(folder, key));
    if (!bytes || !*bytes) return std::nullopt;
    return decode_analysis(**bytes, key);
}

core::Result<void> store_analysis(const std::filesystem::path& folder, const AnalysisKey& key,
                                  const core::PhotoAnalysis& analysis, const ai::AestheticScores& aesthetics) {
    return core::write_atomically(analysis_cache_path(folder, key), encode_analysis(key, analysis, aesthetics));
}

}  // namespace marlowen
