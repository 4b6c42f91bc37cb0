// The work of one analysis worker for one photograph: identify the file in the session, decode it
// once, write its 320-pixel thumbnail, show it at once as a placeholder, analyse it, keep its
// fusion inputs for series grouping, score aesthetics, write the face crops, read the decision the
// journal holds for the file and answer the complete frame record.
//
//   FrameWorker worker{root, cache / "thumbnails", engine, aesthetics, shared_session,
//                      *state.series_cache, [&](const FrameDto& shown) { events.frame(shown); }};
//   Result<FrameDto> frame = analyze_frame(worker, path);
//   if (!frame) skip(path, frame.error().message());   // no placeholder was sent
//
// A photo whose finished analysis is kept (same path, file key and setup) and whose thumbnail and
// face crops are all still in the cache is neither decoded nor measured: its record is built from
// the kept analysis, the journal's decision of the moment and the cache files, and is the same
// record a fresh analysis gives; no placeholder is shown for it, since it is complete at once.
// Anything missing or unusable means the fresh analysis, which then keeps its result.
//
// Only the first three steps can fail (the file's metadata, its key, the decode): a photo that was
// read is always shown. A thumbnail that cannot be written leaves the record without a picture
// (`thumb` empty), a face crop without its crop; every write the cache refuses (thumbnail, crop,
// kept analysis) is told to `cache_refused` (frames/cache_writes), and the next analysis makes
// what is missing. A failing face analysis, aesthetics model or crop drops only its own signal.
//
// A photo analysed afresh while analyses are kept (its entry missing, or kept for other contents)
// gets its thumbnail and face crops written again even where files of their names exist, and its
// loupe preview is removed when it is older than the file's last change: a photo replaced under
// the same name and time would otherwise keep the old picture. The
// series cache's mutex and the session's mutex are each held for one map access alone, never
// together and never while decoding, analysing or writing files.
#pragma once

#include "frames/frame_record.hpp"
#include "open_session.hpp"
#include "shoot_caches.hpp"

#include "vt_photo_core/ai/aesthetics.hpp"
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace marlowen {

using vt_photo_core::Result;

// What one analysis worker hands to every call: the open folder, its caches and shared state,
// and the worker's own engines.
struct FrameWorker {
    std::filesystem::path root;                           // the open folder's canonical root
    std::filesystem::path thumbnails;                     // the cache folder `thumbnails`
    vt_photo_core::FaceAnalyzer* faces = nullptr;         // the worker's own; none: no faces
    vt_photo_core::ai::Aesthetics* aesthetics = nullptr;  // the worker's own; none: no scores
    std::shared_ptr<SharedSession> session;               // held for the one read of the stored decision
    SeriesCache& series;
    // Receives the placeholder; a failure to deliver it is the sink's own affair.
    std::function<void(const FrameDto&)> show_placeholder;
    // `analysis_setup` of the worker's engines: finished analyses are kept in the thumbnails
    // folder under it and an unchanged photo is answered from there. None: nothing is kept.
    std::optional<std::uint64_t> setup;
    // Photos this worker decoded and analysed, and photos it answered from the kept analyses.
    std::uint64_t decoded = 0;
    std::uint64_t recalled = 0;
    // Told the error each time the cache refuses a write (full or read-only): the frame goes on
    // without that file. None: not told.
    std::function<void(const std::string& error)> cache_refused{};
};

Result<FrameDto> analyze_frame(FrameWorker& worker, const std::filesystem::path& path);

}  // namespace marlowen
