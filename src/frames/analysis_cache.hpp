// The analysis cache: each photo's finished analysis kept in the thumbnails folder, so that a shoot
// opened again is neither decoded nor measured again. A file that went to `_Rejected` or the Trash
// and came back is analysed once more: the move changed its inode change time, and a move cannot be
// told from a copy that kept the file's size and dates.
//
//   const std::uint64_t setup = analysis_setup(runtime, engine_or_null, aesthetics_or_null);
//   AnalysisKey key{photo, file_key, setup};
//   if (std::optional<CachedAnalysis> known = load_analysis(thumbnails, key)) use(known->analysis);
//   else (void)store_analysis(CacheFolder{thumbnails}, key, fresh, scores);
//
// An entry is named by the photo's path text alone, so the entry of a newer analysis of the photo
// replaces the older one. It holds the whole key: the file key (size, modification time, tag),
// the file's identity (inode and inode change time, which a copy that keeps a file's size and
// dates cannot keep), and what the analysis depended on: the engine version below and the setup
// (the AI runtime and which model files, of which size and time, the worker had loaded). Then the
// whole `PhotoAnalysis` except the decoded image, and the aesthetics scores, bit for bit, so a
// frame record built from it is the one built from a fresh analysis. An entry that is missing,
// damaged, cut short, of another format or for another key is simply not found; the caller
// analyses afresh and writes it again. Entries are written to a temporary name and renamed into
// place, and are read only as regular files of at most `analysis_entry_largest` bytes, without
// following a link or waiting on a FIFO.
#pragma once

#include "frames/cache_writes.hpp"

#include "vt_photo_core/ai/aesthetics.hpp"
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/ai/runtime.hpp"
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/platform/files.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marlowen {

// Raise it whenever a measure, the face analysis, the perceptual hash, the metadata reading or the
// aesthetics scoring gives another result for the same photo: every kept analysis is then redone.
inline constexpr std::uint32_t analysis_engine_version = 1;

// The largest entry written or read: far beyond the analysis of a photo full of faces.
inline constexpr std::uint64_t analysis_entry_largest = std::uint64_t{8} << 20;

// The file's identity beyond its key (`platform::change_stamp`): its inode and inode change time.
// Moving the file (to `_Rejected` and back) changes the time too.
using FileIdentity = vt_photo_core::platform::ChangeStamp;

// What an entry is kept under.
struct AnalysisKey {
    std::filesystem::path photo;  // as the scan holds it; the thumbnails use the same text
    vt_photo_core::FileKey file;
    std::uint64_t setup = 0;  // `analysis_setup` of the worker that analyses
    FileIdentity identity{};
};

struct CachedAnalysis {
    vt_photo_core::PhotoAnalysis analysis;  // everything but the image, which stays empty
    vt_photo_core::ai::AestheticScores aesthetics;
};

// A fingerprint of what the analysis of one worker depends on beyond the photo: whether the AI
// runtime is there and its version, the size and time of each of its model files, and which
// engines (and optional models within them) the worker actually loaded.
std::uint64_t analysis_setup(const vt_photo_core::Result<vt_photo_core::ai::Runtime>& runtime,
                             const vt_photo_core::FaceEngine* faces, const vt_photo_core::ai::Aesthetics* aesthetics);

// folder / "{:016x}.analysis", over the photo's path text alone.
std::filesystem::path analysis_cache_path(const std::filesystem::path& folder, const AnalysisKey& key);

// The entry's bytes, and back; none from bytes that are damaged, cut short or kept under another key.
std::string encode_analysis(const AnalysisKey& key, const vt_photo_core::PhotoAnalysis& analysis,
                            const vt_photo_core::ai::AestheticScores& aesthetics);
std::optional<CachedAnalysis> decode_analysis(std::string_view bytes, const AnalysisKey& key);

// The kept analysis, or none when there is no usable entry (any failure to read counts as none).
std::optional<CachedAnalysis> load_analysis(const std::filesystem::path& folder, const AnalysisKey& key);
// Writes the entry through `folder` over the photo's earlier one. An entry that would be larger
// than `analysis_entry_largest` is not written (an error, not a refusal of the cache).
vt_photo_core::Result<void> store_analysis(const CacheFolder& folder, const AnalysisKey& key,
                                           const vt_photo_core::PhotoAnalysis& analysis,
                                           const vt_photo_core::ai::AestheticScores& aesthetics);

}  // namespace marlowen
