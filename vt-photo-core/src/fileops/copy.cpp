#include "vt_photo_core/fileops/copy.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/dir.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

namespace vt_photo_core::fileops {
namespace {

// The file name of a path, or empty when it has none ("/", "a/..", "").
std::string file_name_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == "." || name == "..") return {};
    return name;
}

// True when the two modification times lie less than 2 seconds apart, in either direction.
bool within_two_seconds(const timespec& a, const timespec& b) {
    constexpr std::int64_t nanos_per_second = 1'000'000'000;
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(std::int64_t{a.tv_sec}, std::int64_t{b.tv_sec}, &seconds)) return false;
    if (seconds > 3 || seconds < -3) return false;
    const std::int64_t nanos = seconds * nanos_per_second + (a.tv_nsec - b.tv_nsec);
    return nanos > -2 * nanos_per_second && nanos < 2 * nanos_per_second;
}

// Our own temporary names in a target folder: ".marlowen-part-<pid>-<n>". A copy is written under
// one and takes its free name only when complete and on disk.
constexpr std::string_view part_prefix = ".marlowen-part-";
std::atomic<unsigned> part_counter{0};

std::string part_name() {
    return fmt::format("{}{}-{}", part_prefix, platform::process_id(), part_counter.fetch_add(1));
}

// Removes what copies cut short by a crash left under our temporary names: only plain files, and
// only those of processes that are gone (a copy running now in another process or thread keeps
// its own). A part renamed for its free name carries that name after a third '-'; an empty file
// there is the reservation it made on a card and goes too (a non-empty one is never touched).
void remove_stale_parts(const platform::Dir& folder) {
    Result<std::vector<std::string>> names = folder.list();
    if (!names) return;
    for (const std::string& name : *names) {
        if (name.rfind(part_prefix, 0) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(part_prefix.size());
        int pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || end == rest.data() || *end != '-' || platform::process_exists(pid)) continue;
        Result<std::optional<platform::EntryStat>> entry = folder.stat_entry(name);
        if (!entry || !*entry || !(*entry)->is_regular) continue;
        const std::size_t counter_end = rest.find('-', static_cast<std::size_t>(end - rest.data()) + 1);
        if (counter_end != std::string_view::npos) {
            const std::string reserved(rest.substr(counter_end + 1));
            Result<std::optional<platform::EntryStat>> at = folder.stat_entry(reserved);
            if (at && *at && (*at)->is_regular && (*at)->size == 0) (void)folder.remove_file(reserved);
        }
        (void)folder.remove_file(name);
    }
}

// A name is an earlier copy of the source when its entry is a plain file of the same size with a
// modification time less than 2 s away.
bool is_earlier_copy(const platform::EntryStat& entry, const platform::EntryStat& source) {
    return entry.is_regular && entry.size == source.size && within_two_seconds(entry.mtime, source.mtime);
}

// Where a copy goes: an earlier copy found on the way, or the first free candidate number.
struct Placement {
    std::optional<std::filesystem::path> earlier;
    unsigned first_free = 0;
};

// The names a copy may take: candidates 1 to `last` of `name` (1 alone: that name and no other).
struct Naming {
    std::string name;
    unsigned last = free_name_candidates;
};

// The failure of a copy whose every name is taken by another file.
Failed all_names_taken(const platform::Dir& folder, const std::filesystem::path& source, const Naming& naming) {
    if (naming.last == 1) {
        return Failed{fmt::format("на месте {} уже лежит другой файл - не перезаписываем",
                                  path_text(folder.entry_path(naming.name)))};
    }
    return Failed{fmt::format("не нашлось свободного имени для {} в {}", path_text(source), path_text(folder.path()))};
}

std::variant<Placement, Failed> find_place(const platform::Dir& folder, const Naming& naming,
                                           const platform::EntryStat& source) {
    const std::string& name = naming.name;
    for (unsigned number = 1; number <= naming.last; ++number) {
        const std::string candidate = free_name_candidate(name, number);
        Result<std::optional<platform::EntryStat>> entry = folder.stat_entry(candidate);
        if (!entry) {
            return Failed{fmt::format("не прочитать метаданные {}: {}", path_text(folder.entry_path(candidate)),
                                      entry.error().message())};
        }
        if (!*entry) return Placement{std::nullopt, number};
        if (is_earlier_copy(**entry, source)) return Placement{folder.entry_path(candidate), 0};
    }
    return Placement{};
}

