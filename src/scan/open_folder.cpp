/*
 * Replaces the open folder with another and turns what the journal and recovery found into text
 * for the user. `open_folder` resolves its paths first, then `close_previous` empties the shared
 * state, and after that the new session is opened, summarised, shared and handed to a scan task.
 * The cancel flag in `ScanState` and the task handle in `AppState` link one opening to the next:
 * through them a later call stops and awaits the scan started here.
 */
#include "scan/open_folder.hpp"

#include "open_session.hpp"
#include "scan/scan.hpp"

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// One opening at a time in the whole process.
std::mutex opening_mutex;

// Stops the previous folder's scan, waits for it and forgets the previous folder.
void close_previous(AppState& state, ScanState& scan_state) {
    // Raised before the wait below, which would otherwise last until the scan had run its full
    // course.
    scan_state.cancel->store(true);
    std::optional<TaskHandle> previous;
    {
        // The handle is moved out under the lock and awaited after the lock is released, so a long
        // wait does not hold up other users of the mutex.
        std::lock_guard lock(state.scan_task_mutex);
        previous = std::exchange(state.scan_task, std::nullopt);
    }
    if (previous && previous->valid()) previous->wait();
    // Cleared only after the wait: the scan holds the same views and series cache, and while
    // running it could fill them again.
    set_open_session(state, nullptr, std::nullopt);
    state.views->clear();
    std::lock_guard lock(state.series_cache->mutex);
    state.series_cache->signals.clear();
}

}  // namespace

std::string display_path(const std::filesystem::path& path) {
    std::string text = core::path_text(path);
    constexpr std::string_view long_prefix = "\\\\?\\";
    if (text.starts_with(long_prefix)) text.erase(0, long_prefix.size());
    return text;
}

Result<std::filesystem::path> thumbnails_cache_dir(const AppHandle& app) {
    const std::filesystem::path cache = app.cache_dir();
    // A relative path would depend on the process's working directory, so it is refused just like
    // an empty one.
    if (cache.empty() || !cache.is_absolute()) {
        return core::make_error("кэш-каталог: не определён (получено «{}»)", core::path_text(cache));
    }
    return cache / "thumbnails";
}

// A path between double quotes, with backslashes, quotes and control characters escaped.
std::string quoted_path(const std::filesystem::path& path) {
    std::string quoted = "\"";
    for (const char c : core::path_text(path)) {
        // Where `char` is signed, the bytes of non-ASCII UTF-8 are negative and would pass the `<
        // 0x20` test; as unsigned values they are copied through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            quoted += fmt::format("\\u{{{:x}}}", byte);
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string recovery_note(const core::fileops::RecoveryNote& note) {
    return fmt::format("{}: {}", quoted_path(note.intent.src), core::fileops::recovery_code_name(note.code));
}

std::vector<std::string> unrecorded_notes(const std::vector<core::fileops::RejectedMove>& files) {
    std::vector<std::string> notes;
    if (files.empty()) return notes;
    notes.push_back(
        fmt::format("в {} есть файлы, о которых журнал ничего не знает ({}): они не тронуты, вернуть их на место "
                    "можно в боковой панели",
                    core::fileops::rejected_folder, files.size()));
    // With 53 files the result has 52 notes: the heading, 50 named files and a last line counting
    // the other 3.
    for (std::size_t i = 0; i < files.size() && i < unrecorded_notes_named; ++i) {
        notes.push_back(fmt::format("{} -> {}", quoted_path(files[i].current), quoted_path(files[i].origin)));
    }
    if (files.size() > unrecorded_notes_named) {
        notes.push_back(fmt::format("и ещё {}", files.size() - unrecorded_notes_named));
    }
    return notes;
}

Result<OpenFolderResult> open_folder(std::string_view path, AppState& state, ScanState& scan_state, AppHandle& app,
                                     ScanEvents events) {
    std::lock_guard opening(opening_mutex);

    std::error_code error;
    // `canonical` needs an existing path and resolves links and dots, so different spellings of
    // one folder give the same root.
    const std::filesystem::path root = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error) return core::make_error("папка {}: {}", core::to_valid_utf8(path), core::errno_text(error.value()));
    std::filesystem::path thumbnails = VT_TRY(thumbnails_cache_dir(app));

    close_previous(state, scan_state);

    // The previous folder is already forgotten here, so an error from this point on leaves no
    // folder open.
    Result<core::Session> opened = core::Session::open(root);
    if (!opened) return core::make_error("{}", opened.error().message());
    Result<std::vector<core::fileops::RecoveryNote>> recovered = core::fileops::recover_interrupted(*opened);
    if (!recovered) return core::make_error("{}", recovered.error().message());  // the session closes here

    OpenFolderResult result;
    result.root = display_path(root);
    result.folder = root;
    result.recovered = opened->open_notes();
    for (const auto& note : *recovered) result.recovered.push_back(recovery_note(note));
    for (std::string& note : unrecorded_notes(core::fileops::unrecorded_rejected(*opened))) {
        result.recovered.push_back(std::move(note));
    }
    // Read while `opened` still owns the session; it is moved into the shared pointer below and
    // must not be used after that.
    const core::DecisionCounts counts = opened->counts();
    result.keep = counts.keep;
    result.maybe = counts.maybe;
    result.reject = counts.reject;

    auto shared = std::make_shared<SharedSession>(std::move(*opened));
    set_open_session(state, shared, root);

    // The flag is the same one the previous scan watched. Lowering it is possible only because
    // that scan has been awaited; earlier, it could have missed its cancellation.
    scan_state.cancel->store(false);
    ScanInputs inputs{
        std::move(events), root, std::move(thumbnails), shared, state.series_cache, scan_state.cancel, 0, state.views,
        state.scan_reports};
    // The task lets go of the session as it ends: the next opening of this same folder waits for
    // the task and then needs the folder's lock free.
    TaskHandle task =
        app.blocking().spawn([inputs = std::move(inputs)]() mutable { run_scan_task(std::move(inputs)); });
    {
        // Stored while `opening_mutex` is still held, so the next opening is sure to find this
        // handle and wait for it.
        std::lock_guard lock(state.scan_task_mutex);
        state.scan_task = std::move(task);
    }
    return result;
}

}  // namespace marlowen
