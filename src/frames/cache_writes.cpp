/*
 * Looks up a photo's picture by name before doing any work, so an entry already there ends the
 * call without a decode. Otherwise `cache_picture` decodes if no image was handed in, makes the
 * preview and passes its JPEG to `CacheFolder::write`. A failed write changes only the form of the
 * answer, from a path to the picture itself.
 */
#include "frames/cache_writes.hpp"

#include "frames/cache_names.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <optional>
#include <system_error>

namespace marlowen {

namespace core = vt_photo_core;

Result<void> CacheFolder::write(const std::filesystem::path& target, const std::string& bytes) const {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // A folder error skips the write, so both kinds of failure leave through the one result tested
    // below.
    Result<void> written =
        error ? core::make_error("{}: {}", core::path_text(target.parent_path()), core::errno_text(error.value()))
              : core::write_atomically(target, bytes);
    if (!written && refused) refused(written.error().message());
    return written;
}

Result<CachePicture> cache_picture(const CacheFolder& cache, const std::filesystem::path& photo, std::uint64_t mtime_ms,
                                   std::uint32_t longest_side, const core::Image* image, core::CacheReuse reuse) {
    std::filesystem::path target = thumbnail_cache_path(cache.path, photo, mtime_ms, longest_side);
    // Anything under the name counts, even a file that is not a usable JPEG.
    if (reuse == core::CacheReuse::existing && cache_entry_exists(target)) return CachePicture{std::move(target)};

    std::optional<core::DecodedPhoto> decoded;
    if (image == nullptr) {
        decoded = VT_TRY(core::decode_photo(photo));
        image = &decoded->image;
    }
    core::PreviewPicture made = VT_TRY(core::make_preview(*image, longest_side));
    // Frees the full decode before the write; `image` may point into it and must not be read from
    // here on.
    decoded.reset();
    if (cache.write(target, made.jpeg)) return CachePicture{std::move(target)};
    return CachePicture{{}, std::move(made.pixels), std::move(made.jpeg)};
}

}  // namespace marlowen
