#include "frames/analyze_frame.hpp"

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
        std::lock_guard lock(worker.session_mutex);
        stored = worker.session.stored_decision(key);
    }
    if (!stored || !stored->same_file) return std::nullopt;
    return stored->decision;
}

}  // namespace

Result<FrameDto> analyze_frame(FrameWorker& worker, const std::filesystem::path& path) {
    // Steps 1 to 4 can fail; nothing is shown for a file that fails in them.
    const std::uint64_t size_bytes = VT_TRY(core::platform::stat_file(path)).size;
    const core::FileKey key = VT_TRY(core::FileKey::of(worker.root, path));
    const std::uint64_t mtime_ms = cache_mtime_ms(key.mtime_ms);
    core::DecodedPhoto decoded = VT_TRY(core::decode_photo(path));
    const std::uint32_t width = decoded.image.width;
    const std::uint32_t height = decoded.image.height;
    const std::filesystem::path thumbnail =
        VT_TRY(core::preview_file(worker.thumbnails, path, mtime_ms, thumbnail_side, &decoded.image));

    const std::string thumb = core::path_text(thumbnail);
    std::string id = key.id();
    if (worker.show_placeholder) worker.show_placeholder(new_frame_record(id, path, thumb, size_bytes, width, height));

    // The decoded photo moves into the analysis; its image lives on there.
    const core::PhotoAnalysis analysis = core::analyze_photo(path, std::move(decoded), worker.faces);

    {
        std::lock_guard lock(worker.series.mutex);
        worker.series.signals.insert_or_assign(id, analysis.signals);
    }

    core::ai::AestheticScores scores = aesthetics_of(worker.aesthetics, analysis.image);
    std::vector<std::optional<std::string>> crops =
        write_face_crops(analysis.faces.faces, worker.thumbnails, analysis.image, path, mtime_ms);
    // Read after the analysis, so a decision made meanwhile is already in the record.
    std::optional<core::Decision> decision = usable_decision(worker, key);

    return build_frame_record({std::move(id), path, thumb, size_bytes, analysis, scores, std::move(crops),
                               std::move(decision)});
}

}  // namespace marlowen
