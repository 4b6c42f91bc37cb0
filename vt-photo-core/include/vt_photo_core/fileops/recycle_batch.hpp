// Sending a batch of the shoot's photos to the Trash as one journalled file action.
//
// `recycle` splits off the paths outside the shoot, those whose names are not UTF-8 (the journal
// could not name them exactly) and those that do not lead to a regular file without passing a
// link (`find_shoot_photo`: a name that was never a file, a folder, a FIFO, a link); each answers
// failed, nothing journalled; a photo named more than once in the batch goes once, under its first
// spelling;
// runs the preflight on the rest (a blocker fails the whole call with its text, nothing
// journalled), takes one operation number and sends the photos to the Trash on the caller's thread
// in slices (slices.hpp): the intents of a slice are written and flushed as one journal group before
// any of its photos is sent, their done records as a second group after; between slices (of the
// preflight's files too) the caller's `BatchPause` runs. Each photo's report is held against
// what is on disk before and after: "recycled" means our trash step succeeded and the photo left
// its place, "destroyed" that it existed before and is gone without that, "failed" that it stays
// where it was.
//
//   Result<std::vector<FileOpResult>> sent = recycle(session, paths);
#pragma once

#include "vt_photo_core/fileops/journalled.hpp"
#include "vt_photo_core/fileops/recycle.hpp"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace vt_photo_core::fileops {

// The paths below the session root and the others, each in input order. A path with a "." or
// ".." component, a relative path and the root itself are outside.
std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>> split_by_root(
    const std::vector<std::filesystem::path>& paths, const std::filesystem::path& root);

// One failed result per outside path: "кадр лежит вне съёмки {root} - в Корзину не отправляю".
void outside_root_failures(std::vector<FileOpResult>& results, const std::vector<std::filesystem::path>& outside,
                           const std::filesystem::path& root);

// The final outcome of one photo from what was there before, what the trash step reported (none:
// no report) and what is there now (probed here).
FileOpResult recycle_item_verdict(const std::filesystem::path& path, Existence before,
                                  const std::optional<Outcome>& reported, TrashSystem& system);

// `recycle_item_verdict` for each path with its "before" probe and its slot, walked side by side.
std::vector<FileOpResult> collect_recycle_outcomes(const std::vector<std::filesystem::path>& paths,
                                                   const std::vector<Existence>& before,
                                                   const std::vector<std::optional<Outcome>>& slots,
                                                   TrashSystem& system);

// Sends the photos to the Trash one by one and judges each; one result per path, in input order.
std::vector<FileOpResult> recycle_batch(const std::vector<std::filesystem::path>& paths, TrashSystem& system);

// The whole journalled batch (see above). Fails only for a blocked preflight or a journal error;
// the photos of the slices before the error stay where they went, and recovery settles any intent
// the error left open.
Result<std::vector<FileOpResult>> recycle(Session& session, const std::vector<std::filesystem::path>& paths,
                                          TrashSystem& system, const BatchPause& pause = {});
Result<std::vector<FileOpResult>> recycle(Session& session, const std::vector<std::filesystem::path>& paths,
                                          const BatchPause& pause = {});

}  // namespace vt_photo_core::fileops
