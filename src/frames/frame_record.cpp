/*
 * Flattens what was measured about a photo into the record that describes it. build_frame_record
 * starts from new_frame_record, so identity, paths and size are filled in one place for both kinds
 * of record, and then replaces the defaults with scores, verdicts, faces and metadata. The
 * automatic verdict is set first and a stored decision is laid over it, so the record carries
 * both. The functions share no state and work from their arguments.
 */
#include "frames/frame_record.hpp"

#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/scoring/phash.hpp"

#include <fmt/format.h>

#include <cmath>

namespace marlowen {
namespace {

namespace core = vt_photo_core;

// Faces from this position on get no crop.
constexpr std::size_t max_face_crops = 24;

// "/shoot/a.jpg" gives "a.jpg" and "/shoot/" gives empty text. "/shoot/.." would give "..", which
// names a parent folder and not a file, so it becomes empty too.
std::string last_component(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name == "..") return {};
    return core::path_text(name);
}

// No summary gives no record, while a summary with nothing in it still gives a record of empty
// fields. The fields are copied one by one, so a value without a line here, such as the GPS
// latitude, stays out of the record.
std::optional<ExifDto> exif_of(const std::optional<core::ExifSummary>& summary) {
    if (!summary) return std::nullopt;
    ExifDto exif;
    if (summary->make && summary->model) {
        exif.camera = fmt::format("{} {}", *summary->make, *summary->model);
    } else if (summary->make) {
        exif.camera = summary->make;
    } else {
        // Also reached when both are missing; the camera then stays empty.
        exif.camera = summary->model;
    }
    exif.lens = summary->focal_length;
    exif.date_taken = summary->date_taken;
    exif.iso = summary->iso;
    exif.f_number = summary->f_number;
    exif.exposure_time = summary->exposure_time;
    return exif;
}

// People were seen: a face, or a head without a plausible face, or a head too small to search.
bool has_people(const core::FaceAnalysis& faces) {
    return !faces.faces.empty() || faces.heads_without_face > 0 || faces.small_heads > 0;
}

}  // namespace

FrameDto new_frame_record(std::string id, const std::filesystem::path& path, std::string thumb,
                          std::uint64_t size_bytes, std::uint32_t width, std::uint32_t height) {
    FrameDto frame;
    frame.id = std::move(id);
    frame.path = core::path_text(path);
    frame.name = last_component(path);
    // This copy has to come before the next line, which moves the text out of thumb.
    frame.thumb_path = thumb;
    frame.thumb = std::move(thumb);
    frame.width = width;
    frame.height = height;
    frame.size_bytes = size_bytes;
    frame.analyzing = true;
    return frame;
}

core::Verdict automatic_verdict(core::Band band, bool not_photograph) {
    if (not_photograph) return core::Verdict::maybe;
    switch (band) {
        case core::Band::green: return core::Verdict::keep;
        case core::Band::amber: return core::Verdict::maybe;
        case core::Band::red: return core::Verdict::reject;
    }
    // Reached for a band value that no case names; maybe neither keeps nor rejects the frame.
    return core::Verdict::maybe;
}

std::uint8_t eye_focus_of(double score) {
    // fmax and fmin pass over a NaN operand, so a score that is not a number reads 0.
    const double scaled = std::fmin(10.0, std::fmax(0.0, 10.0 * score));
    // The value already lies within 0 to 10 here, so the conversion cannot overflow: 0.37 became
    // 3.7 and rounds to 4, and infinity was cut to 10.
    return core::saturate_u8(std::round(scaled));
}

FaceDto build_face_record(const core::FaceInfo& face, const std::optional<std::string>& crop) {
    FaceDto dto;
    dto.x = face.face_box.x;
    dto.y = face.face_box.y;
    dto.w = face.face_box.width;
    dto.h = face.face_box.height;
    // closed_score holds a number even when the eyes were not evaluated. Leaving the field empty
    // in that case keeps "not evaluated" apart from "open".
    if (face.eyes_evaluated) dto.eyes_closed = face.closed_score;
    dto.eyes_look_closed = face.eyes_evaluated && face.closed_score >= core::EYES_CLOSED_MIN;
    dto.smiling = core::smile_cue(face);
    if (face.eye_focus) dto.eye_focus = eye_focus_of(face.eye_focus->score);
    dto.crop = crop;
    dto.crop_path = crop;
    return dto;
}

std::vector<FaceDto> build_face_records(const std::vector<core::FaceInfo>& faces,
                                        const std::vector<std::optional<std::string>>& crops) {
    std::vector<FaceDto> records;
    records.reserve(faces.size());
    for (std::size_t index = 0; index < faces.size(); ++index) {
        // Crops belong to faces by position. The first test prevents a read past a shorter crop
        // list, the second caps a longer one: with 30 faces, those at 24 to 29 get none.
        const bool has_crop = index < crops.size() && index < max_face_crops;
        records.push_back(build_face_record(faces[index], has_crop ? crops[index] : std::nullopt));
    }
    return records;
}

FrameDto build_frame_record(const FrameRecordInputs& inputs) {
    const core::PhotoAnalysis& analysis = inputs.analysis;
    const core::FrameMeasures& measures = analysis.measures;
    FrameDto frame =
        new_frame_record(inputs.id, inputs.path, inputs.thumb, inputs.size_bytes, measures.width, measures.height);
    // new_frame_record sets this flag, so it must be cleared or the finished record would still
    // pass for a placeholder.
    frame.analyzing = false;

    const core::FinalScore own = core::final_score(analysis.signals);
    frame.score = own.score;
    frame.band = own.band;
    // The reasons always come from group fusion over this one frame.
    const std::vector<core::FusedFrame> fused = core::fuse_group({&analysis.signals, 1});
    // front() on an empty vector is undefined, so an empty fusion result leaves the reasons empty.
    if (!fused.empty()) frame.reasons = fused.front().reasons;

    frame.ai_verdict = automatic_verdict(own.band, measures.not_photograph);
    frame.verdict = frame.ai_verdict;
    if (inputs.decision) {
        frame.stars = inputs.decision->stars;
        frame.label = inputs.decision->label;
        // A decision can hold stars or a label without a verdict. The automatic verdict then
        // stands, and human stays false even if a person set the stars.
        if (inputs.decision->verdict) {
            frame.verdict = *inputs.decision->verdict;
            frame.human = inputs.decision->actor == core::Actor::human;
        }
    }

    frame.faces = build_face_records(analysis.faces.faces, inputs.crops);
    frame.has_people = has_people(analysis.faces);
    frame.smiling = core::any_smiling(analysis.faces);
    frame.aesthetic_nima = inputs.aesthetics.nima;
    frame.aesthetic_clip = inputs.aesthetics.clip;
    frame.subject_source = analysis.subject_source;
    frame.taken_ms = measures.taken_ms;
    frame.exposure_bias_ev = measures.exposure_bias_ev;
    frame.phash = core::phash_to_hex(analysis.phash);
    frame.exif = exif_of(measures.exif);
    frame.not_photograph = measures.not_photograph;
    return frame;
}

}  // namespace marlowen
