/*
 * Sends photos of a shoot to the trash and reports what really happened to each. Paths are
 * filtered first, then the volumes are checked, and the remainder goes in slices: each slice is
 * handed to journalled_slice as intents together with the action that does the sending. The
 * trash's own answer is not taken at face value: every file is looked up before and after, and the
 * verdict is formed from all three facts.
 */
#include "vt_photo_core/fileops/recycle_batch.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/move.hpp"
#include "vt_photo_core/fileops/slices.hpp"
#include "vt_photo_core/fileops/stages.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <set>

namespace vt_photo_core::fileops {

namespace fs = std::filesystem;
using shoot::find_shoot_photo;
using shoot::path_below_root;
using shoot::ShootPhoto;

// The first list holds paths below the root, the second the others; both keep the input order.
std::pair<std::vector<fs::path>, std::vector<fs::path>> split_by_root(const std::vector<fs::path>& paths,
                                                                      const fs::path& root) {
    std::pair<std::vector<fs::path>, std::vector<fs::path>> split;
    for (const fs::path& path : paths) {
        (path_below_root(root, path) ? split.first : split.second).push_back(path);
    }
    return split;
}

void outside_root_failures(std::vector<FileOpResult>& results, const std::vector<fs::path>& outside,
                           const fs::path& root) {
    for (const fs::path& path : outside) {
        results.push_back(
            {path, Outcome::failed(fmt::format("кадр лежит вне съёмки {} - в Корзину не отправляю", path_text(root)))});
    }
}

// Weighs the reported outcome against the disk. If the file was there before and is gone now, a
// reported failure means Destroyed, while Recycled stands. If it is still there, a claimed
// Recycled or Destroyed turns into a failure.
FileOpResult recycle_item_verdict(const fs::path& path, Existence before, const std::optional<Outcome>& reported_slot,
                                  TrashSystem& system) {
    // An empty slot means that sending threw before giving an answer. It counts as a failure, and
    // if the file has vanished it ends as Destroyed below.
    Outcome reported = reported_slot ? *reported_slot : Outcome::failed("не получили результат отправки в Корзину");
    const Existence after = probe_existence(path, system);
    // Without both lookups there is nothing to compare, so the report passes unchanged and only
    // the log notes the doubt.
    if (after == Existence::unknown || before == Existence::unknown) {
        log::warn(trash_log_target, "Корзина: исход {} не сверить с диском", path_text(path));
        return {path, std::move(reported)};
    }
    // A file that was absent beforehand cannot have been destroyed by this call, so its absence
    // now proves nothing.
    if (before == Existence::absent) return {path, std::move(reported)};
    if (after == Existence::absent) {
        if (const std::string* error = reported.failed_error()) {
            log::error(trash_log_target, "Корзина: отправка ответила «{}», но файла {} больше НЕТ - он уничтожен",
                       *error, path_text(path));
            return {path, Outcome::Destroyed{}};
        }
        return {path, std::move(reported)};
    }
    if (std::holds_alternative<Outcome::Recycled>(reported.value)) {
        return {path, Outcome::failed("файл отправлен в Корзину, но остался на диске")};
    }
    if (std::holds_alternative<Outcome::Destroyed>(reported.value)) {
        return {path, Outcome::failed("файл не попал в Корзину, он остался на месте")};
    }
    return {path, std::move(reported)};
}

// The three lists are parallel: index i means the same file in each. The loop ends with the
// shortest of them.
std::vector<FileOpResult> collect_recycle_outcomes(const std::vector<fs::path>& paths,
                                                   const std::vector<Existence>& before,
                                                   const std::vector<std::optional<Outcome>>& slots,
                                                   TrashSystem& system) {
    std::vector<FileOpResult> results;
    results.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size() && i < before.size() && i < slots.size(); ++i) {
        results.push_back(recycle_item_verdict(paths[i], before[i], slots[i], system));
    }
    return results;
}

// Returns one result per path in the same order, which the caller needs to pair outcomes with its
// intents. One failing file does not stop the others.
std::vector<FileOpResult> recycle_batch(const std::vector<fs::path>& paths, TrashSystem& system) {
    if (paths.empty()) return {};
    std::vector<Existence> before;
    before.reserve(paths.size());
    // All lookups come before the first sending; afterwards it could no longer be told whether a
    // missing file had ever been there.
    for (const fs::path& path : paths) before.push_back(probe_existence(path, system));

    std::vector<std::optional<Outcome>> slots(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            Result<void> sent = system.send_to_trash(paths[i]);
            if (sent) {
                // The slot is filled before the stage hook runs, so a hook that throws does not
                // lose the success.
                slots[i] = Outcome::Recycled{};
                file_op_stage(FileOpStage::after_trash);
            } else {
                slots[i] = Outcome::failed(sent.error().message());
            }
        } catch (...) {
            // The slot keeps whatever it held at the throw, and the loop goes on to the next file.
            log::error(trash_log_target, "Корзина: сбой при отправке {}, исход файла неизвестен", path_text(paths[i]));
        }
    }

    return collect_recycle_outcomes(paths, before, slots, system);
}

