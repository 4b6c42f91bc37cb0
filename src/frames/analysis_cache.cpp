#include "frames/analysis_cache.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/files.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <type_traits>
#include <vector>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
namespace ai = vt_photo_core::ai;

// The entry: magic, format, the key it was written for, the analysis, then a checksum of all that.
constexpr std::string_view entry_magic = "MLWA";
// The layout of the bytes below; the engine version says whether their content is still current.
constexpr std::uint32_t entry_format = 2;
// The numbers hashed after the path into an entry's name, beside the thumbnails' sides.
constexpr std::uint32_t entry_name_mark = 0x616e6c79;        // "anly"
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

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;
template <class T>
constexpr bool is_vector = false;
template <class T>
constexpr bool is_vector<std::vector<T>> = true;
template <class T>
constexpr bool is_array = false;
template <class T, std::size_t N>
constexpr bool is_array<std::array<T, N>> = true;

// The fields of an entry, written or read by the same code, so the two can never disagree.
// Numbers are little-endian and floats keep their exact bits (NaN included); an optional is a
// presence byte and its value; a text or a list is its length and its items. A read that runs
// short or meets an impossible value fails as a whole; every later read then answers zero.
class Codec {
public:
    // Writes into `bytes`.
    Codec() = default;
    // Reads from `bytes`.
    explicit Codec(std::string_view bytes) : reading_(true), rest_(bytes) {}

    std::string bytes;

    bool ok() const { return ok_; }
    bool at_end() const { return rest_.empty(); }

    template <class... T>
    void operator()(T&... values) {
        (value(values), ...);
    }

    template <class T>
    void value(T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t byte = v ? 1 : 0;
            number(byte);
            if (byte > 1) ok_ = false;
            v = byte == 1;
        } else if constexpr (std::is_same_v<T, core::SubjectSource>) {
            auto code = static_cast<std::uint8_t>(v);
            number(code);
            if (code > static_cast<std::uint8_t>(core::SubjectSource::tiles)) ok_ = false;
            v = static_cast<core::SubjectSource>(code);
        } else if constexpr (std::is_integral_v<T>) {
            number(v);
        } else if constexpr (std::is_same_v<T, float>) {
            auto bits = std::bit_cast<std::uint32_t>(v);
            number(bits);
            v = std::bit_cast<float>(bits);
        } else if constexpr (std::is_same_v<T, double>) {
            auto bits = std::bit_cast<std::uint64_t>(v);
            number(bits);
            v = std::bit_cast<double>(bits);
        } else if constexpr (is_optional<T>) {
            bool present = v.has_value();
            value(present);
            if (reading_ && present) v.emplace();
            if (present && ok_) value(*v);
        } else if constexpr (std::is_same_v<T, std::string> || is_vector<T>) {
            std::uint64_t size = v.size();
            number(size);
            if (reading_) {
                // Every item takes at least a byte: a length beyond what is left is damage.
                if (size > rest_.size()) ok_ = false;
                if (!ok_) return;
                v.resize(static_cast<std::size_t>(size));
            }
            for (auto& item : v) value(item);
        } else if constexpr (is_array<T>) {
            for (auto& item : v) value(item);
        } else {
            fields(*this, v);
        }
    }

private:
    template <class T>
    void number(T& v) {
        using U = std::make_unsigned_t<T>;
        if (!reading_) {
            const auto bits = static_cast<U>(v);
            for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
            return;
        }
        if (!ok_ || rest_.size() < sizeof(T)) {
            ok_ = false;
            v = T{};
            return;
        }
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits |= static_cast<U>(static_cast<std::uint8_t>(rest_[i])) << (8 * i);
        }
        rest_.remove_prefix(sizeof(T));
        v = static_cast<T>(bits);
    }

    bool reading_ = false;
    std::string_view rest_;
    bool ok_ = true;
};

