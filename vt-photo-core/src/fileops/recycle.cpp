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

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > u64_max / a) return u64_max;
    return a * b;
}

const char* kind_name(RecycleBlocker::Kind kind) {
    switch (kind) {
        case RecycleBlocker::Kind::no_recycle_bin_on_volume: return "noRecycleBinOnVolume";
        case RecycleBlocker::Kind::deletes_bypass_bin: return "deletesBypassBin";
        case RecycleBlocker::Kind::budget_unknown: return "budgetUnknown";
        case RecycleBlocker::Kind::too_big: return "tooBig";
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

    Result<std::optional<std::uint64_t>> file_size(const fs::path& file) override {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::uint64_t>();
        return Error(errno_text(errno));
    }

    Result<std::uint64_t> free_bytes(const VolumeFacts& volume) override {
        struct statvfs info {};
        if (::statvfs(volume.root.c_str(), &info) != 0) return Error(errno_text(errno));
        return saturating_mul(static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_frsize));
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
            return "Windows настроена удалять мимо Корзины - файлы были бы удалены безвозвратно";
        case Kind::budget_unknown:
            return "не удалось узнать размер Корзины";
        case Kind::too_big:
            return fmt::format("в Корзину нужно {} МБ, свободно {} МБ - Windows вычистила бы самое старое, включая не наше",
                               need_bytes >> 20, free_bytes >> 20);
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

std::uint64_t recycle_need_bytes(std::uint64_t bytes, std::uint64_t count) {
    return saturating_add(saturating_add(bytes, saturating_mul(4096, count)), bytes / 100);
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
        Result<std::optional<std::uint64_t>> size = system.file_size(path);
        if (!size) {
            log::warn(recycle_log_target, "Корзина: размер {} не прочитался ({}) - бюджет неизвестен", path_text(path),
                      size.error().message());
            return RecycleBlocker{Kind::budget_unknown};
        }
        auto [entry, inserted] = volumes.try_emplace(facts->root, VolumeUsage{*facts, 0, 0});
        entry->second.bytes = saturating_add(entry->second.bytes, size->value_or(0));
        entry->second.count = saturating_add(entry->second.count, 1);
    }

    for (const auto& [root, usage] : volumes) {
        if (usage.facts.read_only || !usage.facts.trash_available) {
            log::warn(recycle_log_target, "Корзина: том {} - {} (Корзины нет)", root,
                      usage.facts.read_only ? "только для чтения" : "Корзину не найти и не создать");
            return RecycleBlocker{Kind::no_recycle_bin_on_volume};
        }
        // A move into the trash moves no data, so the whole allowance is held against free space.
        Result<std::uint64_t> free = system.free_bytes(usage.facts);
        if (!free) {
            log::warn(recycle_log_target, "Корзина: свободное место тома {} не читается ({})", root,
                      free.error().message());
            return RecycleBlocker{Kind::budget_unknown};
        }
        const std::uint64_t need = recycle_need_bytes(usage.bytes, usage.count);
        if (need < *free) continue;
        log::warn(recycle_log_target, "Корзина: том {} - нужно {} б (сырых {}, файлов {}), свободно {} б (макс {}, занято {})",
                  root, need, usage.bytes, usage.count, *free, *free, 0);
        return RecycleBlocker::too_big(need, *free);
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
