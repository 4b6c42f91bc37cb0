// The per-photo analysis: one decoded photo in, everything measured about it out.
//
//   Result<DecodedPhoto> photo = decode_photo(path);
//   PhotoAnalysis analysis = analyze_photo(path, std::move(*photo), engine);  // engine may be null
//   FinalScore score = final_score(analysis->signals);
//
// The decoded image is converted once to 8-bit luma, unless the decoder made the luma with the
// pixels (and once to 8-bit RGB, only when a face engine is given) and then moved, not copied, into the result. The whole-frame measures, the face
// analysis, the subject (the eye region of a face, else the camera's EXIF subject area, else the
// whole frame's tiles), the subject's exposure and the perceptual hash follow. No step fails: a
// face analysis that fails is logged (target "vt_photo_core") and the photo is analysed without
// faces. Touches no shared mutable state; the engine belongs to the calling thread.
#pragma once

#include "vt_photo_core/ai/faces.hpp"
#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/image/image.hpp"
#include "vt_photo_core/measures/exposure.hpp"
#include "vt_photo_core/measures/motion.hpp"
#include "vt_photo_core/measures/sharpness.hpp"
#include "vt_photo_core/scoring/phash.hpp"
#include "vt_photo_core/scoring/signals.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core {

inline constexpr std::string_view analysis_log_target = "vt_photo_core";

// At or above this flat fraction a picture without a camera make or model is not a photograph.
inline constexpr double NOT_PHOTOGRAPH_FLAT_MIN = 0.6;

// The whole-frame measures of one photo.
struct FrameMeasures {
    Sharpness sharpness;  // whole luma image
    MotionBlur motion;
    std::optional<std::int64_t> taken_ms;  // capture time, Unix milliseconds
    std::optional<double> exposure_bias_ev;
    std::optional<ExifSummary> exif;       // see `exif_presence`
    std::string orientation = "Top-left";  // the metadata's orientation name
    std::optional<std::uint32_t> iso;
    double sharpness_x10 = 0;  // 10 × sharpness.score
    LumaStats luma;
    ClippingShares clipping;  // of the decoded image; regions dropped
    std::uint32_t width = 0;  // of the decoded, oriented image
    std::uint32_t height = 0;
    std::uint32_t resolution = 72;     // horizontal dots per inch
    std::uint32_t bits_per_pixel = 0;  // by the decoded pixel layout
    bool not_photograph = false;
};

// Everything measured for one photo.
struct PhotoAnalysis {
    FrameMeasures measures;
    FrameSignals signals;
    Image image;                            // the decoded, oriented image, moved in
    FaceAnalysis faces;                     // empty without an engine or when it failed
    std::optional<PixelRect> subject_rect;  // eye region, or the EXIF subject crop
    SubjectSource subject_source = SubjectSource::tiles;
    Phash phash;  // of the luma image
};

// 8, 16, 24, 32 for the 8-bit grey, grey+alpha, RGB, RGBA layouts; twice that in 16 bits; 96 and
// 128 for float RGB and RGBA.
std::uint32_t bits_per_pixel(PixelLayout layout);

// The EXIF summary (the first nine metadata fields) when at least one of make, model, date taken
// and GPS latitude is present; none otherwise.
std::optional<ExifSummary> exif_presence(const PhotoMeta& meta);

// Flat (flat fraction ≥ 0.6) and neither make nor model in the metadata; a date or a GPS position
// does not make a picture a photograph.
bool is_not_photograph(double flat, const PhotoMeta& meta);

// The whole-frame measures. The metadata comes from the RAW block when the photo has one, else
// from the file's EXIF. `luma` is the decoded image as 8-bit luma; `decoded` is only read.
FrameMeasures measure_frame(const std::filesystem::path& path, const DecodedPhoto& decoded, const LumaImage& luma);

// The whole analysis of one decoded photo; `decoded` is taken over (its image moves into the
// result) and `engine`, when not null, is used for the call only. Never fails: a failed face
// analysis is logged and counts as no faces.
PhotoAnalysis analyze_photo(const std::filesystem::path& path, DecodedPhoto decoded, FaceAnalyzer* engine);

}  // namespace vt_photo_core
