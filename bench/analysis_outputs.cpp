// Everything the per-photo path gives for each photo of the folders and files given, one line per
// photo in path order: the decoded image's size, layout and a hash of its samples, a hash of the
// 320-pixel thumbnail's bytes, every whole-frame and subject measure (doubles with 17 digits, so
// that two runs compare exactly), the score, band, reasons, verdict, flags and the perceptual
// hash. Two runs are compared with diff; a line differs only where an output differs.
//
//   build/release/bench/analysis_outputs FOLDER_OR_FILES... > before.txt
//   build/release/bench/analysis_outputs FOLDER_OR_FILES... | diff before.txt -
//
// Paths are printed relative to the folder given, so the same shoot written twice compares.
#include "vt_photo_core/analysis/analysis.hpp"
#include "vt_photo_core/analysis/folder_walk.hpp"
#include "vt_photo_core/base/siphash.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/scoring/fusion.hpp"

#include "frames/cache_names.hpp"
#include "frames/cache_writes.hpp"

#include "bench_args.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

using namespace vt_photo_core;
namespace fs = std::filesystem;

namespace {

// Seventeen significant digits are enough to tell any two different doubles apart, so a change in
// the last bit shows in the diff; 0.1 prints as 0.10000000000000001.
std::string number(double value) { return fmt::format("{:.17g}", value); }
// A missing value prints as a dash, which keeps it distinct from a measured 0.
std::string number(const std::optional<double>& value) { return value ? number(*value) : "-"; }

// The key is fixed, so equal bytes give equal hashes in separate runs.
std::uint64_t hash_bytes(const void* data, std::size_t size) {
    SipHash13 hasher(0, 0);
    hasher.write(std::string_view(static_cast<const char*>(data), size));
    return hasher.finish();
}

// Hashes the sample buffer as raw bytes, whichever element type the variant holds: 100 samples of
// 16 bits are 200 bytes. Width, height and layout do not enter the hash, which is why outputs_of
// prints them beside it.
std::uint64_t hash_samples(const Image& image) {
    return std::visit([](const auto& v) { return hash_bytes(v.data(), v.size() * sizeof(v[0])); }, image.samples);
}

// Serves both the whole frame and the subject, so the two parts of a line have the same fields in
// the same order.
std::string sharpness_text(const Sharpness& s) {
    return fmt::format("edge {} score {} peak {} noise {} coverage {}", number(s.edge_width), number(s.score),
                       number(s.peak), number(s.noise), number(s.coverage));
}

std::string luma_text(const LumaStats& l) {
    return fmt::format("high {} shadow {} mean {} entropy {} median {} bright {}", number(l.highlight_clip),
                       number(l.shadow_clip), number(l.mean), number(l.entropy), number(l.median),
                       number(l.bright_share));
}

// A photo without a subject exposure gives a single dash in place of the seven fields.
std::string subject_exposure_text(const std::optional<SubjectExposure>& e) {
    if (!e) return "-";
    return fmt::format("mean {} background {} gap {} dark {} clipped {} bright {} area {}", number(e->subject_mean),
                       number(e->background_mean), number(e->ev_gap), number(e->dark_share), number(e->clipped_share),
                       number(e->bright_share), number(e->area_share));
}

// The photo's line; `name` is its path relative to the folder given.
std::string outputs_of(const fs::path& path, const std::string& name, const fs::path& thumbnails) {
    // The photo is decoded once, and the thumbnail and the analysis both work from these pixels.
    Result<DecodedPhoto> decoded = decode_photo(path);
    // A failed decode still yields a line, so a photo that fails in only one of two runs shows up
    // in the diff.
    if (!decoded) return fmt::format("{}\terror {}", name, decoded.error().message());
    const Image& image = decoded->image;
    // The hash is taken before anything else touches the pixels. It is padded to 16 hex digits, so
    // its column has a constant width.
    std::string line = fmt::format("{}\timage {}x{} layout {} samples {:016x}", name, image.width, image.height,
                                   static_cast<int>(image.layout), hash_samples(image));

    // The scan's own thumbnail road.
    Result<marlowen::CachePicture> made =
        marlowen::cache_picture({thumbnails}, path, 0, marlowen::thumbnail_side, &image);
    // Keeps only the file path or the error, so that the code below handles one simple result.
    Result<fs::path> thumbnail = made ? Result<fs::path>(made->file) : Result<fs::path>(made.error());
    if (thumbnail) {
        std::ifstream file(*thumbnail, std::ios::binary);
        // Reads the encoded file whole. Its hash therefore reacts to a change in the encoder or
        // its settings, even where the decoded photo is the same.
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        line += fmt::format("\tthumbnail {} bytes {:016x}", bytes.size(), hash_bytes(bytes.data(), bytes.size()));
        std::error_code ec;
        // Each thumbnail is deleted once hashed, so a long run does not fill the temporary folder.
        // The error_code form keeps a failed removal from throwing and ending the run.
        fs::remove(*thumbnail, ec);
    } else {
        // A thumbnail error is recorded in the line, and the analysis still runs.
        line += fmt::format("\tthumbnail error {}", thumbnail.error().message());
    }

    // This moves the decoded photo away. The reference `image` points into it, so it must not be
    // used from here on; the thumbnail has to be made earlier, and the last hash reads a.image
    // instead.
    const PhotoAnalysis a = analyze_photo(path, std::move(*decoded), nullptr);
    const FrameMeasures& m = a.measures;
    line += fmt::format("\tsharpness {}", sharpness_text(m.sharpness));
    line += fmt::format("\tmotion {} {}", number(m.motion.direction_deg), number(m.motion.anisotropy));
    line += fmt::format("\tluma {}", luma_text(m.luma));
    line +=
        fmt::format("\tclipping {} {} {} {} {}", number(m.clipping.blown), number(m.clipping.clipped),
                    number(m.clipping.near_white), number(m.clipping.blown_area), number(m.clipping.largest_region));
    line +=
        fmt::format("\tmeta {}x{} orientation {} bpp {} resolution {} not_photograph {} sharpness_x10 {}", m.width,
                    m.height, m.orientation, m.bits_per_pixel, m.resolution, m.not_photograph, number(m.sharpness_x10));
    // The rectangle prints as x, y, width, height, or as a dash when the analysis gives none.
    line += fmt::format("\tsubject {} rect {}", subject_source_text(a.subject_source),
                        a.subject_rect ? fmt::format("{},{},{},{}", a.subject_rect->x, a.subject_rect->y,
                                                     a.subject_rect->width, a.subject_rect->height)
                                       : std::string("-"));
    line += fmt::format("\tsubject_sharpness {}",
                        a.signals.subject_sharpness ? sharpness_text(*a.signals.subject_sharpness) : std::string("-"));
    line += fmt::format("\tsubject_exposure {}", subject_exposure_text(a.signals.subject_exposure));

    // Score and band come from the photo's own signals alone.
    const FinalScore score = final_score(a.signals);
    // The reasons come from group fusion, which is given a group of one: the span covers just this
    // photo's signals, without copying them.
    const std::vector<FusedFrame> fused = fuse_group(std::span(&a.signals, 1));
    std::string reasons;
    // The check guards front(), which is undefined on an empty vector. Each reason is followed by
    // a space, so a list that is not empty ends with one before the bracket.
    if (!fused.empty())
        for (const Reason r : fused.front().reasons) reasons += fmt::format("{} ", reason_text(r));
    line += fmt::format("\tscore {} band {} reasons [{}]", number(score.score), band_text(score.band), reasons);
    line += fmt::format("\tphash {}", phash_to_hex(a.phash));
    // Hashes the image that the analysis hands back; set beside the first samples hash, it shows
    // whether the pixels changed on the way.
    line += fmt::format("\tsamples_after {:016x}", hash_samples(a.image));
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const testing::BenchArgs args = testing::parse_bench_args(
        argc, argv,
        "usage: analysis_outputs FOLDER_OR_FILES...\n"
        "  Prints every output of the per-photo path (pixels, thumbnail, measures, score, band,\n"
        "  reasons, hash), one line per photo in path order, for comparing two builds with diff.\n",
        100000);
    if (args.exit_code) return *args.exit_code;
    testing::TempDir thumbnails;
    std::vector<std::pair<fs::path, std::string>> photos;
    for (const std::string& input : args.positional) {
        std::error_code ec;
        // With an error_code the test does not throw. A path that does not exist counts as no
        // folder, goes to the else branch and ends up as an error line from outputs_of.
        if (fs::is_directory(input, ec)) {
            // The walk needs a cancel flag, but nothing here sets it.
            std::atomic<bool> cancel{false};
            folder_walk(input, cancel, [&](fs::path p) {
                // The name is relative to the folder given: day1/x.jpg under either of two copies
                // of a shoot prints the same, so the copies can be compared.
                photos.emplace_back(p, path_text(fs::relative(p, input, ec)));
                return true;
            });
        } else {
            // A file given directly is named by its last path component, without its folder.
            photos.emplace_back(input, path_text(fs::path(input).filename()));
        }
    }
    // Sorts the photos of all inputs together by printed name, so the order in which the walk
    // finds files does not matter. Names compare byte by byte: B.jpg comes before a.jpg.
    std::sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [path, name] : photos) fmt::print("{}\n", outputs_of(path, name, thumbnails.path()));
    // Photos that failed do not change the exit code; their errors stand in their lines.
    return 0;
}
