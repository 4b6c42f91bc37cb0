/*
 * Turns the measured signals of photo frames into fault terms, a score with a band, reason codes,
 * and a ranking with proposals inside a group. frame_terms reduces one frame to terms from 0 to 1,
 * base_quality multiplies them into a single penalty, and both quality functions build on that
 * product. final_score judges a frame alone, while fuse_group also weighs its sharpness against
 * the other frames. No state is kept between calls. Reasons are built in two passes, and the
 * second looks at what the first has already listed.
 */
#include "vt_photo_core/scoring/fusion.hpp"

#include "vt_photo_core/base/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

namespace vt_photo_core {
namespace {

// min(1, max(0, x)); NaN gives 0.
double clamp01(double x) { return nan_min(1.0, nan_max(0.0, x)); }

// Linear ramp from 0 at `zero` to 1 at `one` (either direction), clamped.
double ramp(double x, double zero, double one) { return clamp01((x - zero) / (one - zero)); }

// luma.median < 0.16 and luma.bright_share < 0.02.
bool dark_frame(const FrameSignals& s) { return s.luma.median < 0.16 && s.luma.bright_share < 0.02; }

// A face subject measured clearly softer than the whole frame.
bool soft_face_subject(const FrameSignals& s) {
    // The first test guards the dereferences after it. A subject at 9 in a frame at 12 is 3 lower
    // and counts as soft; at 10 it is only 2 lower and does not.
    return s.subject_sharpness && s.subject_source == SubjectSource::faces &&
           s.subject_sharpness->score - s.sharpness.score <= -2.4;
}

// soft_face_subject runs first because it establishes that subject_sharpness holds a value.
bool soft_face_subject_below(const FrameSignals& s, double score) {
    return soft_face_subject(s) && s.subject_sharpness->score < score;
}

// 1 ≤ long side ≤ 2399; a long side of 0 is not small.
bool small_image(const FrameSignals& s) { return s.long_side >= 1 && s.long_side <= 2399; }

// Both limits are strict, so a share of 0 is not tiny, and neither is a share of exactly 0.03.
bool tiny_face(const FrameSignals& s) {
    return s.face && small_image(s) && s.face->largest_area_share > 0 && s.face->largest_area_share < 0.03;
}

// The three blur components: whole-frame edge width g, low score h and subject edge width f.
struct Blur {
    double g = 0;
    double h = 0;
    double f = 0;

