/*
 * Builds the names of the cache's derived images and clears away temporaries left by killed
 * writers. A name is a hash over source path, modification time and the variant's numbers, taken
 * from the core library, plus a suffix for the variant. The sweep knows its files by the same
 * shapes, so a new suffix or digit count here must also go into the pattern of `temporary_writer`,
 * or its temporaries stay.
 */
#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/platform/files.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <fmt/format.h>

#include <optional>
#include <regex>
#include <string>
#include <system_error>

namespace marlowen {

namespace core = vt_photo_core;

std::uint64_t cache_hash(const std::filesystem::path& source, std::uint64_t mtime_ms,
                         std::initializer_list<std::uint32_t> numbers) {
    return core::cache_name_hash(source, mtime_ms, numbers);
}

std::filesystem::path thumbnail_cache_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                           std::uint64_t mtime_ms, std::uint32_t longest_side) {
    // The preview cache names its own files; this is the same name, for callers that only look.
    return core::preview_cache_name(folder, source, mtime_ms, longest_side);
}

std::filesystem::path face_crop_cache_path(const std::filesystem::path& folder, const std::filesystem::path& photo,
                                           std::uint64_t mtime_ms, std::size_t index) {
    // The index stands in the name but not in the hash, so all crops of one photo share their
    // sixteen digits.
    return folder / fmt::format("{:016x}_f{}.jpg", cache_hash(photo, mtime_ms, {160, 2}), index);
}

std::filesystem::path overlay_cache_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                         std::uint64_t mtime_ms, std::uint32_t step) {
    return folder / fmt::format("{:016x}_t{:02}.png", cache_hash(source, mtime_ms, {step}), step);
}

std::uint64_t cache_mtime_ms(const std::filesystem::path& file) {
    const core::Result<core::platform::FileStat> stat = core::platform::stat_file(file);
    if (!stat) return 0;
    return cache_mtime_ms(stat->mtime_ms);
}

bool cache_entry_exists(const std::filesystem::path& file) {
    std::error_code error;
    // `symlink_status` does not follow a link, so a broken one is found. A lookup that fails for
    // another reason answers false.
    return std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found && !error;
}

namespace {

// The process id in the name of one of our temporaries, or none for any other name: a unique
// temporary whose target is named as the cache names its files.
std::optional<int> temporary_writer(const std::string& name) {
    static const std::regex ours(R"([0-9a-f]{16}(?:\.jpg|_f[0-9]+\.jpg|_t[0-9]{2}\.png|\.analysis))");
    const std::optional<core::platform::UniqueTemporaryName> temporary =
        core::platform::read_unique_temporary_name(name);
    // The whole target must match, so `photo.jpg` or a hash of fifteen digits is left alone.
    if (!temporary || !std::regex_match(temporary->target, ours)) return std::nullopt;
    return temporary->process;
}

}  // namespace

std::size_t sweep_cache_temporaries(const std::filesystem::path& folder, std::int64_t now_unix_ms) {
    const core::Result<core::platform::Dir> dir = core::platform::Dir::open(folder);
    if (!dir) return 0;
    const core::Result<std::vector<std::string>> names = dir->list();
    if (!names) return 0;
    const int own = core::platform::process_id();
    std::size_t removed = 0;
    for (const std::string& name : *names) {
        const std::optional<int> writer = temporary_writer(name);
        if (!writer) continue;
        const core::Result<std::optional<core::platform::EntryStat>> stat = dir->stat_entry(name);
        // The file may have vanished since the listing; folders and links are passed over.
        if (!stat || !*stat || !(*stat)->is_regular) continue;
        const std::int64_t age = now_unix_ms - (*stat)->mtime_ms();
        // A process id can be given out again, so a dead writer may look alive; the longer limit
        // then still applies.
        const bool writer_gone = *writer != own && !core::platform::process_exists(*writer);
        // At an age of 11,000 ms a dead writer's file goes, while a living one's stays until
        // 3,600,000.
        if (age < (writer_gone ? temporary_of_dead_writer_ms : temporary_of_any_writer_ms)) continue;
        if (dir->remove_file(name)) ++removed;
    }
    return removed;
}

}  // namespace marlowen