// Sets the copy's modification time after it is closed (some file systems stamp the time of the
// close over it) and reads it back.
Result<void> settle_mtime(const platform::Dir& folder, const std::string& name, const timespec& mtime) {
    VT_TRY(folder.set_mtime(name, mtime));
    const std::optional<platform::EntryStat> entry = VT_TRY(folder.stat_entry(name));
    if (!entry || !within_two_seconds(entry->mtime, mtime)) {
        return Error("время изменения не сохранилось");
    }
    return {};
}

// Gives a complete copy its free name, trying candidates from `from` on; a name taken meanwhile by
// an earlier copy answers `AlreadyThere`. `give_name` answers 0, or an errno (EEXIST: taken).
template <class GiveName>
CopyOutcome place_copy(const platform::Dir& folder, const std::filesystem::path& source_path, const Naming& naming,
                       const platform::EntryStat& source, unsigned from, GiveName give_name) {
    for (unsigned number = from; number <= naming.last; ++number) {
        const std::string candidate = free_name_candidate(naming.name, number);
        const int error = give_name(candidate);
        if (error == 0) return Copied{folder.entry_path(candidate)};
        if (error != EEXIST) {
            return Failed{fmt::format("не создать {}: {}", path_text(folder.entry_path(candidate)), errno_text(error))};
        }
        Result<std::optional<platform::EntryStat>> entry = folder.stat_entry(candidate);
        if (entry && *entry && is_earlier_copy(**entry, source)) return AlreadyThere{folder.entry_path(candidate)};
    }
    return all_names_taken(folder, source_path, naming);
}

// Every byte of the source into the copy, which must then hold at least as many as the source had
// when it was opened: one that shrank meanwhile (rewritten in place by another program) would give
// a copy cut short that passed for whole. A source that reports fewer bytes than it gives (the
// files of /proc report none) is copied to its end.
Result<void> copy_whole(const platform::File& in, const platform::File& out, std::uint64_t size) {
    VT_TRY(platform::copy_contents(in, out));
    const platform::EntryStat copied = VT_TRY(out.stat());
    if (copied.size < size) {
        return make_error("скопировано {} байт из {} - файл изменился во время копирования", copied.size, size);
    }
    return {};
}