// Results are not in input order: paths outside the root come first, then names that are not
// UTF-8, then unusable files, then those sent. A repeated photo gets no entry of its own, so match
// results by path, not by index.
Result<std::vector<FileOpResult>> recycle(Session& session, const std::vector<fs::path>& paths, TrashSystem& system,
                                          const BatchPause& pause) {
    // Named, not bound: a lambda below takes `inside`, and clang takes no structured binding into one.
    auto split = split_by_root(paths, session.root());
    std::vector<fs::path>& inside = split.first;
    const std::vector<fs::path>& outside = split.second;
    std::vector<FileOpResult> results;
    outside_root_failures(results, outside, session.root());
    // The journal keeps paths as UTF-8 text; a name that is not would be recorded as another's.
    std::erase_if(inside, [&](const fs::path& path) {
        if (is_valid_utf8(path.native())) return false;
        results.push_back({path, Outcome::failed(fmt::format(
                                     "путь кадра {} не в UTF-8 - журнал не запомнит его точно, в Корзину не отправляю",
                                     path_text(path)))});
        return true;
    });
    // Only regular files of the shoot, reached without passing a link, go on: a missing name, a
    // folder, a FIFO, a socket, a device or a path through a link is a failure, never journalled.
    // A photo named again (the same path, or another spelling of it such as "sub//a.jpg") goes
    // once: its second trip would find it gone and report it destroyed.
    if (!inside.empty()) {
        Result<platform::Dir> root = platform::Dir::open(session.root());
        std::set<fs::path> seen;
        std::erase_if(inside, [&](const fs::path& path) {
            // If the root itself cannot be opened, every remaining path fails with that same
            // error.
            Result<ShootPhoto> photo = root ? find_shoot_photo(*root, session.root(), path) : root.error();
            // The key is the path relative to the root as found, not the spelling given. insert
            // returns false in second for a repeat, and the negation then removes it without a
            // result.
            if (photo) return !seen.insert(photo->relative).second;
            results.push_back({path, Outcome::failed(photo.error().message())});
            return true;
        });
    }
    // Nothing is left to send, so neither the volumes are checked nor an operation number used up.
    if (inside.empty()) return results;

    // A blocker refuses the entire call, before an operation number is taken or an intent is
    // handed over.
    if (std::optional<RecycleBlocker> blocker = check_recycle_volumes(inside, system, pause)) {
        return Error(blocker->display_text());
    }
    // All slices of this call share one number, which ties their journal records to a single
    // operation.
    const std::uint64_t op = session.take_next_op();
    // The callback takes the index of the first file not yet handled and returns the index after
    // its slice. An error inside ends the whole call through VT_TRY.
    VT_TRY(in_slices(inside.size(), pause, [&](std::size_t next, const SliceClock& clock) -> Result<std::size_t> {
        std::vector<SliceIntent> intents;
        // The slice grows until the clock calls it full or the files run out; next then already
        // points at the following slice.
        for (; next < inside.size() && !clock.full(intents.size()); ++next) intents.push_back({inside[next], {}});
        // Declared outside the inner lambda because the journal needs only the outcomes, while the
        // full results must outlive it for the caller.
        std::vector<FileOpResult> sent;
        VT_TRY(journalled_slice(session, op, IntentKind::recycle, intents, [&] {
            file_op_stage(FileOpStage::after_recycle_intents);
            std::vector<fs::path> slice;
            slice.reserve(intents.size());
            for (const SliceIntent& intent : intents) slice.push_back(intent.src);
            sent = recycle_batch(slice, system);
            // Outcomes are copied in the order of the intents, as recycle_batch keeps the order of
            // the slice. They are copies because sent is moved into the results afterwards.
            std::vector<Outcome> outcomes;
            outcomes.reserve(sent.size());
            for (const FileOpResult& result : sent) outcomes.push_back(result.outcome);
            return outcomes;
        }));
        results.insert(results.end(), std::make_move_iterator(sent.begin()), std::make_move_iterator(sent.end()));
        return next;
    }));
    return results;
}

Result<std::vector<FileOpResult>> recycle(Session& session, const std::vector<fs::path>& paths,
                                          const BatchPause& pause) {
    return recycle(session, paths, system_trash(), pause);
}

}  // namespace vt_photo_core::fileops
