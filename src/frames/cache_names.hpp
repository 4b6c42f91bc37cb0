// The names of the derived images in the application cache. Every thumbnail, preview, face crop
// and focus-peaking overlay is named by a 64-bit SipHash-1-3 (zero keys) over its source path
// text, the source's modification time and the variant's numbers, written as 16 lower-case
// hexadecimal digits; a file is found again by its name alone, and a photo with a new
// modification time simply gets new files. A photo analysed afresh has its thumbnail and crops
// written again under their names (see analyze_frame). Nothing else removes a cache file but
// `sweep_cache_temporaries`, which takes away the temporary files of writers that were killed.
//
//   auto thumb = thumbnail_cache_path(cache / "thumbnails", photo, mtime_ms, 320);  // "{:016x}.jpg"
//   auto crop = face_crop_cache_path(cache / "thumbnails", photo, mtime_ms, 0);    // "{:016x}_f0.jpg"
//   auto overlay = overlay_cache_path(cache / "peak", preview, mtime_ms, 7);       // "{:016x}_t07.png"
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace marlowen {

inline constexpr std::string_view thumbnails_folder_name = "thumbnails";
inline constexpr std::string_view peak_folder_name = "peak";

// The scan's thumbnails (and the histogram's source) and the loupe's previews, longest side.
inline constexpr std::uint32_t thumbnail_side = 320;
inline constexpr std::uint32_t preview_side = 1600;

// The hash over: the path's text (invalid UTF-8 replaced by U+FFFD) followed by the byte FF, the
// modification time as 8 bytes least significant first, then each number as 4 bytes least
// significant first. The path is taken exactly as the caller holds it: no canonical form, no
// case folding.
std::uint64_t cache_hash(const std::filesystem::path& source, std::uint64_t mtime_ms,
                         std::initializer_list<std::uint32_t> numbers);

// folder / "{:016x}.jpg" over (source, mtime, longest side).
std::filesystem::path thumbnail_cache_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                           std::uint64_t mtime_ms, std::uint32_t longest_side);
// folder / "{:016x}_f{index}.jpg" over (photo, mtime, 160, 2).
std::filesystem::path face_crop_cache_path(const std::filesystem::path& folder, const std::filesystem::path& photo,
                                           std::uint64_t mtime_ms, std::size_t index);
// folder / "{:016x}_t{step:02}.png" over (source, mtime, step).
std::filesystem::path overlay_cache_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                         std::uint64_t mtime_ms, std::uint32_t step);

// The modification time the cache names use: the file's last-write time in whole Unix
// milliseconds, following links; 0 when the metadata cannot be read or the time lies before 1970.
std::uint64_t cache_mtime_ms(const std::filesystem::path& file);
// The same from a time already read: a time before 1970 is 0.
constexpr std::uint64_t cache_mtime_ms(std::int64_t unix_ms) {
    return unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms);
}

// Whether anything at all lies under the name (a broken link counts too).
bool cache_entry_exists(const std::filesystem::path& file);

// How old a cache temporary must be before it is taken away: one of a process that no longer
// runs, and any one at all (a writer takes milliseconds).
inline constexpr std::int64_t temporary_of_dead_writer_ms = 10'000;
inline constexpr std::int64_t temporary_of_any_writer_ms = 3'600'000;

// Removes the temporary files that writers of this cache left in `folder` when they were killed
// between creating and renaming them: regular files named as ours are (".{hash}{variant}.{pid}.{n}.part",
// the variant one of ".jpg", "_f{n}.jpg", "_t{nn}.png", ".analysis"), older than the times above.
// Nothing else is touched. Answers how many went; a folder that cannot be read answers 0.
std::size_t sweep_cache_temporaries(const std::filesystem::path& folder, std::int64_t now_unix_ms);

}  // namespace marlowen
