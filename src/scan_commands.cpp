// Opening a folder, the folder to open at start, and cancelling the scan.
#include "command_handlers.hpp"
#include "scan/open_folder.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/environment.hpp"

#include <system_error>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// Text that is not UTF-8 is refused before a path is built from it. The error_code form of
// is_directory then answers false for a missing or unreadable path instead of throwing, so a bad
// argument simply does not count as a folder.
bool is_valid_directory(const std::string& text) {
    if (!vt_photo_core::is_valid_utf8(text)) return false;
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(text), error);
}

Json exif_json(const ExifDto& exif) {
    Json json = Json::object();
    json["camera"] = json_optional(exif.camera);
    json["lens"] = json_optional(exif.lens);
    json["dateTaken"] = json_optional(exif.date_taken);
    json["iso"] = json_optional(exif.iso);
    // An absent f-number is still sent, as null, so the key is there either way.
    json["fNumber"] = exif.f_number ? json_double(*exif.f_number) : Json(nullptr);
    json["exposureTime"] = json_optional(exif.exposure_time);
    return json;
}

Json face_json(const FaceDto& face) {
    Json json = Json::object();
    json["x"] = face.x;
    json["y"] = face.y;
    json["w"] = face.w;
    json["h"] = face.h;
    json["eyesClosed"] = json_float(face.eyes_closed);
    json["eyesLookClosed"] = face.eyes_look_closed;
    json["smiling"] = json_optional(face.smiling);
    json["eyeFocus"] = json_optional(face.eye_focus);
    json["crop"] = json_optional(face.crop);
    json["cropPath"] = json_optional(face.crop_path);
    return json;
}

// {"root", "recovered", "keep", "maybe", "reject"}.
Json open_folder_json(const OpenFolderResult& result) {
    Json answer = Json::object();
    answer["root"] = result.root;
    answer["recovered"] = result.recovered;
    answer["keep"] = result.keep;
    answer["maybe"] = result.maybe;
    answer["reject"] = result.reject;
    return answer;
}

}  // namespace

namespace handlers {

// Answers from the early opening when it has a result for this very path, and otherwise opens the
// folder here. A missing "path" argument or a failed opening leaves through VT_TRY as the error of
// the command.
Result<Json> open_folder(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    // This has to come before the call below: a folder already opened at start would otherwise be
    // opened a second time.
    if (std::optional<OpenFolderResult> early = context.early_opening.take(path)) return open_folder_json(*early);
    const OpenFolderResult opened = VT_TRY(
        marlowen::open_folder(path, context.state, context.scan_state, context.app, page_scan_events(context.app)));
    return open_folder_json(opened);
}

// Having no folder to open is a normal answer, null, and not an error.
Result<Json> startup_folder_command(const Args&, Context& context) {
    auto folder = startup_folder(context);
    if (!folder) return Json(nullptr);
    return Json(*folder);
}

// Raises the shared cancel flag and gives up the early opening as well. It does not check whether
// a scan is running, and nothing here lowers the flag again.
Result<Json> cancel_scan(const Args&, Context& context) {
    context.scan_state.cancel->store(true, std::memory_order_seq_cst);
    context.early_opening.forsake();
    return Json(nullptr);
}

}  // namespace handlers

// Gathers the two sources, the program's arguments and the environment variable, and leaves the
// choice to the overload below. The variable is read anew on every call.
std::optional<std::string> startup_folder(const Context& context) {
    return startup_folder(context.arguments, vt_photo_core::platform::environment_text("YQM_OPEN_FOLDER"));
}

// Starts opening the startup folder ahead of the page's request; the open_folder handler later
// collects the result by path. Without a startup folder nothing is started and `before` is dropped
// without being called.
void open_startup_folder_early(Context& context, std::function<void()> before) {
    std::optional<std::string> folder = startup_folder(context);
    if (!folder) return;
    // The events come from the same page_scan_events as in the handler, so the page gets the same
    // messages whichever way the folder was opened.
    context.early_opening.start(std::move(*folder), context.state, context.scan_state, context.app,
                                page_scan_events(context.app), std::move(before));
}

