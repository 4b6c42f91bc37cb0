/*
 * Checks that a kept analysis comes back unchanged under its own key and is a miss in every other
 * case tried here. One builder supplies a densely filled analysis and another a fixed key, so an
 * entry encoded in one step can be decoded in a later one by an equal key. The first tests stay in
 * memory, passing bytes from the encoder to the decoder with the key or the bytes altered in
 * between. The later ones work in a temporary folder of their own, where the setup fingerprint,
 * loading and storing meet real files.
 */
#include "frames/analysis_cache.hpp"

#include "command_handlers.hpp"
#include "frames/frame_record.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
using core::testing::TempDir;

// NaN compares unequal even to itself, so a field holding it is checked through the encoded bytes
// and `std::isnan`, not with an equality.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Spreads one base over the fields so that blocks built from different bases can be told apart:
// base 1 gives 1.5, 1.25, 101, 4 and base 2 gives 2.5, 2.25, 102, 5. The last field is 0.125 for
// every base.
core::Sharpness sharpness(double base) { return {base + 0.5, base + 0.25, base + 100, base + 3, 0.125}; }

// An analysis with every optional present and every number distinct, NaN and a face with all its
// parts among them.
core::PhotoAnalysis full_analysis() {
    core::PhotoAnalysis analysis;
    core::FrameMeasures& m = analysis.measures;
    m.sharpness = sharpness(1);
    m.motion = {47.5, 0.375};
    // Negative, and too large for 32 bits, so a lost sign or a narrowed integer would show.
    m.taken_ms = -1'700'000'000'123;
    // Has no short decimal form: text with fewer digits would read back as another double.
    m.exposure_bias_ev = -0.6666666666666666;
    m.exif = core::ExifSummary{2.8, 55.75, -3.125, "Maker", "Model", "2024:05:01 12:34:56", "1/250", "35 mm", 400};
    m.orientation = "Right-top";
    m.iso = 400;
    m.sharpness_x10 = 12.5;
    m.luma = {0.01, 0.02, 0.4, 7.25, 0.5, 0.99, 0.3};
    m.clipping = {0.001, 0.002, 0.003, nan, 0.005};
    m.width = 6000;
    m.height = 4000;
    m.resolution = 300;
    m.bits_per_pixel = 24;
    m.not_photograph = true;

    core::FrameSignals& s = analysis.signals;
    s.sharpness = sharpness(2);
    s.subject_exposure = core::SubjectExposure{0.1, 0.2, -1.5, 0.01, 0.02, 0.03, 0.25};
    // One absent and one present value side by side, where the measures above have both, so
    // presence has to be kept for each value separately.
    s.motion = {std::nullopt, 0.1};
    s.subject_sharpness = sharpness(3);
    s.subject_source = core::SubjectSource::faces;
    s.face = core::FaceSummary{0.05, 0.875f, false, true, true};
    s.luma = {0.03, 0.04, 0.5, 6.5, 0.45, 0.97, 0.2};
    s.clipping = {0.006, 0.007, 0.008, 0.009, 0.01};
    s.long_side = 6000;
    s.excluded = true;
    s.cropped_by_joint = true;

    core::FaceInfo face;
    // A float NaN, beside the double one in the clipping measures.
    face.fer = core::ai::FerResult{1, 0.75f, std::numeric_limits<float>::quiet_NaN()};
    face.eye_focus = sharpness(4);
    face.eyes_evaluated = true;
    face.closed_score = 0.95f;
    face.face_box = {100, 200, 300, 400};
    face.eyes = {core::FacePoint{150.5f, 250.25f}, core::FacePoint{250.5f, 251.25f}};
    face.nose = {200, 300};
    face.mouth = {core::FacePoint{160, 350}, core::FacePoint{240, 352}};
    face.eye_region = core::PixelRect{120, 220, 160, 60};
    face.score = 0.9375f;
    face.geometric_smile = true;
    // The second face is left at its defaults, so the list holds a full face followed by an empty
    // one, and a reader that lost its place after the first would be noticed.
    analysis.faces.faces = {face, core::FaceInfo{}};
    analysis.faces.image_w = 6000;
    analysis.faces.image_h = 4000;
    analysis.faces.heads_without_face = 2;
    analysis.faces.small_heads = 3;
    analysis.faces.implausible_faces = 4;
    analysis.faces.cropped_by_joint = true;
    analysis.subject_rect = core::PixelRect{1, 2, 3, 4};
    analysis.subject_source = core::SubjectSource::faces;
    // The factor 7 is odd, so the low eight bits differ between any two of the first 256
    // positions: 0, 7, 14 and so on, with 37 * 7 = 259 kept as 3. Swapped or shifted bytes
    // therefore change the hash.
    for (std::size_t i = 0; i < analysis.phash.bytes.size(); ++i) {
        analysis.phash.bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    return analysis;
}

// Each call with the same `rel` builds an equal key, and `rel` goes into both the photo's path and
// the file key.
AnalysisKey key_of(std::string rel = "Sub/IMG_1.jpg") {
    return {"/shoot/" + rel, core::FileKey{rel, 123456, 1'700'000'000'000, 0xdeadbeef}, 42,
            FileIdentity{987654, 1'700'000'000'123'456'789}};
}

TEST(AnalysisCache, KeepsEveryFieldBitForBit) {
    const core::PhotoAnalysis analysis = full_analysis();
    const core::ai::AestheticScores scores{5.25f, std::nullopt};
    const std::string bytes = encode_analysis(key_of(), analysis, scores);

    const std::optional<CachedAnalysis> back = decode_analysis(bytes, key_of());
    ASSERT_TRUE(back);
    // Written again, the decoded analysis gives the same bytes: nothing was lost or rounded.
    EXPECT_EQ(encode_analysis(key_of(), back->analysis, back->aesthetics), bytes);
    EXPECT_EQ(back->analysis.measures.exif->make, "Maker");
    EXPECT_TRUE(std::isnan(back->analysis.measures.clipping.blown_area));
    EXPECT_EQ(back->analysis.faces.faces.size(), 2u);
    EXPECT_EQ(back->analysis.phash, analysis.phash);
    EXPECT_EQ(back->aesthetics.nima, 5.25f);
    EXPECT_FALSE(back->aesthetics.clip);
    // And the record made of it is the record made of the original.
    const FrameRecordInputs original{"Sub/IMG_1.jpg",
                                     "/shoot/Sub/IMG_1.jpg",
                                     "thumb",
                                     123456,
                                     analysis,
                                     scores,
                                     {std::string("crop0"), std::nullopt},
                                     std::nullopt};
    // Only the analysis and the scores come from the decoded entry; the rest is copied from
    // `original`, so any difference in the JSON below must come from the cache.
    const FrameRecordInputs from_cache{original.id,    original.path,    original.thumb, original.size_bytes,
                                       back->analysis, back->aesthetics, original.crops, std::nullopt};
    EXPECT_EQ(json_text(frame_json(build_frame_record(from_cache))),
              json_text(frame_json(build_frame_record(original))));
}

TEST(AnalysisCache, AnEntryForAnythingElseIsNotFound) {
    const std::string bytes = encode_analysis(key_of(), full_analysis(), {});
    // Starts from a fresh key each time, so every case differs from the encoded one in exactly the
    // part its lambda changes.
    const auto with = [](auto change) {
        AnalysisKey key = key_of();
        change(key);
        return key;
    };
    for (const AnalysisKey& other : {
             with([](AnalysisKey& k) { k.photo = "/other/Sub/IMG_1.jpg"; }),
             with([](AnalysisKey& k) { k.file.rel = "Sub/img_1.jpg"; }),
             with([](AnalysisKey& k) { k.file.size += 1; }),
             with([](AnalysisKey& k) { k.file.mtime_ms += 1; }),
             with([](AnalysisKey& k) { k.file.tag ^= 1; }),
             with([](AnalysisKey& k) { k.setup += 1; }),
             with([](AnalysisKey& k) { k.identity.inode += 1; }),
             with([](AnalysisKey& k) { k.identity.ctime_ns += 1; }),
         }) {
        // The decoder has to refuse by the key held in the bytes, because all but the first case
        // share the entry's file name.
        EXPECT_FALSE(decode_analysis(bytes, other)) << other.photo << " " << other.file.rel;
        // The name follows the photo's path alone: a newer entry of the same photo replaces this
        // one, and another path is another entry.
        EXPECT_EQ(analysis_cache_path("/cache", other) == analysis_cache_path("/cache", key_of()),
                  other.photo == key_of().photo)
            << other.photo;
    }
}

TEST(AnalysisCache, DamagedEntriesAreNotFound) {
    const std::string bytes = encode_analysis(key_of(), full_analysis(), {5.0f, 0.5f});
    std::string flipped = bytes;
    // One bit changes and the length stays the same, so a length check alone could not catch it.
    flipped[bytes.size() / 2] ^= 0x10;
    std::string flipped_sum = bytes;
    flipped_sum.back() ^= 0x01;
    // The lengths run from empty to one byte too long. The all-zero string has the right length
    // but no valid content, and the final one is a 24-byte stump.
    for (const std::string& damaged :
         {std::string(), bytes.substr(0, 3), bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 1),
          bytes + "x", flipped, flipped_sum, std::string(bytes.size(), '\0'), "MLWA" + bytes.substr(4, 20)}) {
        EXPECT_FALSE(decode_analysis(damaged, key_of())) << damaged.size() << " bytes";
    }
}

