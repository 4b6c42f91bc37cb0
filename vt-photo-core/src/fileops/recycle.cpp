/*
 * Answers whether a set of files can go to the trash at all, before one of them is touched, and
 * supplies the Linux implementation of the trash. Callers work through the TrashSystem interface,
 * so the checks can run against another implementation; the overloads without that argument use
 * the shared system one. The check gathers facts per volume first and then returns the first
 * blocker found, or nothing when the way is clear.
 */
#include "vt_photo_core/fileops/recycle.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/trash.hpp"

#include <fmt/format.h>

#include "vt_photo_core/platform/sys.hpp"

#include <limits>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Stops at the maximum instead of wrapping: the test subtracts b from the maximum, which cannot
// overflow, while a + b could.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }

class LinuxTrashSystem final : public TrashSystem {
public:
    Result<VolumeFacts> volume_of(const fs::path& file) override {
        VolumeFacts facts;
        facts.device = VT_TRY(device_of(file));
        const fs::path top = VT_TRY(top_directory_of(file));
        facts.root = path_text(top);
        Result<bool> read_only = platform::is_read_only_volume(top);
        // The failing call is named in the message because the caller logs only this text.
        if (!read_only) return make_error("statvfs {}", read_only.error().message());
        facts.read_only = *read_only;
        // TrashCreation::never keeps this a pure question: asking about a volume must not leave a
        // trash folder on it.
        facts.trash_available = locate_trash(file, TrashCreation::never).ok();
        return facts;
    }

    Result<bool> entry_exists(const fs::path& path) override {
        // A missing entry is an empty optional and so a plain false; only a failed lookup becomes
        // an error. The two must stay apart, because callers treat "absent" and "unknown"
        // differently.
        const std::optional<platform::EntryStat> entry = VT_TRY(platform::stat_entry_at(path));
        return entry.has_value();
    }

    Result<void> send_to_trash(const fs::path& file) override {
        VT_TRY(move_to_trash(file));
        return {};
    }
};

}  // namespace

std::string RecycleBlocker::display_text() const {
    switch (kind) {
        case Kind::no_recycle_bin_on_volume: return "на этом диске нет Корзины - файлы были бы удалены безвозвратно";
        case Kind::deletes_bypass_bin: return "Корзина на этом диске недоступна - файлы были бы удалены безвозвратно";
        case Kind::budget_unknown: return "не удалось узнать, хватит ли на диске места для Корзины";
        case Kind::too_big:
            // Shifting by 20 divides by 1048576 and drops the remainder: 5767168 bytes (5.5 of
            // these units) are shown as 5.
            return fmt::format("в Корзину нужно {} МБ, свободно {} МБ - на диске не хватит места", need_bytes >> 20,
                               free_bytes >> 20);
        case Kind::read_only_volume: return "диск открыт только для чтения - убрать с него файлы в Корзину нельзя";
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

TrashSystem& system_trash() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static LinuxTrashSystem system;
    return system;
}

// One blocked volume refuses the whole batch. An empty list has no blocker.
std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<fs::path>& paths, TrashSystem& system,
                                                    const BatchPause& pause) {
    using Kind = RecycleBlocker::Kind;
    if (paths.empty()) return std::nullopt;

    std::map<std::string, VolumeUsage> volumes;
    PauseBetween between(pause);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const fs::path& path = paths[i];
        Result<VolumeFacts> facts = system.volume_of(path);
        if (!facts) {
            log::warn(trash_log_target, "Корзина: том для {} не определён - {}", path_text(path),
                      facts.error().message());
            // A file whose volume cannot be determined ends the check at once, since nothing can
            // then be promised for the batch.
            return RecycleBlocker{Kind::budget_unknown};
        }
        // Files on the same volume share one entry: the first one stores the facts and starts at
        // 0, and each one, the first included, adds 1 below.
        auto [entry, inserted] = volumes.try_emplace(facts->root, VolumeUsage{*facts, 0});
        entry->second.count = saturating_add(entry->second.count, 1);
        // The argument tells whether another file follows; it is false after the last.
        between.after_one(i + 1 < paths.size());
    }

    // The map is ordered by root, so with several blocked volumes the answer does not depend on
    // the order of the files. Within a volume, read-only is reported ahead of a missing trash.
    for (const auto& [root, usage] : volumes) {
        if (usage.facts.read_only) {
            log::warn(trash_log_target, "Корзина: том {} только для чтения", root);
            return RecycleBlocker{Kind::read_only_volume};
        }
        if (!usage.facts.trash_available) {
            log::warn(trash_log_target, "Корзина: том {} - Корзину не найти и не создать (Корзины нет)", root);
            return RecycleBlocker{Kind::no_recycle_bin_on_volume};
        }
    }
    return std::nullopt;
}

std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<fs::path>& paths) {
    return check_recycle_volumes(paths, system_trash());
}

std::optional<RecycleBlocker> preflight_recycle(const std::vector<fs::path>& paths) {
    return check_recycle_volumes(paths);
}

// A failed lookup becomes "unknown" rather than "absent", so that an unreadable folder is not
// taken for proof that a file is gone.
Existence probe_existence(const fs::path& path, TrashSystem& system) {
    Result<bool> exists = system.entry_exists(path);
    if (exists) return *exists ? Existence::exists : Existence::absent;
    log::warn(trash_log_target, "Корзина: не понять, есть ли {} ({})", path_text(path), exists.error().message());
    return Existence::unknown;
}

}  // namespace vt_photo_core::fileops
