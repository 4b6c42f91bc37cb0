// The fixed record of one frame's fusion inputs: everything score fusion reads about a frame, and
// nothing else. The per-photo analysis fills it once per photo; the back end keeps a copy per frame
// so that a series can be scored again as a group. A plain value: copied, never shared.
//
//   FrameSignals s;
//   s.sharpness = measure_sharpness(luma, std::nullopt);
//   s.luma = luma_histogram_stats(luma);
//   s.long_side = std::max(luma.width, luma.height);
//   FinalScore own = final_score(s);
#pragma once

#include "vt_photo_core/measures/exposure.hpp"
#include "vt_photo_core/measures/motion.hpp"
#include "vt_photo_core/measures/sharpness.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vt_photo_core {

// Where the subject's sharpness was measured.
enum class SubjectSource : std::uint8_t {
    faces,     // the eye region of a face, measured by the face analysis
    exif_tag,  // the crop of the EXIF subject area
    saliency,  // reserved: no analysis produces it
    tiles,     // no subject: only the whole frame was measured
};

// "faces", "exifTag", "saliency", "tiles".
constexpr std::string_view subject_source_text(SubjectSource source) {
    switch (source) {
        case SubjectSource::faces: return "faces";
        case SubjectSource::exif_tag: return "exifTag";
        case SubjectSource::saliency: return "saliency";
        case SubjectSource::tiles: return "tiles";
    }
    return "tiles";
}

// The per-photo face summary; a photo without faces has none.
struct FaceSummary {
    double largest_area_share = 0;  // box area of the largest face / image area (0 for an empty image)
    float largest_score = 0;        // detection score of the largest face
    std::optional<bool> smiling;    // undecided when no face gives a smile cue
    bool eyes_closed = false;       // some face's eyes were evaluated and judged closed
    bool touches_edge = false;      // the largest face's box touches an edge of the frame
};

// The five shares of the whole-frame highlight clipping; the list of blown regions is not kept.
struct ClippingShares {
    double blown = 0;
    double clipped = 0;
    double near_white = 0;
    double blown_area = 0;
    double largest_region = 0;
};

// The five shares of a highlight-clipping measurement, without its regions.
inline ClippingShares clipping_shares(const ClippingStats& stats) {
    return {stats.blown, stats.clipped, stats.near_white, stats.blown_area, stats.largest_region};
}

struct FrameSignals {
    Sharpness sharpness;                              // whole frame
    std::optional<SubjectExposure> subject_exposure;  // none when no subject rectangle was measured
    MotionBlur motion;                                // whole frame
    std::optional<Sharpness> subject_sharpness;       // none when only the whole frame was measured
    std::optional<SubjectSource> subject_source;      // none counts as a missing subject for groups
    std::optional<FaceSummary> face;
    LumaStats luma;  // whole frame
    ClippingShares clipping;
    std::uint32_t long_side = 0;    // larger side of the decoded, oriented image
    bool excluded = false;          // takes no part in group fusion
    bool cropped_by_joint = false;  // a person cut by the frame edge at a joint
};

}  // namespace vt_photo_core
