// The frame record: the one description of a photograph that the back end sends to the page, as
// the payload of "scan-frame" (written by scan_commands.cpp). Each photo is sent twice: a placeholder as soon as its thumbnail
// exists (`analyzing` true, nothing measured yet), then the complete record after the analysis.
// The page keys its list by `id` and replaces the placeholder.
//
//   FrameDto shown = new_frame_record(key.id(), path, thumb_text, size, width, height);
//   events.frame(shown);
//   FrameDto done = build_frame_record({key.id(), path, thumb_text, size, analysis, scores, crops, decision});

#pragma once

#include "vt_photo_core/ai/aesthetics.hpp"
#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/scoring/fusion.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marlowen {

// The camera summary of a frame.
struct ExifDto {
    std::optional<std::string> camera;  // make and model joined by a space, or the one present
    std::optional<std::string> lens;    // the metadata's focal-length text
    std::optional<std::string> date_taken;
    std::optional<std::uint32_t> iso;
    std::optional<double> f_number;
    std::optional<std::string> exposure_time;
};

// One detected face of a frame.
struct FaceDto {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<float> eyes_closed;       // the closed-eye probability when the eyes were evaluated
    bool eyes_look_closed = false;          // evaluated and at least 0.9
    std::optional<bool> smiling;            // the face's smile cue
    std::optional<std::uint8_t> eye_focus;  // 0..10 from the eye region's sharpness
    std::optional<std::string> crop;        // the crop file's path
    std::optional<std::string> crop_path;   // the same text
};

struct FrameDto {
    std::string id;
    std::string path;
    std::string name;
    std::string thumb;
    std::string thumb_path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t size_bytes = 0;
    std::uint8_t score = 0;
    vt_photo_core::Band band = vt_photo_core::Band::amber;
    vt_photo_core::Verdict verdict = vt_photo_core::Verdict::maybe;
    bool human = false;
    vt_photo_core::Verdict ai_verdict = vt_photo_core::Verdict::maybe;
    std::uint8_t stars = 0;
    std::optional<std::uint8_t> label;  // the colour label's number as stored
    std::vector<vt_photo_core::Reason> reasons;
    std::vector<FaceDto> faces;
    bool has_people = false;
    bool smiling = false;
    std::optional<float> aesthetic_nima;
    std::optional<float> aesthetic_clip;
    vt_photo_core::SubjectSource subject_source = vt_photo_core::SubjectSource::tiles;
    std::optional<std::int64_t> taken_ms;
    std::optional<double> exposure_bias_ev;
    std::string phash;  // 64 hexadecimal digits; empty in the placeholder
    std::optional<ExifDto> exif;
    bool not_photograph = false;
    bool analyzing = false;
};

// The placeholder: nothing measured yet, `analyzing` true, "maybe" in the amber band whatever the
// journal holds.
FrameDto new_frame_record(std::string id, const std::filesystem::path& path, std::string thumb,
                          std::uint64_t size_bytes, std::uint32_t width, std::uint32_t height);

// What the complete record is made of.
struct FrameRecordInputs {
    std::string id;
    std::filesystem::path path;
    std::string thumb;
    std::uint64_t size_bytes = 0;
    const vt_photo_core::PhotoAnalysis& analysis;
    vt_photo_core::ai::AestheticScores aesthetics;
    std::vector<std::optional<std::string>> crops;    // one per face, for at most the first 24
    std::optional<vt_photo_core::Decision> decision;  // the stored decision, only when it applies
};

// The complete record: score and band of the frame's own signals, the reasons of a group of this
// one frame, the automatic verdict (maybe for what is not a photograph, else by band), the stored
// decision over it, and every face with the crop of its position.
FrameDto build_frame_record(const FrameRecordInputs& inputs);

std::vector<FaceDto> build_face_records(const std::vector<vt_photo_core::FaceInfo>& faces,
                                        const std::vector<std::optional<std::string>>& crops);
FaceDto build_face_record(const vt_photo_core::FaceInfo& face, const std::optional<std::string>& crop);

// The eye region's sharpness score s on a scale of 0 to 10: round(min(10, max(0, 10·s))), halves
// away from zero; a score that is not a number gives 0.
std::uint8_t eye_focus_of(double score);

// The automatic verdict: maybe for a frame that is not a photograph, else keep, maybe or reject
// for the green, amber or red band.
vt_photo_core::Verdict automatic_verdict(vt_photo_core::Band band, bool not_photograph);

}  // namespace marlowen
