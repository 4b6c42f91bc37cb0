/*
 * Turns one decoded photo into its frame measures, its subject, an image hash and the signals that
 * scoring works from. analyze_photo settles on one luma image, takes the whole-frame measures from
 * it and keeps the reduced exposure copy they leave behind for the subject's exposure. If a face
 * engine is given, it runs next, and the subject is then an eye region, else the EXIF area, else
 * tiles. The signals are filled from those results. The pixels move into the result last, because
 * the earlier steps still read them. measure_frame gives the same measures without looking for a
 * subject.
 */
#include "vt_photo_core/analysis/analysis.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/measures/content.hpp"

#include <algorithm>
#include <utility>

namespace vt_photo_core {
namespace {

// The whole-frame measures, with the exposure measures' reduced luma copy handed back so that the
// subject's exposure can use it again.
// The photo's metadata record: the one read with its pixels, else read from the file now.
PhotoMeta meta_of(const std::filesystem::path& path, const DecodedPhoto& decoded) {
    // Metadata that came with the pixels wins and the path is not used. A RAW block is the second
    // choice, and the file is read only when there is neither.
    if (decoded.metadata) return decoded.metadata->meta;
    return decoded.raw_meta ? meta_from_raw(*decoded.raw_meta) : read_exif_file(path);
}

std::optional<SubjectArea> subject_area_of(const std::filesystem::path& path, const DecodedPhoto& decoded) {
    // The RAW block plays no part here: without metadata read alongside the pixels, the area comes
    // from the path, even when meta_of would answer from raw_meta.
    if (decoded.metadata) return decoded.metadata->subject_area;
    return exif_subject_area(path);
}

FrameMeasures measure_frame_with(const std::filesystem::path& path, const DecodedPhoto& decoded, const LumaImage& luma,
                                 ExposureLuma& working) {
    FrameMeasures m;
    m.sharpness = measure_sharpness(luma, std::nullopt);
    // Filled here and read again by analyze_photo after the return, so the subject's exposure
    // rests on the same reduced copy as the frame's luma statistics.
    working = exposure_luma(luma);
    m.luma = luma_histogram_stats(working);
    m.clipping = clipping_shares(highlight_clipping(decoded.image));
    m.motion = detect_motion_blur(luma);
    const PhotoMeta meta = meta_of(path, decoded);
    const double flat = flat_fraction(luma);

    m.taken_ms = meta.taken_ms;
    m.exposure_bias_ev = meta.exposure_bias_ev;
    m.iso = meta.iso;
    m.exif = exif_presence(meta);
    // An absent orientation reads as "Top-left", just as an absent resolution below reads as 72,
    // so neither field shows whether the tag was there.
    m.orientation = meta.orientation.value_or("Top-left");
    m.sharpness_x10 = 10 * m.sharpness.score;
    m.width = decoded.image.width;
    m.height = decoded.image.height;
    m.resolution = meta.x_resolution.value_or(72);
    m.bits_per_pixel = bits_per_pixel(decoded.image.layout);
    m.not_photograph = is_not_photograph(flat, meta);
    return m;
}

// The largest face (box area, the later of equal areas) whose box has a longer side of at least
// t = 40 × max(1, M / 1600), M the longer side of the analysed image, all in 32-bit floats.
const FaceInfo* exposure_face(const FaceAnalysis& faces) {
    const float longer = static_cast<float>(std::max(faces.image_w, faces.image_h));
    // A 320-pixel frame gives max(1, 0.2) = 1 and so t = 40; a 4000-pixel one gives 2.5 and so t =
    // 100.
    const float t = 40.0f * std::max(1.0f, longer / 1600.0f);
    const FaceInfo* best = nullptr;
    std::uint64_t best_area = 0;
    for (const FaceInfo& face : faces.faces) {
        const float side = static_cast<float>(std::max(face.face_box.width, face.face_box.height));
        if (!(side >= t)) continue;
        // Widened to 64 bits before multiplying, so a large box cannot wrap the product in a
        // narrower type.
        const std::uint64_t area = std::uint64_t{face.face_box.width} * face.face_box.height;
        if (best == nullptr || area >= best_area) {
            best = &face;
            best_area = area;
        }
    }
    return best;
}

}  // namespace

std::uint32_t bits_per_pixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::luma8: return 8;
        case PixelLayout::luma_alpha8: return 16;
        case PixelLayout::rgb8: return 24;
        case PixelLayout::rgba8: return 32;
        case PixelLayout::luma16: return 16;
        case PixelLayout::luma_alpha16: return 32;
        case PixelLayout::rgb16: return 48;
        case PixelLayout::rgba16: return 64;
        case PixelLayout::rgb32f: return 96;
        case PixelLayout::rgba32f: return 128;
    }
    return 0;
}

