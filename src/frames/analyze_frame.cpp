#include "frames/analyze_frame.hpp"

#include "frames/analysis_cache.hpp"
#include "frames/cache_names.hpp"
#include "frames/face_crops.hpp"

#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <optional>
#include <utility>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

core::ai::AestheticScores aesthetics_of(core::ai::Aesthetics* aesthetics, const core::Image& image) {
    // The RGB copy is made only when a model is there to look at it.
    if (aesthetics == nullptr || !aesthetics->holds_any()) return {};
    return aesthetics->score(core::to_rgb8(image));
}

// The stored decision, only while it still applies to this very file.
std::optional<core::Decision> usable_decision(FrameWorker& worker, const core::FileKey& key) {
    std::optional<core::StoredDecision> stored;
    {
        HeldSession held(worker.session);
        stored = held.session().stored_decision(key);
    }
    if (!stored || !stored->same_file) return std::nullopt;
    return stored->decision;
}

// The frame's fusion inputs, for series grouping.
void remember_signals(FrameWorker& worker, const core::FileKey& key, const core::FrameSignals& signals) {
    std::lock_guard lock(worker.series.mutex);
    worker.series.signals.insert_or_assign(key.id(), signals);
}

// Whether every engine the worker holds gave its answer. A face analysis that failed leaves the
// photo without faces at size 0 × 0 (a successful one always has the image's size), and a model
// that failed leaves its score absent: such a photo is analysed afresh next time rather than
// keeping the gap for good.
bool analysis_complete(const FrameWorker& worker, const core::PhotoAnalysis& analysis,
                       const core::ai::AestheticScores& scores) {
    if (worker.faces != nullptr && analysis.faces.image_w == 0 && analysis.measures.width != 0) return false;
    if (worker.aesthetics != nullptr) {
        if (worker.aesthetics->nima && !scores.nima) return false;
        if (worker.aesthetics->clip && !scores.clip) return false;
    }
    return true;
}

// What the fresh and the kept analysis share at the end: the decision of the moment and the record.
FrameDto finish_frame(FrameWorker& worker, const std::filesystem::path& path, const core::FileKey& key,
                      std::string thumb, std::uint64_t size_bytes, const core::PhotoAnalysis& analysis,
                      const core::ai::AestheticScores& scores, std::vector<std::optional<std::string>> crops) {
    // Read after the analysis, so a decision made meanwhile is already in the record.
    std::optional<core::Decision> decision = usable_decision(worker, key);
    return build_frame_record(
        {key.id(), path, std::move(thumb), size_bytes, analysis, scores, std::move(crops), std::move(decision)});
}

// The record from the kept analysis, when it is there and every cache file it names still is.
std::optional<FrameDto> recall_frame(FrameWorker& worker, const std::filesystem::path& path, const AnalysisKey& key,
                                     std::uint64_t size_bytes) {
    const std::optional<CachedAnalysis> kept = load_analysis(worker.thumbnails, key);
    if (!kept) return std::nullopt;
    const std::uint64_t mtime_ms = cache_mtime_ms(key.file.mtime_ms);
    const std::filesystem::path thumbnail = thumbnail_cache_path(worker.thumbnails, path, mtime_ms, thumbnail_side);
    if (!cache_entry_exists(thumbnail)) return std::nullopt;
    std::optional<std::vector<std::optional<std::string>>> crops =
        existing_face_crops(kept->analysis.faces.faces, worker.thumbnails, path, mtime_ms);
    if (!crops) return std::nullopt;
    ++worker.recalled;
    remember_signals(worker, key.file, kept->analysis.signals);
    return finish_frame(worker, path, key.file, core::path_text(thumbnail), size_bytes, kept->analysis,
                        kept->aesthetics, std::move(*crops));
}

// The loupe's preview of the photo's name and time, when it was made before the file last changed
// (or within the same tick of the file system's clock): it may show other contents. The preview
// command makes it again on the next request.
void forget_older_preview(const FrameWorker& worker, const std::filesystem::path& path, std::uint64_t mtime_ms,
                          std::int64_t photo_ctime_ns) {
    const std::filesystem::path preview = thumbnail_cache_path(worker.thumbnails, path, mtime_ms, preview_side);
    const core::Result<std::optional<core::platform::EntryStat>> stat = core::platform::stat_entry_at(preview);
    if (!stat || !*stat) return;
    const timespec made = (*stat)->mtime;
    if (static_cast<std::int64_t>(made.tv_sec) * 1'000'000'000 + made.tv_nsec <= photo_ctime_ns) {
        (void)core::platform::remove_file(preview);
    }
}

}  // namespace

Result<FrameDto> analyze_frame(FrameWorker& worker, const std::filesystem::path& path) {
    // Steps 1 to 3 can fail; nothing is shown for a file that fails in them.
    const std::uint64_t size_bytes = VT_TRY(core::platform::stat_file(path)).size;
    // The identity before the key: contents changed while the key is read change it too.
    const std::optional<FileIdentity> identity = core::platform::change_stamp(path);
    const core::FileKey key = VT_TRY(core::FileKey::of(worker.root, path));
    std::optional<AnalysisKey> kept_as;
    if (worker.setup && identity) {
        kept_as = AnalysisKey{path, key, *worker.setup, *identity};
        if (std::optional<FrameDto> known = recall_frame(worker, path, *kept_as, size_bytes)) return std::move(*known);
    }

    const std::uint64_t mtime_ms = cache_mtime_ms(key.mtime_ms);
    const CacheFolder cache{worker.thumbnails, worker.cache_refused};
    core::DecodedPhoto decoded = VT_TRY(core::decode_photo(path));
    ++worker.decoded;
    const std::uint32_t width = decoded.image.width;
    const std::uint32_t height = decoded.image.height;
    const core::CacheReuse reuse = kept_as ? core::CacheReuse::rewrite : core::CacheReuse::existing;
    if (reuse == core::CacheReuse::rewrite) forget_older_preview(worker, path, mtime_ms, identity->ctime_ns);
    const Result<CachePicture> thumbnail = cache_picture(cache, path, mtime_ms, thumbnail_side, &decoded.image, reuse);
    const std::string thumb = thumbnail && thumbnail->kept() ? core::path_text(thumbnail->file) : std::string();
    if (worker.show_placeholder) {
        worker.show_placeholder(new_frame_record(key.id(), path, thumb, size_bytes, width, height));
    }

    // The decoded photo moves into the analysis; its image lives on there.
    const core::PhotoAnalysis analysis = core::analyze_photo(path, std::move(decoded), worker.faces);
    remember_signals(worker, key, analysis.signals);
    core::ai::AestheticScores scores = aesthetics_of(worker.aesthetics, analysis.image);
    std::vector<std::optional<std::string>> crops =
        write_face_crops(analysis.faces.faces, cache, analysis.image, path, mtime_ms, reuse);

    // Kept only when complete and when the file is still the one that was read: a photo rewritten
    // meanwhile gets a new key and is analysed again next time. A failed write only costs that
    // later analysis.
    if (kept_as && analysis_complete(worker, analysis, scores)) {
        const Result<core::FileKey> now = core::FileKey::of(worker.root, path);
        if (now && *now == key && core::platform::change_stamp(path) == identity) {
            (void)store_analysis(cache, *kept_as, analysis, scores);
        }
    }
    return finish_frame(worker, path, key, thumb, size_bytes, analysis, scores, std::move(crops));
}

}  // namespace marlowen