// The kept types, field by field in declaration order.
void fields(Codec& c, core::Sharpness& v) { c(v.edge_width, v.score, v.peak, v.noise, v.coverage); }
void fields(Codec& c, core::MotionBlur& v) { c(v.direction_deg, v.anisotropy); }
void fields(Codec& c, core::LumaStats& v) {
    c(v.highlight_clip, v.shadow_clip, v.mean, v.entropy, v.median, v.p99, v.bright_share);
}
void fields(Codec& c, core::ClippingShares& v) { c(v.blown, v.clipped, v.near_white, v.blown_area, v.largest_region); }
void fields(Codec& c, core::SubjectExposure& v) {
    c(v.subject_mean, v.background_mean, v.ev_gap, v.dark_share, v.clipped_share, v.bright_share, v.area_share);
}
void fields(Codec& c, core::PixelRect& v) { c(v.x, v.y, v.width, v.height); }
void fields(Codec& c, core::FacePoint& v) { c(v.x, v.y); }
void fields(Codec& c, core::FaceSummary& v) {
    c(v.largest_area_share, v.largest_score, v.smiling, v.eyes_closed, v.touches_edge);
}
void fields(Codec& c, core::FrameSignals& v) {
    c(v.sharpness, v.subject_exposure, v.motion, v.subject_sharpness, v.subject_source, v.face, v.luma, v.clipping,
      v.long_side, v.excluded, v.cropped_by_joint);
}
void fields(Codec& c, core::ExifSummary& v) {
    c(v.f_number, v.gps_lat, v.gps_lon, v.make, v.model, v.date_taken, v.exposure_time, v.focal_length, v.iso);
}
void fields(Codec& c, core::FrameMeasures& v) {
    c(v.sharpness, v.motion, v.taken_ms, v.exposure_bias_ev, v.exif, v.orientation, v.iso, v.sharpness_x10, v.luma,
      v.clipping, v.width, v.height, v.resolution, v.bits_per_pixel, v.not_photograph);
}
void fields(Codec& c, ai::FerResult& v) { c(v.class_id, v.happiness, v.confidence); }
void fields(Codec& c, core::FaceInfo& v) {
    c(v.fer, v.eye_focus, v.eyes_evaluated, v.closed_score, v.face_box, v.eyes, v.nose, v.mouth, v.eye_region, v.score,
      v.geometric_smile);
}
void fields(Codec& c, core::FaceAnalysis& v) {
    c(v.faces, v.image_w, v.image_h, v.heads_without_face, v.small_heads, v.implausible_faces, v.cropped_by_joint);
}
void fields(Codec& c, core::Phash& v) { c(v.bytes); }
void fields(Codec& c, CachedAnalysis& v) {
    core::PhotoAnalysis& a = v.analysis;
    c(a.measures, a.signals, a.faces, a.subject_rect, a.subject_source, a.phash, v.aesthetics.nima, v.aesthetics.clip);
}

// The entry's head: magic, format, engine version and the whole key.
std::string entry_head(const AnalysisKey& key) {
    Codec c;
    c.bytes.append(entry_magic);
    std::uint32_t format = entry_format;
    std::uint32_t version = analysis_engine_version;
    std::string photo = core::path_text(key.photo);
    core::FileKey file = key.file;
    std::uint64_t setup = key.setup;
    std::uint64_t inode = key.identity.inode;
    std::int64_t ctime_ns = key.identity.ctime_ns;
    c(format, version, photo, file.rel, file.size, file.mtime_ms, file.tag, setup, inode, ctime_ns);
    return std::move(c.bytes);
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
        for (const std::filesystem::path* model :
             {&models.yolox, &models.yunet, &models.ocec, &models.ferplus, &models.saliency, &models.movenet,
              &models.nima, &models.clip_encoder, &models.clip_head}) {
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
    return folder / fmt::format("{:016x}.analysis", cache_hash(key.photo, 0, {entry_name_mark}));
}

std::string encode_analysis(const AnalysisKey& key, const core::PhotoAnalysis& analysis,
                            const ai::AestheticScores& aesthetics) {
    Codec c;
    c.bytes = entry_head(key);
    // The codec writes through the same references it reads into; a copy (without the image) keeps
    // the analysis itself untouched.
    CachedAnalysis kept{core::PhotoAnalysis{analysis.measures, analysis.signals, core::Image{}, analysis.faces,
                                            analysis.subject_rect, analysis.subject_source, analysis.phash},
                        aesthetics};
    c.value(kept);
    std::uint64_t sum = checksum(c.bytes);
    c.value(sum);
    return std::move(c.bytes);
}

std::optional<CachedAnalysis> decode_analysis(std::string_view bytes, const AnalysisKey& key) {
    // The checksum first: a damaged entry is never parsed further.
    if (bytes.size() < 8) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Codec sum_reader(bytes.substr(body.size()));
    std::uint64_t sum = 0;
    sum_reader.value(sum);
    if (sum != checksum(body)) return std::nullopt;
    // The head is compared as written, so an entry for another photo, file or setup never passes.
    const std::string head = entry_head(key);
    if (!body.starts_with(head)) return std::nullopt;

    Codec c(body.substr(head.size()));
    CachedAnalysis cached;
    c.value(cached);
    if (!c.ok() || !c.at_end()) return std::nullopt;
    return cached;
}

std::optional<CachedAnalysis> load_analysis(const std::filesystem::path& folder, const AnalysisKey& key) {
    // Never through a link, never waiting on a FIFO, never more than an entry can hold.
    const core::Result<std::optional<std::string>> bytes =
        core::platform::read_small_regular_file(analysis_cache_path(folder, key), analysis_entry_largest);
    if (!bytes || !*bytes) return std::nullopt;
    return decode_analysis(**bytes, key);
}

core::Result<void> store_analysis(const CacheFolder& folder, const AnalysisKey& key,
                                  const core::PhotoAnalysis& analysis, const ai::AestheticScores& aesthetics) {
    const std::filesystem::path entry = analysis_cache_path(folder.path, key);
    const std::string bytes = encode_analysis(key, analysis, aesthetics);
    if (bytes.size() > analysis_entry_largest) {
        return core::make_error("{}: больше {} байт - не сохраняю", core::path_text(entry), analysis_entry_largest);
    }
    return folder.write(entry, bytes);
}

}  // namespace marlowen
