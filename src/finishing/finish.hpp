// Finishing without moving anything: copies of chosen photos, each with its XMP sidecar, into the
// shoot's `_Selected` folder, and the stars and colour labels written into the photos' sidecars.
// Neither is journalled. Both commands hand their file work to the blocking pool and report their
// progress with the "finish-progress" event {done, total}: copies after every path, sidecars for
// the first item, every 25th and the last.
//
// A photo goes into `_Selected` under the first free name; its sidecar always follows the name the
// photo's copy got (`IMG_1 (2).CR2` takes `IMG_1 (2).xmp`), so a copied sidecar never pairs with
// another photo. A sidecar whose place is taken by a different file is not copied (a failure line),
// and the sidecar of a photo that could not be copied is not copied either.
//
//   Result<CopyResult> copied = finishing::copy_to_selected(state, app, {"/shoot/IMG_1.CR2"}, progress);
//   // copied->dir == "/shoot/_Selected", copied->copied == 1
//   Result<XmpResult> written = finishing::write_xmp(state, app, items, progress);
#pragma once

#include "app_handle.hpp"
#include "open_session.hpp"

#include "vt_photo_core/fileops/copy.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marlowen::finishing {

using vt_photo_core::Result;

// One photo whose sidecar `write_xmp` writes.
struct XmpItem {
    std::string path;
    std::optional<std::uint8_t> stars;  // none: no rating given
    std::optional<std::string> label;   // written unchanged; none: no label given
};

// The copies of one `copy_to_selected`.
struct CopyResult {
    std::filesystem::path dir;        // the `_Selected` folder
    std::uint64_t copied = 0;         // photos copied by this call
    std::uint64_t existed = 0;        // photos whose identical copy already lay there
    std::uint64_t bytes = 0;          // every new copy together, photos and sidecars
    std::vector<std::string> failed;  // the filter's lines first, then the copying's
};

// The sidecars of one `write_xmp`.
struct XmpResult {
    std::uint64_t created = 0;
    std::uint64_t merged = 0;
    std::vector<std::string> failed;  // in the order of the items
};

// Told (done, total) as the work goes on: copies after every path, sidecars for the first item,
// every 25th and the last.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies a sidecar to exactly `target`, as the photos are copied (named only when whole, never
// replacing anything there): an identical file (same size, times less than 2 s apart) is
// `AlreadyThere`, any other file a failure. Keeps the source's modification time; nothing is left
// behind when the copy fails, and what a copy cut short left is cleared by the next one.
vt_photo_core::fileops::CopyOutcome copy_sidecar_to(const std::filesystem::path& sidecar,
                                                    const std::filesystem::path& target);

// The blocking body of `copy_to_selected`: the kept paths (photos of the shoot at `root`) copied
// into `folder`, the failure lines of the filter first in the answer's "failed". A photo's sidecar
// follows only when it too is a regular file of the shoot. Fails as a whole only when the folder
// cannot be created ("папка {}: {}").
Result<CopyResult> copy_keepers(const std::filesystem::path& root, const std::vector<std::filesystem::path>& kept,
                                std::vector<std::string> failures, const std::filesystem::path& folder,
                                const Progress& progress);

// The blocking body of `write_xmp`: every item that is a regular file of the shoot at `root`
// (reached without a link) written to its sidecar; a sidecar already written in this run for
// another photo of the same stem is left as it is and the item is a failure line.
XmpResult write_xmp_items(const std::vector<XmpItem>& items, const std::filesystem::path& root,
                          const Progress& progress);

// The commands: "папка не открыта" without a folder; the body's answer otherwise, or "копирование: {}"
// / "XMP: {}" when the blocking task itself failed.
// Both run their body on the application's blocking pool and wait for it.
Result<CopyResult> copy_to_selected(OpenSession& state, AppHandle& app, const std::vector<std::string>& paths,
                                    const Progress& progress);
Result<XmpResult> write_xmp(OpenSession& state, AppHandle& app, const std::vector<XmpItem>& items,
                            const Progress& progress);

}  // namespace marlowen::finishing
