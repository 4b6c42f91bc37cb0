// Score fusion: from one frame's signals to what the user sees. Six penalty terms, two quality
// numbers, a technical score from 0 to 100 with its band, the ordered reasons, and for a series
// a ranking with one best frame and a proposed verdict per frame.
//
//   FinalScore own = final_score(signals);                    // score 0..100 and band
//   std::vector<FusedFrame> one = fuse_group({&signals, 1});  // the frame's reasons
//   std::vector<FusedFrame> series = fuse_group(cached, Proposals::off);  // a protected bracket
//
// Every function is pure: no state, no logging, no failure. Terms are linear ramps clamped to 0..1;
// pixel thresholds scale with the frame's long side / 4032 (fixed 26 and 50 at a long side of 0).
#pragma once

#include "vt_photo_core/scoring/signals.hpp"
#include "vt_photo_core/scoring/verdict.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vt_photo_core {

// The band of a frame's score; the automatic verdict follows it (green keep, amber maybe, red reject).
enum class Band : std::uint8_t { green, amber, red };

// "green", "amber", "red".
std::string_view band_text(Band band);

// Why a frame lost quality.
enum class Reason : std::uint8_t {
    motion_blur,
    defocus,
    subject_soft,
    overexposed,
    underexposed,
    empty_frame,
    eyes_look_closed,
    cropped_by_joint,
    face_unclear,
    silhouette,
};

// "motionBlur", "defocus", "subjectSoft", "overexposed", "underexposed", "emptyFrame",
// "eyesLookClosed", "croppedByJoint", "faceUnclear", "silhouette".
std::string_view reason_text(Reason reason);

// The penalty terms of one frame, each 0..1 (face_unclear 0 or 1); all 0 for an excluded frame.
struct FrameTerms {
    double motion = 0;
    double defocus = 0;
    double overexposed = 0;
    double underexposed = 0;
    double empty = 0;
    double face_unclear = 0;
};

struct FinalScore {
    std::uint8_t score = 0;  // 0..100
    Band band = Band::red;
};

// Group fusion's result for one frame.
struct FusedFrame {
    std::optional<std::uint64_t> rank;  // 0 for the best frame; none for an excluded frame
    std::vector<Reason> reasons;
    double group_quality = 0;          // relative sharpness in the group × base quality
    bool best = false;                 // true for the frame at rank 0 only
    Verdict proposal = Verdict::keep;  // keep for all when proposals are off, and for excluded frames
};

// Whether group fusion proposes verdicts; a protected group (an exposure bracket) keeps every frame.
enum class Proposals : std::uint8_t { on, off };

FrameTerms frame_terms(const FrameSignals& signals);
// The technical quality q1, 0..1.
double quality_score(const FrameSignals& signals);
// The sharpness quality q2, 0..1.
double sharpness_quality(const FrameSignals& signals);
FinalScore final_score(const FrameSignals& signals);
// The reasons the terms give, in their fixed order.
std::vector<Reason> reason_codes(const FrameTerms& terms);
// The middle value of a sorted copy, the mean of the two middle values for an even count, 0 for none.
double fusion_median(std::span<const double> values);
// One result per input frame, in input order; an empty input gives an empty list.
std::vector<FusedFrame> fuse_group(std::span<const FrameSignals> frames, Proposals proposals = Proposals::on);

}  // namespace vt_photo_core
