#include "vt_photo_core/analysis/folder_walk.hpp"

#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

namespace vt_photo_core {
namespace {

constexpr std::string_view log_target = "vt_photo_core::pipeline";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

void folder_walk(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                 const std::function<bool(std::filesystem::path)>& on_file) {
    std::vector<std::pair<std::filesystem::path, std::uint32_t>> pending;
    pending.emplace_back(root, 0);
    while (!pending.empty()) {
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        if (cancel.load(std::memory_order_relaxed)) return;
        if (depth > FOLDER_DEPTH_LIMIT) {
            log::warn(log_target, "глубина каталогов > {}, ветка пропущена: {}", FOLDER_DEPTH_LIMIT, path_text(folder));
            continue;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (entry == nullptr) break;  // end of the listing, or a listing that cannot go on
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (cancel.load(std::memory_order_relaxed)) return;
            struct stat attributes {};
            if (::fstatat(::dirfd(listing.get()), entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(attributes.st_mode)) continue;
            std::filesystem::path path = folder / name;
            if (S_ISDIR(attributes.st_mode)) {
                pending.emplace_back(std::move(path), depth + 1);
                continue;
            }
            if (!S_ISREG(attributes.st_mode) || !is_supported_image(path)) continue;
            if (!on_file(std::move(path))) return;
        }
    }
}

}  // namespace vt_photo_core