    double worst() const { return nan_max(g, nan_max(h, f)); }
};

Blur blur_of(const FrameSignals& s) {
    // The edge-width ramp runs from 26 to 50 pixels at a long side of 4032, in proportion.
    double lo = 26;
    double hi = 50;
    // A long side of 0 keeps the unscaled widths; scaling by 0 would make both ends of the ramp 0
    // and divide by zero.
    if (s.long_side != 0) {
        const double scale = s.long_side / 4032.0;
        lo = 26 * scale;
        hi = 50 * scale;
    }
    Blur blur;
    // A missing edge width leaves its component at 0, so it adds no blur.
    if (s.sharpness.edge_width) blur.g = ramp(*s.sharpness.edge_width, lo, hi);
    // A score of 7.5 or more gives 0 and 6 or less gives 1; 6.75 gives 0.5.
    blur.h = clamp01((7.5 - s.sharpness.score) / 1.5);
    if (s.subject_sharpness && s.subject_sharpness->edge_width) blur.f = ramp(*s.subject_sharpness->edge_width, lo, hi);
    return blur;
}

// Multiplies one factor per kind of fault, so faults compound. With terms from 0 to 1 no factor
// reaches 0: full motion alone leaves 0.25 and an unclear face alone leaves 0.1. The two exposure
// terms share a factor, and the larger one sets it.
double base_quality(const FrameTerms& t) {
    return nan_max(0.0, (1 - 0.75 * t.motion) * (1 - 0.75 * t.defocus) *
                            (1 - 0.85 * nan_max(t.overexposed, t.underexposed)) * (1 - 0.9 * t.empty) *
                            (1 - 0.9 * t.face_unclear));
}

// Blur acts twice here, through the motion and defocus terms in the base and again directly. A
// blur of 0.5 that is all defocus gives 0.625 × 0.5 = 0.3125. Taking the base as an argument lets
// fuse_group reuse the one it has already computed.
double sharpness_quality(const FrameSignals& s, double base) { return base * (1 - blur_of(s).worst()); }

bool holds(const std::vector<Reason>& reasons, Reason reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// The reasons every frame receives after those of its terms, excluded frames included.
void append_frame_reasons(const FrameSignals& s, std::vector<Reason>& reasons) {
    if (s.face && s.face->eyes_closed) reasons.push_back(Reason::eyes_look_closed);
    // The area share is required in either case; after that, a dark share or an exposure gap is
    // enough alone.
    if (s.subject_exposure && s.subject_exposure->area_share >= 0.03 &&
        (s.subject_exposure->dark_share >= 0.06 || s.subject_exposure->ev_gap >= 1.2))
        reasons.push_back(Reason::silhouette);
    if (s.cropped_by_joint) reasons.push_back(Reason::cropped_by_joint);
    // reason_codes may already have listed this reason for moderate blur, so the list is searched
    // before adding it. The same holds for underexposed below.
    if (soft_face_subject_below(s, 6.5) && !holds(reasons, Reason::subject_soft))
        reasons.push_back(Reason::subject_soft);
    if (dark_frame(s) && !holds(reasons, Reason::underexposed)) reasons.push_back(Reason::underexposed);
}

// Faults that make a frame a candidate for rejection on their own.
bool hard_frame(const FrameSignals& s, const FrameTerms& t) {
    // The exact comparison works because frame_terms assigns this term the value 1 or leaves it at
    // its default.
    return t.face_unclear == 1 || soft_face_subject_below(s, 6.5) || (dark_frame(s) && s.face) ||
           nan_max(t.overexposed, t.underexposed) >= 0.5;
}

// An empty, blurred frame with some term at its worst.
bool severe_frame(const FrameTerms& t) {
    // face_unclear is left out of the maximum; hard_frame handles it.
    const double worst =
        nan_max(nan_max(nan_max(t.motion, t.defocus), nan_max(t.overexposed, t.underexposed)), t.empty);
    return worst >= 0.95 && t.empty >= 0.5 && (t.motion >= 0.5 || t.defocus >= 0.5);
}

}  // namespace

std::string_view band_text(Band band) {
    switch (band) {
        case Band::green: return "green";
        case Band::amber: return "amber";
        case Band::red: return "red";
    }
    // Reached only by a value that none of the cases names.
    return "red";
}

std::string_view reason_text(Reason reason) {
    switch (reason) {
        case Reason::motion_blur: return "motionBlur";
        case Reason::defocus: return "defocus";
        case Reason::subject_soft: return "subjectSoft";
        case Reason::overexposed: return "overexposed";
        case Reason::underexposed: return "underexposed";
        case Reason::empty_frame: return "emptyFrame";
        case Reason::eyes_look_closed: return "eyesLookClosed";
        case Reason::cropped_by_joint: return "croppedByJoint";
        case Reason::face_unclear: return "faceUnclear";
        case Reason::silhouette: return "silhouette";
    }
    return "";
}

FrameTerms frame_terms(const FrameSignals& s) {
    FrameTerms t;
    // An excluded frame keeps the default terms, so its measurements produce no term-based
    // reasons.
    if (s.excluded) return t;

    // Blur, split by how much of it runs in one direction.
    const double blur = nan_min(1.0, blur_of(s).worst());
    // The two shares add up to the blur: 0.5 at anisotropy 0.25 becomes motion 0.125 and defocus
    // 0.375. Evenly split blur can therefore leave both terms below a threshold that the total
    // exceeds.
    const double direction = clamp01(s.motion.anisotropy);
    t.motion = clamp01(blur * direction);
    t.defocus = clamp01(blur * (1 - direction));

    // A frame with a face is judged on its subject first; the whole frame's blown area counts only
    // without a face or when the subject itself is clipped.
    double subject_clip = 0;
    // A clipped share of 0.07 gives 0, 0.095 gives 0.5 and 0.12 gives 1. A subject below the area
    // limit leaves the term at 0.
    if (s.subject_exposure && s.face && s.subject_exposure->area_share >= 0.006)
        subject_clip = ramp(s.subject_exposure->clipped_share, 0.07, 0.12);
    double frame_clip = 0;
    if (!s.face || subject_clip >= 0.5) frame_clip = clamp01((s.clipping.blown_area - 0.45) / 0.2);
    t.overexposed = nan_max(subject_clip, frame_clip);

    // The worse of two measures counts: a mean of 0.105 gives 0.5, and so does a shadow clip of
    // 0.775.
    t.underexposed = nan_max(clamp01((0.15 - s.luma.mean) / 0.09), clamp01((s.luma.shadow_clip - 0.55) / (1 - 0.55)));
    t.empty = clamp01((2.5 - s.luma.entropy) / 2.5);

    // A large face, fully in the frame, that the detector is unsure of.
    if (s.face && s.face->largest_area_share >= 0.15 && !s.face->touches_edge &&
        static_cast<double>(s.face->largest_score) <= 0.88)
        t.face_unclear = 1;
    return t;
}

double quality_score(const FrameSignals& s) {
    if (s.excluded) return 0;
    const double base = base_quality(frame_terms(s));
    // A soft face subject replaces the frame's score with its own lower one, so a sharp background
    // cannot hide it. The ramp below maps 6 to 0, 9 to 0.5 and 12 to 1.
    const double score = soft_face_subject(s) ? s.subject_sharpness->score : s.sharpness.score;
    const double dark = dark_frame(s) ? 0.5 : 1;
    return base * clamp01((score - 6) / 6) * dark;
}

double sharpness_quality(const FrameSignals& s) {
    if (s.excluded) return 0;
    return sharpness_quality(s, base_quality(frame_terms(s)));
}

FinalScore final_score(const FrameSignals& s) {
    const double q1 = quality_score(s);
    const double q2 = sharpness_quality(s);

    FinalScore result;
    // Red is tested first, so a small or dark frame that is also badly blurred stays red instead
    // of amber.
    if (q2 < 0.35)
        result.band = Band::red;
    else if (q1 < 0.35 || q2 < 0.95 || soft_face_subject(s) || dark_frame(s) || small_image(s))
        result.band = Band::amber;
    else
        result.band = Band::green;

    // These factors change the score but not the band, which is already set. They multiply: a
    // cropped, smiling face with closed eyes gets 0.85 × 1.05 × 0.95, about 0.848.
    double factor = s.cropped_by_joint ? 0.85 : 1;
    if (s.face) {
        if (s.face->smiling == true) factor *= 1.05;
        if (s.face->eyes_closed) factor *= 0.95;
    }
    // The factor nears 1 at the 2399 limit, so there is no jump there, and the floor of 0.3 takes
    // over below 720 pixels.
    const double size_factor = small_image(s) ? nan_max(0.3, s.long_side / 2400.0) : 1;
    // Clamping before the multiplication caps a smile bonus at 100. std::round moves halves away
    // from zero, so 12.5 becomes 13.
    result.score = saturate_u8(std::round(100 * clamp01(q1 * factor * size_factor)));
    return result;
}

std::vector<Reason> reason_codes(const FrameTerms& t) {
    std::vector<Reason> reasons;
    if (t.empty >= 0.5) reasons.push_back(Reason::empty_frame);
    // At most one exposure reason and one blur reason is given. Overexposed wins at 0.5 even
    // beside an underexposed term of 0.9, and motion wins over defocus in the same way.
    if (t.overexposed >= 0.5)
        reasons.push_back(Reason::overexposed);
    else if (t.underexposed >= 0.5)
        reasons.push_back(Reason::underexposed);
    if (t.motion >= 0.5)
        reasons.push_back(Reason::motion_blur);
    else if (t.defocus >= 0.5)
        reasons.push_back(Reason::defocus);
    else if (nan_max(t.motion, t.defocus) >= 0.3)
        reasons.push_back(Reason::subject_soft);
    if (t.face_unclear >= 0.5) reasons.push_back(Reason::face_unclear);
    return reasons;
}

double fusion_median(std::span<const double> values) {
    if (values.empty()) return 0;
    std::vector<double> sorted(values.begin(), values.end());
    // strong_order is a total order even with NaN, which plain < is not, and std::sort needs a
    // consistent order. A positive NaN sorts last, so -1, NaN, 2 has the median 2.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    const std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

// Works in passes over the same indices: terms and bases, relative sharpness, ranking, proposals,
// then the extra reasons. Excluded frames keep their slot in the result but stay out of the
// medians and the ranking.
std::vector<FusedFrame> fuse_group(std::span<const FrameSignals> frames, Proposals proposals) {
    std::vector<FusedFrame> fused(frames.size());
    if (frames.empty()) return fused;

    std::vector<FrameTerms> terms;
    std::vector<double> bases;
    std::vector<std::size_t> active;  // indices of the frames that take part
    terms.reserve(frames.size());
    bases.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        terms.push_back(frame_terms(frames[i]));
        bases.push_back(base_quality(terms.back()));
        if (!frames[i].excluded) active.push_back(i);
    }
    const std::size_t count = active.size();

    // A group is compared on its subjects only when all its frames measured their subject the
    // same way; otherwise on the whole frames.
    bool by_subject = true;
    for (const std::size_t i : active) {
        const FrameSignals& s = frames[i];
        // active.front() is valid here because the loop body runs only when active has an entry.
        if (!s.subject_sharpness || !s.subject_source || s.subject_source != frames[active.front()].subject_source)
            by_subject = false;
    }
    std::vector<double> values(frames.size(), 0);
    std::vector<double> active_values;
    active_values.reserve(count);
    for (const std::size_t i : active) {
        // by_subject stays true only if the active frames have a subject sharpness, which makes
        // this dereference valid.
        values[i] = by_subject ? frames[i].subject_sharpness->score : frames[i].sharpness.score;
        active_values.push_back(values[i]);
    }

    // Relative sharpness: a logistic of the robust z-score against the group's median.
    std::vector<double> rel(frames.size(), 0.5);
    // With two frames the median lies halfway and both deviations equal the MAD, so z would have
    // the same size for any gap. Smaller groups therefore stay at 0.5.
    if (count >= 3) {
        const double median = fusion_median(active_values);
        std::vector<double> deviations;
        deviations.reserve(count);
        for (const double v : active_values) deviations.push_back(std::fabs(v - median));
        const double mad = fusion_median(deviations);
        for (const std::size_t i : active) {
            double z = 0;
            // A MAD near 0 would blow up the division, so z stays 0 and the active frames get 0.5,
            // even an outlier. The limits of ±3 keep the result between about 0.008 and 0.992.
            if (!(mad < 0.000001)) z = nan_min(3.0, nan_max(-3.0, (values[i] - median) / (1.4826 * mad)));
            rel[i] = 1 / (1 + std::exp(-1.6 * z));
        }
    }

    for (std::size_t i = 0; i < frames.size(); ++i) {
        fused[i].reasons = reason_codes(terms[i]);
        fused[i].group_quality = frames[i].excluded ? 0 : rel[i] * bases[i];
    }

    // Ranking: sharpness value × base quality, highest first; equal scores keep input order.
    std::vector<double> ranking(frames.size(), 0);
    // Negative or NaN sharpness is ranked as 0.
    for (const std::size_t i : active) ranking[i] = nan_max(0.0, values[i]) * bases[i];
    std::vector<std::size_t> order = active;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return std::strong_order(ranking[a], ranking[b]) > 0; });
    for (std::size_t position = 0; position < order.size(); ++position) fused[order[position]].rank = position;
    if (!order.empty()) fused[order.front()].best = true;

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameSignals& s = frames[i];
        FusedFrame& frame = fused[i];
        if (proposals == Proposals::off || s.excluded) continue;
        const bool faulty = hard_frame(s, terms[i]) || severe_frame(terms[i]);
        const double q2 = sharpness_quality(s, bases[i]);
        if (count >= 2) {
            // The best frame is kept even when faulty, so a group with proposals on never loses
            // its top frame.
            if (frame.best)
                frame.proposal = Verdict::keep;
            else if (faulty)
                frame.proposal = Verdict::reject;
            else if ((frame.group_quality < 0.35 && q2 < 0.95) || tiny_face(s))
                frame.proposal = Verdict::maybe;
        } else {
            // A lone frame is also marked best, but that does not protect it: a fault still
            // rejects it.
            if (faulty)
                frame.proposal = Verdict::reject;
            else if (q2 < 0.35 || tiny_face(s))
                frame.proposal = Verdict::maybe;
        }
    }

    // Kept apart from the proposal loop, whose continue would skip these reasons for excluded
    // frames and for groups with proposals off.
    for (std::size_t i = 0; i < frames.size(); ++i) append_frame_reasons(frames[i], fused[i].reasons);
    return fused;
}

}  // namespace vt_photo_core