TEST(AnalysisCache, SetupFollowsTheRuntimeAndItsModelFiles) {
    TempDir temp;
    // An error in place of a runtime stands for a machine without AI.
    const core::Result<core::ai::Runtime> none = core::make_error("no runtime");
    const core::Result<core::ai::Runtime> runtime = core::ai::Runtime{"1.21.0", core::ai::ModelPaths::in(temp.path())};
    const std::uint64_t without_ai = analysis_setup(none, nullptr, nullptr);
    EXPECT_EQ(analysis_setup(none, nullptr, nullptr), without_ai);

    // The runtime is present, but its model paths lead into a still empty folder. The engines are
    // null throughout, so the later differences come from the model file alone.
    const std::uint64_t no_models = analysis_setup(runtime, nullptr, nullptr);
    EXPECT_NE(no_models, without_ai);
    core::testing::write_file(runtime->models.nima, "model");
    const std::uint64_t with_nima = analysis_setup(runtime, nullptr, nullptr);
    EXPECT_NE(with_nima, no_models);
    // The text grows from 5 to 13 bytes, so the fingerprint changes by size even if both writes
    // fall within one tick of the file clock.
    core::testing::write_file(runtime->models.nima, "another model");
    EXPECT_NE(analysis_setup(runtime, nullptr, nullptr), with_nima);
}

