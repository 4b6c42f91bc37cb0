// Copies under free names: kept photos (and their sidecars) copied into a folder such as
// `_Selected` without ever overwriting anything there.
//
//   Result<std::vector<CopyItem>> done = fileops::copy_unique_keep_mtime(selected, {photo, sidecar});
//   for (const CopyItem& item : *done) {
//       if (const auto* copied = std::get_if<fileops::Copied>(&item.outcome)) use(copied->target);
//   }
//
// A file goes in under its own name when that name is free, else under the first free one of
// "stem (2).ext" … "stem (999).ext". Every target is created exclusively, so a file already
// there is never opened for writing, not even one that another program creates at the same
// moment. A file of the same size whose modification time is less than 2 s away from the
// source's counts as an earlier copy and is not made again. Copies keep the source's
// modification time; a copy that fails halfway is removed again, and so is one that holds fewer
// bytes than the source had when it was opened (a source that shrank while it was copied).
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt_photo_core::fileops {

// A new copy was made at `target`.
struct Copied {
    std::filesystem::path target;
    bool operator==(const Copied&) const = default;
};

// A copy of this source already lies at `target`; nothing was written.
struct AlreadyThere {
    std::filesystem::path target;
    bool operator==(const AlreadyThere&) const = default;
};

// The copy failed; nothing is left behind.
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};

using CopyOutcome = std::variant<Copied, AlreadyThere, Failed>;

struct CopyItem {
    std::filesystem::path source;
    CopyOutcome outcome;
};

// How many names a source may take: its own and "(2)" to "(999)".
inline constexpr unsigned free_name_candidates = 999;

// Candidate `number` (1 to 999) for a file named `name`: 1 is the name itself, n is the stem, a
// space, "(n)" and then '.' and the extension when the name has one. The extension follows the
// last '.', unless that '.' starts the name: a.jpg → "a (2).jpg", archive.tar.gz →
// "archive.tar (2).gz", README → "README (2)", .hidden → ".hidden (2)".
std::string free_name_candidate(std::string_view name, unsigned number);

// Copies each source into `folder` (created with its missing parents) under the first free
// candidate name. Fails as a whole only when the folder cannot be created; otherwise answers one
// item per source, in order, each with its own outcome.
Result<std::vector<CopyItem>> copy_unique_keep_mtime(const std::filesystem::path& folder,
                                                     const std::vector<std::filesystem::path>& sources);

// Copies `source` into `folder` under `name` and no other, as `copy_unique_keep_mtime` copies:
// an earlier copy there is `AlreadyThere`, any other file there the failure "на месте {} уже лежит
// другой файл - не перезаписываем". Fails as a whole only when the folder cannot be created.
Result<CopyOutcome> copy_keep_mtime_as(const std::filesystem::path& folder, const std::filesystem::path& source,
                                       const std::string& name);

}  // namespace vt_photo_core::fileops
