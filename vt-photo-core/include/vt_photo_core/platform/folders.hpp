// Listing a folder one entry at a time, each with its kind as the entry itself is (links are not
// followed), so that a walk over a shoot neither loads a whole listing at once nor strays through
// a link out of the folder it was given.
//
// The listing reads an open folder of `dir.hpp`; `Dir::list` is this same listing, names only.
//
//   platform::FolderListing listing = VT_TRY(platform::FolderListing::open(folder));
//   while (std::optional<platform::FolderEntry> entry = listing.next()) {
//       if (entry->kind == platform::EntryKind::folder) pending.push_back(folder / entry->name);
//   }
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/dir.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt_photo_core::platform {

// What an entry is, without following a link.
enum class EntryKind { file, folder, link, other };

struct FolderEntry {
    std::string name;  // the bare name within the folder, as the file system has it
    EntryKind kind = EntryKind::other;
};

// An open folder being read. Move-only; the folder is closed when the object goes.
class FolderListing {
public:
    // Opens the folder itself (a link to a folder is followed here, as any path is); fails with
    // "<folder>: <system text>" when it cannot be opened or is not a folder.
    static Result<FolderListing> open(const std::filesystem::path& folder);
    // Lists a folder already open (through a descriptor of its own; `folder` may go meanwhile).
    static Result<FolderListing> of(const Dir& folder);

    // The next entry, "." and ".." left out; entries that vanish or cannot be looked at while the
    // listing runs are passed over. None at the end, or when the listing cannot go on.
    std::optional<FolderEntry> next();
    // The next name only, "." and ".." left out, without looking at the entry: none at the end,
    // an error naming the folder when the listing cannot go on.
    Result<std::optional<std::string>> next_name();

private:
    struct Closer {
        void operator()(void* folder) const;
    };
    FolderListing(void* folder, std::filesystem::path path) : folder_(folder), path_(std::move(path)) {}
    std::unique_ptr<void, Closer> folder_;
    std::filesystem::path path_;
};

}  // namespace vt_photo_core::platform