// What lies under an entry's name is read only when it is a regular file no larger than an entry
// can be: anything else is a miss at once, and the next store puts a real entry in its place.
TEST(AnalysisCache, AnEntryThatIsNoSmallRegularFileIsAMiss) {
    TempDir temp;
    const core::PhotoAnalysis analysis = full_analysis();
    const std::filesystem::path entry = analysis_cache_path(temp.path(), key_of());
    const std::filesystem::path elsewhere = temp / "elsewhere.analysis";
    // A valid entry for the same key, so a load that followed the link would succeed and fail the
    // test.
    core::testing::write_file(elsewhere, encode_analysis(key_of(), analysis, {}));
    const struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0); }},
        {"a link to a good entry", [&] { std::filesystem::create_symlink(elsewhere, entry); }},
        {"a huge sparse file",
         [&] {
             core::testing::write_file(entry, encode_analysis(key_of(), analysis, {}));
             // Extends the file to 3 GiB of zeros, which a file system with sparse files need not
             // store.
             std::filesystem::resize_file(entry, std::uint64_t{3} << 30);
         }},
        {"a good entry padded past the largest size",
         [&] {
             std::string bytes = encode_analysis(key_of(), analysis, {});
             // The padding alone equals the limit, so the file exceeds it by the length of the
             // good entry.
             core::testing::write_file(entry, bytes + std::string(analysis_entry_largest, '\0'));
         }},
        {"a folder", [&] { std::filesystem::create_directory(entry); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, be it a file, a link or a folder; a link is removed
        // without touching its target, and a missing path is no error.
        std::filesystem::remove_all(entry);
        c.plant();
        // Nothing ever writes to the FIFO, so a load that waited for a writer would hang here.
        EXPECT_FALSE(load_analysis(temp.path(), key_of()));
        if (std::filesystem::is_directory(entry)) continue;  // the one thing a rename cannot replace
        ASSERT_TRUE(store_analysis(CacheFolder{temp.path()}, key_of(), analysis, {}));
        // `symlink_status` looks at the name itself, so a link still in place would not pass as a
        // regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry)));
        EXPECT_TRUE(load_analysis(temp.path(), key_of()));
    }
    EXPECT_EQ(decode_analysis(core::testing::read_file(elsewhere), key_of()).has_value(), true)
        << "the link's target was left alone";
}

TEST(AnalysisCache, StoredAndLoadedThroughTheFolder) {
    TempDir temp;
    const core::PhotoAnalysis analysis = full_analysis();
    EXPECT_FALSE(load_analysis(temp.path(), key_of()));
    ASSERT_TRUE(store_analysis(CacheFolder{temp.path()}, key_of(), analysis, {}));
    const std::optional<CachedAnalysis> back = load_analysis(temp.path(), key_of());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->analysis.signals.long_side, 6000u);
    // Only the entry itself is left in the folder: no temporary file.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path(), analysis_cache_path(temp.path(), key_of()));
        ++files;
    }
    // The loop would also pass over an empty folder; the count shows that the entry is there.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace marlowen
