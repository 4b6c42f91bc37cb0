// Sending rejected photos to the Trash: the per-volume preflight and the system probes behind it.
//
// Before any photo goes to the Trash the preflight asks of every volume concerned whether its
// trash would keep the photos: a volume mounted read-only cannot give them up, and one without a
// usable (or creatable) trash would lose them. Free space is not asked: a photo goes to the trash
// of its own volume by a rename, which needs no room for its data. The first volume (in byte-wise
// order of its root text) that fails decides the one `RecycleBlocker` of the whole batch; no
// blocker means the batch may go.
//
//   std::optional<RecycleBlocker> blocker = preflight_recycle(paths);
//   if (blocker) show(blocker->display_text());
//
// Everything the preflight and the batch learn from the system goes through `TrashSystem`, so
// tests can hand in a fake one; `system_trash()` is the real one.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/journalled.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt_photo_core::fileops {

inline constexpr std::string_view trash_log_target = "vt_photo_core::platform";

struct RecycleBlocker {
    // `deletes_bypass_bin` and `too_big` belong to the blocker's record form shared with the user
    // interface; the Linux preflight does not produce them (no setting bypasses the Trash, and
    // a send to the Trash needs no room).
    enum class Kind { no_recycle_bin_on_volume, deletes_bypass_bin, budget_unknown, too_big, read_only_volume };
    Kind kind = Kind::budget_unknown;
    std::uint64_t need_bytes = 0;  // too_big only
    std::uint64_t free_bytes = 0;  // too_big only

    static RecycleBlocker too_big(std::uint64_t need, std::uint64_t free) { return {Kind::too_big, need, free}; }
    bool operator==(const RecycleBlocker&) const = default;

    // The text the user reads; "tooBig" shows mebibytes (bytes shifted right by 20).
    std::string display_text() const;
};

// What the system says about the volume a file lies on (fixed by the first file seen on it).
struct VolumeFacts {
    std::string root;  // the volume's top directory as text
    std::uint64_t device = 0;
    bool read_only = false;
    bool trash_available = false;  // a trash for this volume exists and is usable, or can be made
};

// What a batch asks of one volume.
struct VolumeUsage {
    VolumeFacts facts;
    std::uint64_t count = 0;  // number of files, missing ones included
};

enum class Existence { exists, absent, unknown };

// The system as the preflight and the batch see it.
class TrashSystem {
public:
    virtual ~TrashSystem() = default;
    // The volume a file (existing or not) lies on.
    virtual Result<VolumeFacts> volume_of(const std::filesystem::path& file) = 0;
    // Whether the path's own entry (not following links) is there; an error when that cannot be told.
    virtual Result<bool> entry_exists(const std::filesystem::path& path) = 0;
    // Puts one file into its volume's trash.
    virtual Result<void> send_to_trash(const std::filesystem::path& file) = 0;
};

// The real system: statvfs, the Trash of trash.hpp.
TrashSystem& system_trash();

// The preflight over the given files; never fails as a call, every problem is a blocker. Many
// files take a while: `pause` runs between slices of them (as a batch's, slices.hpp).
std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<std::filesystem::path>& paths,
                                                    TrashSystem& system, const BatchPause& pause = {});
std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<std::filesystem::path>& paths);

// The entry point other code calls: `check_recycle_volumes` on the real system.
std::optional<RecycleBlocker> preflight_recycle(const std::vector<std::filesystem::path>& paths);

// What is at a path; an unreadable answer logs "Корзина: не понять, есть ли {} ({})".
Existence probe_existence(const std::filesystem::path& path, TrashSystem& system);

}  // namespace vt_photo_core::fileops