std::optional<ExifSummary> exif_presence(const PhotoMeta& meta) {
    // One of these four must be present: a longitude, an exposure time or an ISO alone gives no
    // summary.
    if (!meta.make && !meta.model && !meta.date_taken && !meta.gps_lat) return std::nullopt;
    return exif_summary(meta);
}

bool is_not_photograph(double flat, const PhotoMeta& meta) {
    // Flatness alone does not decide it: either a make or a model keeps even a completely flat
    // frame a photograph.
    return flat >= NOT_PHOTOGRAPH_FLAT_MIN && !meta.make && !meta.model;
}

FrameMeasures measure_frame(const std::filesystem::path& path, const DecodedPhoto& decoded, const LumaImage& luma) {
    ExposureLuma working;
    return measure_frame_with(path, decoded, luma, working);
}

PhotoAnalysis analyze_photo(const std::filesystem::path& path, DecodedPhoto decoded, FaceAnalyzer* engine) {
    // The decoder's luma when it made one (the same image to_luma8 makes).
    const bool made =
        decoded.luma && decoded.luma->width == decoded.image.width && decoded.luma->height == decoded.image.height;
    // The decoder's luma is moved out rather than copied, and the reset below drops the emptied
    // optional before decoded is passed on.
    const LumaImage luma = made ? std::move(*decoded.luma) : to_luma8(decoded.image);
    decoded.luma.reset();

    PhotoAnalysis a;
    ExposureLuma working;
    a.measures = measure_frame_with(path, decoded, luma, working);

    if (engine != nullptr) {
        const RgbImage rgb = to_rgb8(decoded.image);
        Result<FaceAnalysis> faces = engine->analyze_faces(rgb, luma);
        if (faces) {
            a.faces = std::move(*faces);
        } else {
            log::warn(analysis_log_target, "детект лиц не отработал на {}: {}", path_text(path),
                      faces.error().message());
            // A failed engine costs only the faces: with none in the result, the steps below fall
            // back to the EXIF area or tiles.
            a.faces = FaceAnalysis::empty();
        }
    }

    const std::optional<EyeFocus> eye = eye_focus_subject(a.faces);
    const std::optional<SubjectArea> area = subject_area_of(path, decoded);
    std::optional<Sharpness> subject_sharpness;
    if (eye) {
        // The eye region brings the sharpness found during face analysis, whereas an EXIF crop has
        // to be measured on the luma here.
        a.subject_rect = eye->eye_region;
        subject_sharpness = eye->sharpness;
        a.subject_source = SubjectSource::faces;
    } else if (std::optional<PixelRect> crop =
                   area ? subject_area_to_crop(*area, decoded.image.width, decoded.image.height) : std::nullopt) {
        a.subject_rect = *crop;
        subject_sharpness = measure_sharpness(luma, *crop);
        a.subject_source = SubjectSource::exif_tag;
    } else {
        a.subject_source = SubjectSource::tiles;
    }

    // With faces, only a face big enough to matter gives the subject's exposure, whether or not it
    // had a usable eye region; without faces, the EXIF subject crop does.
    std::optional<SubjectExposure> exposure;
    if (!a.faces.faces.empty()) {
        if (const FaceInfo* face = exposure_face(a.faces)) exposure = subject_exposure(working, face->face_box);
    } else if (a.subject_source == SubjectSource::exif_tag) {
        exposure = subject_exposure(working, *a.subject_rect);
    }

    a.phash = phash_of(luma);

    FrameSignals& s = a.signals;
    s.sharpness = a.measures.sharpness;
    s.subject_exposure = exposure;
    s.motion = a.measures.motion;
    s.subject_sharpness = subject_sharpness;
    s.subject_source = a.subject_source;
    s.face = face_summary(a.faces);
    s.luma = a.measures.luma;
    s.clipping = a.measures.clipping;
    s.long_side = std::max(a.measures.width, a.measures.height);
    s.excluded = false;
    s.cropped_by_joint = a.faces.cropped_by_joint;

    a.image = std::move(decoded.image);
    return a;
}

}  // namespace vt_photo_core
