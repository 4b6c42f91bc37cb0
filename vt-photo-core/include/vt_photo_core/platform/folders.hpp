// Listing a folder one entry at a time, each with its kind as the entry itself is (links are not
// followed), so that a walk over a shoot neither loads a whole listing at once nor strays through
// a link out of the folder it was given.
//
//   Result<platform::FolderListing> listing = platform::FolderListing::open(folder);
//   if (!listing) return listing.error();
//   while (std::optional<platform::FolderEntry> entry = listing->next()) {
//       if (entry->kind == platform::EntryKind::folder) pending.push_back(folder / entry->name);
//   }
#pragma once

#include "vt_photo_core/base/error.hpp"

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

    // The next entry, "." and ".." left out; entries that vanish or cannot be looked at while the
    // listing runs are passed over. None at the end, or when the listing cannot go on.
    std::optional<FolderEntry> next();

private:
    struct Closer {
        void operator()(void* folder) const;
    };
    explicit FolderListing(void* folder) : folder_(folder) {}
    std::unique_ptr<void, Closer> folder_;
};

}  // namespace vt_photo_core::platform
