/*
 * Copies chosen photos with their sidecars into one folder and writes stars and labels into
 * sidecars. Each job is a blocking body plus a command that looks up the open folder, hands the
 * body to the blocking pool and waits for it. Trouble with a single photo becomes a line in the
 * answer's `failed` list and the loop goes on. The call as a whole fails when no folder is open,
 * when the target folder cannot be made or when the body throws.
 */
#include "finishing/finish.hpp"

#include "finishing/shoot_paths.hpp"
#include "open_session.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/fileops/xmp.hpp"
#include "vt_photo_core/platform/sys.hpp"
#include "vt_photo_core/shoot/shoot.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

namespace marlowen::finishing {
namespace {

namespace core = vt_photo_core;
namespace fileops = vt_photo_core::fileops;
namespace fs = std::filesystem;

constexpr std::uint64_t xmp_progress_every = 25;

// Runs a blocking body on the blocking pool and waits for it; a body that throws answers
// "{what}: {text}".
template <class T>
Result<T> on_blocking_pool(AppHandle& app, std::string_view what, std::function<Result<T>()> body) {
    try {
        // Errors the body returns as a `Result` pass through unchanged; only exceptions get the
        // `what` prefix.
        return run_and_wait(app.blocking(), std::move(body));
    } catch (const std::exception& error) {
        return core::make_error("{}: {}", what, error.what());
    } catch (...) {
        return core::make_error("{}: задача прервана", what);
    }
}

// A size that cannot be read counts as 0, so a finished copy is still reported as copied.
std::uint64_t size_of(const fs::path& path) {
    Result<core::platform::FileStat> stat = core::platform::stat_file(path);
    return stat ? stat->size : 0;
}

// One item's sidecar. No sidecar is written for a name that is not a regular file of the shoot
// (missing, a folder, a FIFO, a device, a path through a link).
Result<core::xmp::SidecarWrite> write_one_sidecar(const Result<core::platform::Dir>& root_folder, const fs::path& root,
                                                  const XmpItem& item, core::xmp::SidecarClaims& claims) {
    // The caller opens the root once and passes even a failed result in, so each item gets its own
    // failure line and the run continues.
    if (!root_folder) return root_folder.error();
    const fs::path photo(item.path);
    // Only the error matters here. The check must come before the write, or a sidecar could appear
    // beside a photo that does not exist.
    VT_TRY(vt_photo_core::shoot::find_shoot_photo(*root_folder, root, photo));
    // The view points into the item's own string, so it must not outlive `item`.
    const std::optional<std::string_view> label =
        item.label ? std::optional<std::string_view>(*item.label) : std::nullopt;
    return core::xmp::write_sidecar(photo, item.stars, label, claims);
}

}  // namespace

fileops::CopyOutcome copy_sidecar_to(const fs::path& sidecar, const fs::path& target) {
    Result<fileops::CopyOutcome> copied =
        fileops::copy_keep_mtime_as(target.parent_path(), sidecar, target.filename().native());
    // Folds a failed call into the `Failed` outcome, so the caller has one type to inspect.
    if (!copied) return fileops::Failed{copied.error().message()};
    return std::move(*copied);
}

Result<CopyResult> copy_keepers(const fs::path& root, const std::vector<fs::path>& kept,
                                std::vector<std::string> failures, const fs::path& folder, const Progress& progress) {
    CopyResult answer;
    answer.dir = folder;
    const std::uint64_t total = kept.size();
    for (std::uint64_t index = 0; index < total; ++index) {
        const fs::path& photo = kept[index];
        // One photo per call, so that progress can be told after each and the sidecar can be
        // matched to the name this photo got. With an empty list the loop never runs and the
        // folder is not created.
        Result<std::vector<fileops::CopyItem>> done = fileops::copy_unique_keep_mtime(folder, {photo});
        // An error here concerns the folder, not the photo, so it ends the whole call and the
        // counts so far are not returned.
        if (!done) return core::make_error("папка {}: {}", core::path_text(folder), done.error().message());

        // Where the photo's copy lies now, for its sidecar to follow.
        std::optional<fs::path> photo_copy;
        for (const fileops::CopyItem& item : *done) {
            if (const auto* made = std::get_if<fileops::Copied>(&item.outcome)) {
                ++answer.copied;
                answer.bytes += size_of(made->target);
                photo_copy = made->target;
            } else if (const auto* there = std::get_if<fileops::AlreadyThere>(&item.outcome)) {
                ++answer.existed;
                // A photo copied earlier still offers its sidecar, which may have been added
                // since.
                photo_copy = there->target;
            } else if (const auto* failed = std::get_if<fileops::Failed>(&item.outcome)) {
                failures.push_back(failure_line(item.source, failed->message));
            }
        }

        // The sidecar travels only as a regular file of the shoot: a link there, whatever it points
        // at, is not followed into `_Selected`.
        const fs::path sidecar = core::xmp::sidecar_path(photo);
        // `photo_copy` is empty when the photo failed, and then the sidecar stays behind.
        if (photo_copy && vt_photo_core::shoot::find_shoot_photo(root, sidecar)) {
            const fileops::CopyOutcome outcome = copy_sidecar_to(sidecar, core::xmp::sidecar_path(*photo_copy));
            // An identical sidecar already in place adds neither bytes nor a failure line.
            if (const auto* made = std::get_if<fileops::Copied>(&outcome)) {
                answer.bytes += size_of(made->target);
            } else if (const auto* failed = std::get_if<fileops::Failed>(&outcome)) {
                failures.push_back(failure_line(sidecar, failed->message));
            }
        }
        progress(index + 1, total);
    }

    answer.failed = std::move(failures);
    return answer;
}

XmpResult write_xmp_items(const std::vector<XmpItem>& items, const fs::path& root, const Progress& progress) {
    XmpResult answer;
    std::vector<std::string>& failed = answer.failed;
    const std::uint64_t total = items.size();
    // Two photos of one stem (IMG_1.CR2, IMG_1.NEF) share IMG_1.xmp: the first item writes it, the
    // second is a failure line instead of overwriting the first one's rating and label.
    core::xmp::SidecarClaims claims;
    const Result<core::platform::Dir> root_folder = core::platform::Dir::open(root);
    for (std::uint64_t index = 0; index < total; ++index) {
        const XmpItem& item = items[index];
        const fs::path photo(item.path);
        if (!vt_photo_core::shoot::inside_shoot(root, photo)) {
            failed.push_back(outside_shoot_line(item.path));
            // This also skips the progress call, so a foreign item sends no event even when one
            // falls due at its index.
            continue;
        }
        Result<core::xmp::SidecarWrite> written = write_one_sidecar(root_folder, root, item, claims);
        if (!written) {
            failed.push_back(failure_line(photo, written.error().message()));
        } else if (*written == core::xmp::SidecarWrite::created) {
            ++answer.created;
        } else {
            ++answer.merged;
        }
        // The index counts from 0 and the event from 1: 60 items report at indexes 0, 25, 50 and
        // 59, that is 1, 26, 51 and 60.
        if (index % xmp_progress_every == 0 || index + 1 == total) progress(index + 1, total);
    }
    return answer;
}

Result<CopyResult> copy_to_selected(OpenSession& state, AppHandle& app, const std::vector<std::string>& paths,
                                    const Progress& progress) {
    const fs::path root = VT_TRY(current_folder(state));
    const fs::path folder = fileops::selected_dir(root);
    // Filtering happens before the pool task, so the progress total counts only the kept photos.
    ShootPaths split = filter_shoot_photos(root, paths);
    // Capturing locals by reference holds because the call waits for the body. The failure lines
    // are moved out, so the body can run only once.
    return on_blocking_pool<CopyResult>(app, "копирование", [&split, &folder, &root, &progress] {
        return copy_keepers(root, split.kept, std::move(split.failures), folder, progress);
    });
}

Result<XmpResult> write_xmp(OpenSession& state, AppHandle& app, const std::vector<XmpItem>& items,
                            const Progress& progress) {
    const fs::path root = VT_TRY(current_folder(state));
    // The body has no failure of its own as a whole; the `Result` wrapper only fits it to the
    // helper's signature.
    return on_blocking_pool<XmpResult>(
        app, "XMP", [&items, &root, &progress] { return Result<XmpResult>(write_xmp_items(items, root, progress)); });
}

}  // namespace marlowen::finishing
