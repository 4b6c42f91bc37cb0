#include "vt_photo_core/fileops/recycle.hpp"

#include "vt_photo_core/fileops/trash.hpp"
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }


const char* kind_name(RecycleBlocker::Kind kind) {
    switch (kind) {
        case RecycleBlocker::Kind::no_recycle_bin_on_volume: return "noRecycleBinOnVolume";
        case RecycleBlocker::Kind::deletes_bypass_bin: return "deletesBypassBin";
        case RecycleBlocker::Kind::budget_unknown: return "budgetUnknown";
        case RecycleBlocker::Kind::too_big: return "tooBig";
        case RecycleBlocker::Kind::read_only_volume: return "readOnlyVolume";
    }
    return "budgetUnknown";
}

class LinuxRecycleSystem final : public RecycleSystem {
public:
    Result<VolumeFacts> volume_of(const fs::path& file) override {
        Result<std::uint64_t> device = device_of(file);
        if (!device) return std::move(device).error();
        Result<fs::path> top = top_directory_of(file);
        if (!top) return std::move(top).error();
        VolumeFacts facts;
        facts.root = path_text(*top);
        facts.device = *device;
        struct statvfs volume {};
        if (::statvfs(top->c_str(), &volume) != 0) {
            return make_error("statvfs {}: {}", path_text(*top), errno_text(errno));
        }
        facts.read_only = (volume.f_flag & ST_RDONLY) != 0;
        facts.trash_available = locate_trash(file, TrashCreation::never).ok();
        return facts;
    }

    Result<bool> entry_exists(const fs::path& path) override {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) return true;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return Error(errno_text(errno));
    }

    Result<void> send_to_trash(const fs::path& file) override {
        Result<fs::path> kept = move_to_trash(file);
        if (!kept) return std::move(kept).error();
        return {};
    }
};

}  // namespace

std::string RecycleBlocker::display_text() const {
    switch (kind) {
        case Kind::no_recycle_bin_on_volume:
            return "на этом диске нет Корзины - файлы были бы удалены безвозвратно";
        case Kind::deletes_bypass_bin:
            return "Корзина на этом диске недоступна - файлы были бы удалены безвозвратно";
        case Kind::budget_unknown:
            return "не удалось узнать, хватит ли на диске места для Корзины";
        case Kind::too_big:
            return fmt::format("в Корзину нужно {} МБ, свободно {} МБ - на диске не хватит места",
                               need_bytes >> 20, free_bytes >> 20);
        case Kind::read_only_volume:
            return "диск открыт только для чтения - убрать с него файлы в Корзину нельзя";
    }
    return {};
}

nlohmann::ordered_json RecycleBlocker::to_json() const {
    nlohmann::ordered_json json;
    json["kind"] = kind_name(kind);
    if (kind == Kind::too_big) {
        json["needBytes"] = need_bytes;
        json["freeBytes"] = free_bytes;
    }
    return json;
}

nlohmann::ordered_json recycle_blocker_json(const std::optional<RecycleBlocker>& blocker) {
    if (!blocker) return nullptr;
    return blocker->to_json();
}

RecycleSystem& system_recycle() {
    static LinuxRecycleSystem system;
    return system;
}

std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<fs::path>& paths, RecycleSystem& system) {
    using Kind = RecycleBlocker::Kind;
    if (paths.empty()) return std::nullopt;

    std::map<std::string, VolumeUsage> volumes;
    for (const fs::path& path : paths) {
        Result<VolumeFacts> facts = system.volume_of(path);
        if (!facts) {
            log::warn(recycle_log_target, "Корзина: том для {} не определён - {}", path_text(path), facts.error().message());
            return RecycleBlocker{Kind::budget_unknown};
        }
        auto [entry, inserted] = volumes.try_emplace(facts->root, VolumeUsage{*facts, 0});
        entry->second.count = saturating_add(entry->second.count, 1);
    }

    for (const auto& [root, usage] : volumes) {
        if (usage.facts.read_only) {
            log::warn(recycle_log_target, "Корзина: том {} только для чтения", root);
            return RecycleBlocker{Kind::read_only_volume};
        }
        if (!usage.facts.trash_available) {
            log::warn(recycle_log_target, "Корзина: том {} - Корзину не найти и не создать (Корзины нет)", root);
            return RecycleBlocker{Kind::no_recycle_bin_on_volume};
        }
    }
    return std::nullopt;
}

std::optional<RecycleBlocker> check_recycle_volumes(const std::vector<fs::path>& paths) {
    return check_recycle_volumes(paths, system_recycle());
}

std::optional<RecycleBlocker> preflight_recycle(const std::vector<fs::path>& paths) {
    return check_recycle_volumes(paths);
}

Existence probe_existence(const fs::path& path, RecycleSystem& system) {
    Result<bool> exists = system.entry_exists(path);
    if (exists) return *exists ? Existence::exists : Existence::absent;
    log::warn(recycle_log_target, "Корзина: не понять, есть ли {} ({})", path_text(path), exists.error().message());
    return Existence::unknown;
}

}  // namespace vt_photo_core::fileops