CopyOutcome copy_one(const platform::Dir& folder, const std::filesystem::path& source, const Naming& naming) {
    // Only a regular file is copied, and nothing is waited on (a FIFO answers at once).
    Result<platform::File> in = platform::open_regular_file(source);
    if (!in) return Failed{fmt::format("не открыть {}", in.error().message())};
    Result<platform::EntryStat> read_stat = in->stat();
    if (!read_stat) return Failed{fmt::format("не прочитать метаданные {}", read_stat.error().message())};
    const platform::EntryStat& source_stat = *read_stat;

    // An earlier copy is recognised before a byte is copied.
    std::variant<Placement, Failed> place = find_place(folder, naming, source_stat);
    if (auto* failed = std::get_if<Failed>(&place)) return std::move(*failed);
    const Placement placement = std::get<Placement>(place);
    if (placement.earlier) return AlreadyThere{*placement.earlier};
    if (placement.first_free == 0) return all_names_taken(folder, source, naming);
    const auto copy_failed = [&](const std::string& why) {
        return Failed{fmt::format("не скопировать {}: {}", path_text(source), why)};
    };

    // Where the file system makes unnamed files, the copy has no name at all until it is whole.
    Result<std::optional<platform::File>> unnamed = folder.open_unnamed_file(0666);
    if (!unnamed) return Failed{fmt::format("не создать {}: {}", path_text(folder.path()), unnamed.error().message())};
    if (*unnamed) {
        const platform::File& out = **unnamed;
        if (Result<void> copied = copy_whole(*in, out, source_stat.size); !copied) {
            return copy_failed(copied.error().message());
        }
        if (Result<void> stamped = out.set_mtime(source_stat.mtime); !stamped) {
            return Failed{fmt::format("не проставить mtime на {}", stamped.error().message())};
        }
        if (Result<void> synced = out.sync_data(); !synced) return copy_failed(synced.error().message());
        CopyOutcome outcome =
            place_copy(folder, source, naming, source_stat, placement.first_free,
                       [&](const std::string& candidate) { return folder.link_unnamed(out, candidate); });
        (*unnamed)->close();
        if (const auto* copied = std::get_if<Copied>(&outcome)) {
            const std::string final_name = copied->target.filename().native();
            if (Result<void> stamped = settle_mtime(folder, final_name, source_stat.mtime); !stamped) {
                (void)folder.remove_file(final_name);
                return Failed{
                    fmt::format("не проставить mtime на {}: {}", path_text(copied->target), stamped.error().message())};
            }
            (void)folder.sync();
        }
        return outcome;
    }

    // Elsewhere (cards): a temporary name of ours, renamed to the free name without replacing.
    const std::string part = part_name();
    Result<platform::File> out = folder.open_file(part, platform::OpenMode::create_new, 0666);
    if (!out)
        return Failed{fmt::format("не создать {}: {}", path_text(folder.entry_path(part)), out.error().message())};
    const auto discard = [&] {
        out->close();
        (void)folder.remove_file(part);
    };
    if (Result<void> copied = copy_whole(*in, *out, source_stat.size); !copied) {
        discard();
        return copy_failed(copied.error().message());
    }
    if (Result<void> synced = out->sync_data(); !synced) {
        discard();
        return copy_failed(synced.error().message());
    }
    // A file system may report a lost write only at close; the copy is not whole then.
    if (Result<void> closed = out->close_reporting(); !closed) {
        (void)folder.remove_file(part);
        return copy_failed(closed.error().message());
    }
    if (Result<void> stamped = settle_mtime(folder, part, source_stat.mtime); !stamped) {
        (void)folder.remove_file(part);
        return Failed{fmt::format("не проставить mtime на {}: {}", path_text(folder.entry_path(part)),
                                  stamped.error().message())};
    }
    std::string current_part = part;
    CopyOutcome outcome =
        place_copy(folder, source, naming, source_stat, placement.first_free, [&](const std::string& candidate) {
            // The part first names the place it goes to, so that a
            // crash inside a card's reservation can be cleared.
            const std::string named = part + "-" + candidate;
            if (named.size() <= 255 && folder.rename_own(current_part, named)) {
                current_part = named;
            }
            return platform::rename_no_replace_at(folder, current_part, folder, candidate);
        });
    if (!std::holds_alternative<Copied>(outcome)) (void)folder.remove_file(current_part);
    (void)folder.sync();
    return outcome;
}

}  // namespace

std::string free_name_candidate(std::string_view name, unsigned number) {
    if (number <= 1) return std::string(name);
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    std::string out(has_extension ? name.substr(0, dot) : name);
    out += " (" + std::to_string(number) + ")";
    if (has_extension) out += name.substr(dot);
    return out;
}

namespace {

// The target folder, made with its missing parents; the folder itself must be a real folder, never
// a link that would carry the copies elsewhere. What copies cut short left there is cleared first.
Result<platform::Dir> open_target_folder(const std::filesystem::path& folder) {
    const auto cannot_make = [&](const std::string& why) {
        return make_error("не создать папку {}: {}", path_text(folder), why);
    };
    const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
    if (Result<void> made = platform::create_folders(parent, 0777); !made) return cannot_make(made.error().message());
    Result<platform::Dir> above = platform::Dir::open(parent);
    if (!above) return cannot_make(above.error().message());
    Result<platform::Dir> target = above->open_child(folder.filename().native(), platform::Creation::allowed);
    if (!target) return cannot_make(target.error().message());
    remove_stale_parts(*target);
    return target;
}

}  // namespace

Result<std::vector<CopyItem>> copy_unique_keep_mtime(const std::filesystem::path& folder,
                                                     const std::vector<std::filesystem::path>& sources) {
    const platform::Dir target = VT_TRY(open_target_folder(folder));
    std::vector<CopyItem> items;
    items.reserve(sources.size());
    for (const std::filesystem::path& source : sources) {
        const std::string name = file_name_of(source);
        items.push_back({source, name.empty() ? Failed{fmt::format("у пути {} нет имени файла", path_text(source))}
                                              : copy_one(target, source, Naming{name})});
    }
    return items;
}

Result<CopyOutcome> copy_keep_mtime_as(const std::filesystem::path& folder, const std::filesystem::path& source,
                                       const std::string& name) {
    const platform::Dir target = VT_TRY(open_target_folder(folder));
    return copy_one(target, source, Naming{name, 1});
}

}  // namespace vt_photo_core::fileops
