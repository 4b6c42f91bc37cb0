#include "frames/cache_names.hpp"

#include "vt_photo_core/analysis/preview_cache.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <fmt/format.h>

#include <system_error>

namespace marlowen {

namespace core = vt_photo_core;

std::uint64_t cache_hash(const std::filesystem::path& source, std::uint64_t mtime_ms,
                         std::initializer_list<std::uint32_t> numbers) {
    core::SipHash13 hasher(0, 0);
    hasher.write(core::path_text(source));
    hasher.write_u8(0xFF);
    hasher.write_u64_le(mtime_ms);
    for (const std::uint32_t number : numbers) hasher.write_u32_le(number);
    return hasher.finish();
}

std::filesystem::path thumbnail_cache_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                           std::uint64_t mtime_ms, std::uint32_t longest_side) {
    // The preview cache names its own files; this is the same name, for callers that only look.
    return core::preview_cache_name(folder, source, mtime_ms, longest_side);
}

std::filesystem::path face_crop_cache_path(const std::filesystem::path& folder, const std::filesystem::path& photo,
                                           std::uint64_t mtime_ms, std::size_t index) {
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
    return std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found && !error;
}

}  // namespace marlowen