// Builds the payload of "scan-frame". Band, verdicts, reasons and subject source are sent as the
// text the core library gives them, so the page depends on those words and on the key names here.
Json frame_json(const FrameDto& frame) {
    Json json = Json::object();
    json["id"] = frame.id;
    json["path"] = frame.path;
    json["name"] = frame.name;
    json["thumb"] = frame.thumb;
    json["thumbPath"] = frame.thumb_path;
    json["width"] = frame.width;
    json["height"] = frame.height;
    json["sizeBytes"] = frame.size_bytes;
    json["score"] = frame.score;
    json["band"] = core::band_text(frame.band);
    json["verdict"] = core::verdict_text(frame.verdict);
    json["human"] = frame.human;
    json["aiVerdict"] = core::verdict_text(frame.ai_verdict);
    json["stars"] = frame.stars;
    json["label"] = json_optional(frame.label);
    // Starting from an explicit array makes a frame without reasons send an empty list and not
    // null; the faces below do the same.
    Json reasons = Json::array();
    for (const core::Reason reason : frame.reasons) reasons.push_back(core::reason_text(reason));
    json["reasons"] = std::move(reasons);
    Json faces = Json::array();
    for (const FaceDto& face : frame.faces) faces.push_back(face_json(face));
    json["faces"] = std::move(faces);
    json["hasPeople"] = frame.has_people;
    json["smiling"] = frame.smiling;
    json["aestheticNima"] = json_float(frame.aesthetic_nima);
    json["aestheticClip"] = json_float(frame.aesthetic_clip);
    json["subjectSource"] = core::subject_source_text(frame.subject_source);
    json["takenMs"] = json_optional(frame.taken_ms);
    json["exposureBiasEv"] = frame.exposure_bias_ev ? json_double(*frame.exposure_bias_ev) : Json(nullptr);
    json["phash"] = frame.phash;
    json["exif"] = frame.exif ? exif_json(*frame.exif) : Json(nullptr);
    json["notPhotograph"] = frame.not_photograph;
    json["analyzing"] = frame.analyzing;
    return json;
}

Json scan_progress_json(const ProgressReport& report) {
    Json payload = Json::object();
    payload["phase"] = report.phase;
    payload["done"] = report.done;
    payload["total"] = report.total;
    payload["etaMs"] = json_optional(report.eta_ms);
    // Derived from the note, so the two cannot disagree: no note gives aiReady true, any note,
    // even an empty one, gives false.
    payload["aiReady"] = !report.ai_note.has_value();
    payload["aiNote"] = json_optional(report.ai_note);
    payload["cacheNote"] = json_optional(report.cache_note);
    return payload;
}

// The callbacks keep a reference to `app`, not a copy, so the handle must outlive the returned
// events and every scan that holds them.
ScanEvents page_scan_events(AppHandle& app) {
    ScanEvents events;
    events.progress = [&app](const ProgressReport& report) { app.emit("scan-progress", scan_progress_json(report)); };
    events.frame = [&app](const FrameDto& frame) { app.emit("scan-frame", frame_json(frame)); };
    events.skipped = [&app](const SkippedFile& skipped) {
        Json payload = Json::object();
        payload["path"] = json_path(skipped.path);
        payload["error"] = skipped.error;
        app.emit("scan-skipped", payload);
    };
    events.videos = [&app](std::uint64_t count) {
        Json payload = Json::object();
        payload["count"] = count;
        app.emit("scan-videos", payload);
    };
    return events;
}

// Arguments win over the variable, and the first one that names an existing folder wins among
// them. With {"app", "--flag", "/photos"}, where only /photos is a folder, "--flag" is passed over
// and "/photos" is returned.
std::optional<std::string> startup_folder(const std::vector<std::string>& arguments,
                                          const std::optional<std::string>& open_folder_variable) {
    // Starts at 1 because the first argument is by convention the program itself.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (is_valid_directory(arguments[index])) return arguments[index];
    }
    // The variable passes the same check, so a stale value gives no folder instead of a failed
    // opening.
    if (open_folder_variable && is_valid_directory(*open_folder_variable)) return open_folder_variable;
    return std::nullopt;
}

}  // namespace marlowen
