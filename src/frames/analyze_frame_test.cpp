/*
 * Runs analyze_frame on real JPEG files in a temporary folder and checks what it leaves behind:
 * record, placeholders, cached pictures, series signals, journal and refusals. The fixture builds
 * a new worker for every call but keeps the session, the series cache and the cache folder for the
 * whole test, so a second call meets what the first one stored. The sums `decoded` and `recalled`
 * tell the two paths apart: a fresh analysis raises the first, an answer from the kept analysis
 * the second. Tests steer the path by changing `setup`, `engine` or the files between calls.
 */
#include "frames/analyze_frame.hpp"

#include "command_handlers.hpp"
#include "frames/analysis_cache.hpp"
#include "frames/cache_names.hpp"
#include "frames/images.hpp"

#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace marlowen {
namespace {

namespace core = vt_photo_core;
using ::testing::HasSubstr;
using core::testing::TempDir;

// Finds two faces in every photo.
class TwoFaces final : public core::FaceAnalyzer {
public:
    Result<core::FaceAnalysis> analyze_faces(const core::RgbImage& rgb, const core::LumaImage&) override {
        core::FaceAnalysis analysis;
        analysis.image_w = rgb.width;
        analysis.image_h = rgb.height;
        // Both boxes lie inside the fixture's 600 by 400 photo (the second ends at 380 by 290), so
        // each can give a crop. They do not depend on the pixels, so repeated analyses find the
        // same faces.
        for (const core::PixelRect box : {core::PixelRect{40, 40, 60, 60}, core::PixelRect{300, 200, 80, 90}}) {
            core::FaceInfo face;
            face.face_box = box;
            analysis.faces.push_back(face);
        }
        return analysis;
    }
};

// Fails on every photo, as a detector that breaks would.
class BrokenFaces final : public core::FaceAnalyzer {
public:
    Result<core::FaceAnalysis> analyze_faces(const core::RgbImage&, const core::LumaImage&) override {
        // An error, not an analysis with an empty face list: a failed engine must be told apart
        // from a photo with nobody in it.
        return core::make_error("detector failed");
    }
};

class AnalyzeFrame : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(temp / "shoot");
        // The folder is created first because `canonical` throws on a path that does not exist;
        // the worker's root has to be the canonical form.
        root = std::filesystem::canonical(temp / "shoot");
        auto opened = core::Session::open_in(root, temp / "sessions");
        // A fatal failure here returns before `opened` is dereferenced, and the test body is then
        // not run.
        ASSERT_TRUE(opened) << opened.error().message();
        session = std::make_shared<SharedSession>(std::move(*opened));
    }

    // Writes a `width` by 400 JPEG under the root and answers its path. A second call with the
    // same name overwrites the photo, and another width gives it other contents.
    std::filesystem::path photo(const std::string& name, std::uint32_t width = 600) {
        const auto path = root / name;
        core::testing::write_file(
            path, core::testing::jpeg_bytes(core::testing::quadrant_image(width, 400, core::PixelLayout::rgb8)));
        return path;
    }

    // Analyses with a worker made from the fixture's state of the moment, so a change to `engine`
    // or `setup` takes effect at the next call.
    Result<FrameDto> analyze(const std::filesystem::path& path) {
        FrameWorker worker{root,
                           thumbnails,
                           engine,
                           nullptr,
                           session,
                           series,
                           [&](const FrameDto& shown) {
                               // The thumbnail is on disk before the placeholder is shown (unless the
                               // cache refused it).
                               EXPECT_TRUE(shown.thumb.empty() || std::filesystem::exists(shown.thumb)) << shown.thumb;
                               // Stored as a copy, so a test can compare the placeholder with the
                               // finished record after the call.
                               placeholders.push_back(shown);
                           },
                           setup};
        // Set after the braces because `decoded` and `recalled` stand before this field in
        // FrameWorker, and an aggregate is filled in order.
        worker.cache_refused = [&](const std::string& error) { refusals.push_back(error); };
        Result<FrameDto> frame = analyze_frame(worker, path);
        // Each worker starts counting at 0, so its counts are added up here to span all calls of
        // the test.
        decoded += worker.decoded;
        recalled += worker.recalled;
        return frame;
    }

    // The record as the page receives it.
    std::string record(const std::filesystem::path& path) {
        const Result<FrameDto> frame = analyze(path);
        // The streamed message is evaluated only when the check fails, so `error()` is not asked
        // of a good result. A failed analysis gives an empty text after the failure is recorded.
        EXPECT_TRUE(frame) << frame.error().message();
        return frame ? json_text(frame_json(*frame)) : std::string();
    }

    std::filesystem::path kept_entry(const std::filesystem::path& path) {
        // The file key and the setup are both dereferenced unchecked: the photo must exist under
        // the root and `setup` must hold a value.
        return analysis_cache_path(thumbnails, {path, *core::FileKey::of(root, path), *setup});
    }

    // Declared first because the initializer of `thumbnails` uses it; members are destroyed in
    // reverse order, so the session goes before the folder it works in.
    TempDir temp;
    std::filesystem::path root;
    // SetUp does not create this folder: the first write to the cache has to, and one test puts a
    // plain file in its way.
    std::filesystem::path thumbnails = temp / "cache" / "thumbnails";
    std::shared_ptr<SharedSession> session;
    SeriesCache series;
    TwoFaces faces;
    // A pointer, so that a test can put another analyzer in place of `faces`.
    core::FaceAnalyzer* engine = &faces;
    std::vector<FrameDto> placeholders;
    // The value 7 has no meaning of its own: another number stands for another set of models, and
    // no value turns the keeping of analyses off.
    std::optional<std::uint64_t> setup = 7;
    std::uint64_t decoded = 0;
    std::uint64_t recalled = 0;
    std::vector<std::string> refusals;
};

// The longest side of a JPEG in the cache.
std::pair<std::uint32_t, std::uint32_t> picture_size(const std::filesystem::path& file) {
    const Result<core::DecodedPhoto> picture = core::decode_photo(file);
    EXPECT_TRUE(picture) << file;
    // Width first, then height, read by decoding the file. One that cannot be decoded fails the
    // test and gives 0 by 0, a size no test expects.
    return picture ? std::pair(picture->image.width, picture->image.height) : std::pair(0u, 0u);
}

// Sets a file's modification time back to what it was, as `cp -p` or `touch -r` do.
void keep_time(const std::filesystem::path& file, std::filesystem::file_time_type time) {
    std::filesystem::last_write_time(file, time);
}

// The first analysis of a photo, in a subfolder, with no journal entry and no aesthetics engine:
// the placeholder comes once and agrees with the final record where both are filled.
TEST_F(AnalyzeFrame, PlaceholderThenCompleteRecord) {
    const auto path = photo("Sub/IMG_1.jpg");
    const auto frame = analyze(path);
    ASSERT_TRUE(frame) << frame.error().message();

    ASSERT_EQ(placeholders.size(), 1u);
    const FrameDto& shown = placeholders.front();
    EXPECT_TRUE(shown.analyzing);
    EXPECT_EQ(shown.id, frame->id);
    EXPECT_EQ(shown.width, 600u);
    EXPECT_EQ(shown.size_bytes, std::filesystem::file_size(path));

    const auto key = core::FileKey::of(root, path);
    // The id is the path relative to the root, here `Sub/IMG_1.jpg`; the series cache holds the
    // photo's signals under the same text.
    EXPECT_EQ(frame->id, key->id());
    EXPECT_FALSE(frame->analyzing);
    EXPECT_EQ(frame->path, path.string());
    EXPECT_EQ(frame->name, "IMG_1.jpg");
    EXPECT_EQ(frame->thumb, thumbnail_cache_path(thumbnails, path, cache_mtime_ms(path), 320).string());
    EXPECT_EQ(frame->thumb, frame->thumb_path);
    EXPECT_EQ(frame->width, 600u);
    EXPECT_EQ(frame->height, 400u);
    EXPECT_EQ(frame->phash.size(), 64u);
    // Empty because the fixture hands the worker no aesthetics engine; `human` is false because
    // the journal holds no decision for the photo.
    EXPECT_FALSE(frame->aesthetic_nima);
    EXPECT_FALSE(frame->human);

    // Both faces carry a crop written under the photo's crop names.
    ASSERT_EQ(frame->faces.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The number in a crop's name is the face's position in the list, so the order of the
        // faces has to agree with the files.
        EXPECT_EQ(frame->faces[i].crop, face_crop_cache_path(thumbnails, path, cache_mtime_ms(path), i).string());
        EXPECT_TRUE(std::filesystem::exists(*frame->faces[i].crop));
    }
    EXPECT_TRUE(frame->has_people);

    std::lock_guard lock(series.mutex);
    ASSERT_EQ(series.signals.count(frame->id), 1u);
    // The signals carry the size of the decoded photo, 600, not the 320 of its thumbnail.
    EXPECT_EQ(series.signals.at(frame->id).long_side, 600u);
}

// One photo for each step that can fail: the decode, the reading of the metadata and the file key.
// None of them may leave a placeholder, series signals or a cache file.
TEST_F(AnalyzeFrame, FailuresBeforeThePlaceholder) {
    const auto corrupt = root / "corrupt.jpg";
    // Opens with the bytes of a JPEG header but holds no picture, so the file exists, gets its key
    // and fails in the decode.
    core::testing::write_file(corrupt, "\xff\xd8\xff\xe0 not really a jpeg");
    const auto gone = root / "gone.jpg";
    const auto outside = temp / "elsewhere.jpg";
    // A sound JPEG, so that only its place outside the root can be the reason for the refusal.
    core::testing::write_file(
        outside, core::testing::jpeg_bytes(core::testing::quadrant_image(64, 64, core::PixelLayout::rgb8)));

    const auto broken = analyze(corrupt);
    ASSERT_FALSE(broken);
    // The decoder's message has to arrive unchanged.
    EXPECT_EQ(broken.error().message(), core::decode_photo(corrupt).error().message());
    const auto vanished = analyze(gone);
    ASSERT_FALSE(vanished);
    EXPECT_THAT(vanished.error().message(), HasSubstr("No such file"));
    const auto foreign = analyze(outside);
    ASSERT_FALSE(foreign);
    EXPECT_THAT(foreign.error().message(), HasSubstr("лежит вне съёмки"));

    EXPECT_TRUE(placeholders.empty());
    EXPECT_TRUE(series.signals.empty());
    // Holds both when the folder was never made and when it was made but stayed empty.
    EXPECT_FALSE(std::filesystem::exists(thumbnails) && !std::filesystem::is_empty(thumbnails));
}

TEST_F(AnalyzeFrame, ExistingThumbnailIsReusedOnlyWhereNothingIsKept) {
    const auto path = photo("a.jpg");
    const auto thumb = thumbnail_cache_path(thumbnails, path, cache_mtime_ms(path), 320);
    // Text instead of a JPEG: if the thumbnail were written again, the comparison below would
    // notice at once.
    core::testing::write_file(thumb, "kept");
    // With no setup a file under the right name is enough, and its contents are not looked at.
    setup.reset();
    const auto frame = analyze(path);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->thumb, thumb.string());
    EXPECT_EQ(core::testing::read_file(thumb), "kept");
    EXPECT_EQ(placeholders.size(), 1u);

    // Kept analyses on: a photo analysed afresh gets its pictures made again.
    setup = 7;
    ASSERT_TRUE(analyze(path));
    // 600 by 400 scaled to a longest side of 320 gives 400 * 320 / 600 = 213.3, cut to 213.
    EXPECT_EQ(picture_size(thumb), std::pair(320u, 213u));
}

// A photo replaced under its name with its time kept (`cp -p`, `rsync -t`, `touch -r`) is a new
// photo: new analysis, new thumbnail and crops, and its old loupe preview goes.
TEST_F(AnalyzeFrame, APhotoReplacedWithItsTimeKeptShowsTheNewPicture) {
    const auto path = photo("a.jpg", 600);
    const auto time = std::filesystem::last_write_time(path);
    const auto first = analyze(path);
    ASSERT_TRUE(first);
    const auto preview = build_preview(CacheFolder{thumbnails}, path);
    ASSERT_TRUE(preview) << preview.error().message();
    // The photo's longest side of 600 is below the preview's 1600, and a preview is not enlarged.
    EXPECT_EQ(picture_size(*preview), std::pair(600u, 400u));

    // Another photo written beside it and renamed over it, its time set back.
    const auto other = root / ".a.jpg.part";
    core::testing::write_file(
        other, core::testing::jpeg_bytes(core::testing::quadrant_image(640, 400, core::PixelLayout::rgb8)));
    // The time is set before the rename, so the photo's name at once leads to a file with the old
    // time.
    keep_time(other, time);
    std::filesystem::rename(other, path);
    // The names are made from path, time and size of the variant, not from the contents, so the
    // new photo meets the old one's files under its own names.
    ASSERT_EQ(thumbnail_cache_path(thumbnails, path, cache_mtime_ms(path), 320), first->thumb) << "the same names";

    const auto frame = analyze(path);
    ASSERT_TRUE(frame);
    EXPECT_EQ(decoded, 2u);
    EXPECT_EQ(frame->width, 640u);
    // 640 by 400 halves to 320 by 200, while the old photo's thumbnail was 213 high; the height
    // shows which photo was drawn.
    EXPECT_EQ(picture_size(frame->thumb), std::pair(320u, 200u));
    EXPECT_FALSE(std::filesystem::exists(*preview)) << "the old preview would show the old photo";
    const auto remade = build_preview(CacheFolder{thumbnails}, path);
    ASSERT_TRUE(remade);
    EXPECT_EQ(*remade, *preview);
    EXPECT_EQ(picture_size(*remade), std::pair(640u, 400u));
}

TEST_F(AnalyzeFrame, APictureTheCacheCannotHoldLeavesTheFrameWithoutIt) {
    const auto path = photo("a.jpg");
    // A plain file named `cache` makes it impossible to create `cache/thumbnails`, so every write
    // to the cache fails.
    core::testing::write_file(temp / "cache", "a file where the cache folder should be");
    const auto frame = analyze(path);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->thumb, "");
    ASSERT_EQ(placeholders.size(), 1u);
    EXPECT_EQ(placeholders[0].thumb, "");
    // The faces come from the analysis, not from the cache, so they stay in the record and lack
    // only their crops.
    EXPECT_EQ(frame->faces.size(), 2u);
    EXPECT_FALSE(frame->faces[0].crop);
    // The thumbnail, both crops and the kept analysis refused, each naming its folder.
    ASSERT_EQ(refusals.size(), 4u);
    for (const std::string& refusal : refusals) EXPECT_THAT(refusal, HasSubstr((temp / "cache").string()));

    // Room again: the next analysis makes the picture.
    std::filesystem::remove(temp / "cache");
    const auto again = analyze(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::filesystem::is_regular_file(again->thumb));
    // Nothing could be kept the first time, so the second call decodes again; the refusals stay at
    // 4 because its writes succeed.
    EXPECT_EQ(decoded, 2u);
    EXPECT_EQ(refusals.size(), 4u);
}

// The cache took the thumbnail but not the face crops (it filled up in between): the crops are
// missing, and the refusal is told as a thumbnail's would be.
TEST_F(AnalyzeFrame, AFaceCropTheCacheRefusesIsTold) {
    const auto path = photo("a.jpg");
    for (std::size_t face = 0; face < 2; ++face) {
        // A name nothing can be renamed over.
        const auto blocked = face_crop_cache_path(thumbnails, path, cache_mtime_ms(path), face);
        // Writing a file below the crop's name turns that name into a folder, and a regular file
        // cannot be renamed over a folder.
        core::testing::write_file(blocked / "taken", "");
    }
    const auto frame = analyze(path);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_TRUE(std::filesystem::is_regular_file(frame->thumb));
    ASSERT_EQ(frame->faces.size(), 2u);
    EXPECT_FALSE(frame->faces[0].crop);
    EXPECT_FALSE(frame->faces[1].crop);
    // One for each crop; the thumbnail and the kept analysis add none. They come in the order of
    // the faces, so the first names the crop of face 0.
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_THAT(refusals[0],
                HasSubstr(face_crop_cache_path(thumbnails, path, cache_mtime_ms(path), 0).filename().string()));
}

TEST_F(AnalyzeFrame, DecisionAppliesOnlyToTheSameFile) {
    const auto path = photo("a.jpg");
    const auto key = core::FileKey::of(root, path);
    ASSERT_TRUE(key);
    // The decision is written under the photo's key before any analysis, as if made in an earlier
    // session.
    ASSERT_TRUE(session->session.set_stars_label(*key, 4, 3));
    ASSERT_TRUE(session->session.set_verdict(*key, core::Verdict::reject));

    const auto same = analyze(path);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->verdict, core::Verdict::reject);
    EXPECT_TRUE(same->human);
    EXPECT_EQ(same->stars, 4);
    EXPECT_EQ(same->label, std::optional<std::uint8_t>(3));

    // The file is replaced by one of another size: its old decision no longer applies, and the
    // journal is left as it was.
    const auto history = session->session.history().size();
    // A width of 800 instead of 600 changes the file's size, and with it the key the decision was
    // stored under.
    photo("a.jpg", 800);
    const auto replaced = analyze(path);
    ASSERT_TRUE(replaced);
    // Without a decision that applies, the verdict shown is the analysis's own.
    EXPECT_EQ(replaced->verdict, replaced->ai_verdict);
    EXPECT_FALSE(replaced->human);
    EXPECT_EQ(replaced->stars, 0);
    EXPECT_FALSE(replaced->label);
    EXPECT_EQ(replaced->width, 800u);
    // Reading a decision adds nothing to the journal, even when the stored one no longer fits the
    // file.
    EXPECT_EQ(session->session.history().size(), history);
}

TEST_F(AnalyzeFrame, AnUnchangedPhotoIsAnsweredFromItsKeptAnalysis) {
    const auto path = photo("Sub/IMG_1.jpg");
    const std::string cold = record(path);
    ASSERT_EQ(decoded, 1u);
    // A copy, since the entry it comes from is destroyed by the `clear` on the next line.
    const core::FrameSignals signals = series.signals.at("Sub/IMG_1.jpg");
    // Emptied so that the signals checked below can only have come from the kept analysis.
    series.signals.clear();

    // The same record, byte for byte, without a decode or a placeholder; the series cache is
    // filled all the same.
    EXPECT_EQ(record(path), cold);
    EXPECT_EQ(decoded, 1u);
    EXPECT_EQ(recalled, 1u);
    EXPECT_EQ(placeholders.size(), 1u);
    ASSERT_EQ(series.signals.count("Sub/IMG_1.jpg"), 1u);
    EXPECT_EQ(series.signals.at("Sub/IMG_1.jpg").sharpness, signals.sharpness);
    EXPECT_EQ(series.signals.at("Sub/IMG_1.jpg").luma, signals.luma);

    // The decision is the journal's of the moment, not the one of the first analysis.
    ASSERT_TRUE(session->session.set_verdict(*core::FileKey::of(root, path), core::Verdict::keep));
    const auto decided = analyze(path);
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->verdict, core::Verdict::keep);
    EXPECT_TRUE(decided->human);
    EXPECT_EQ(decoded, 1u);

    // Without a setup nothing is kept or recalled.
    setup.reset();
    // The verdict set above still shows: decisions come from the journal, whether or not analyses
    // are kept.
    EXPECT_NE(record(path).find("\"human\":true"), std::string::npos);
    EXPECT_EQ(decoded, 2u);
}

// Each case starts from a warm cache, makes one change and expects exactly one decode, then a warm
// cache again. The cases build on each other: the one that flips the last byte needs the padded
// tail, so it stands before the one that writes the photo anew without it.
TEST_F(AnalyzeFrame, AnythingChangedOrMissingMeansAFreshAnalysis) {
    const auto path = photo("a.jpg");
    // Longer than the head the file key checks, so a change at the end escapes it.
    core::testing::write_file(path, core::testing::read_file(path) + std::string(96 * 1024, '\0'));
    // Each change is a function so that it runs in its turn; the cache names it computes then
    // follow the photo's time and the setup as earlier cases left them.
    const struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the file copied over with its size and time kept",
         [&] {
             const auto time = std::filesystem::last_write_time(path);
             const std::string bytes = core::testing::read_file(path);
             const auto copy = root / "copy.tmp";
             core::testing::write_file(copy, bytes);
             keep_time(copy, time);
             // Bytes, size and time are equal, but another file now lies under the name; that
             // alone has to bring a fresh analysis.
             std::filesystem::rename(copy, path);
         }},
        {"the file changed past its head in place with its size and time kept",
         [&] {
             const auto time = std::filesystem::last_write_time(path);
             std::string bytes = core::testing::read_file(path);
             // Flips the lowest bit of the last padding byte: the length stays, and so does the
             // picture.
             bytes.back() ^= 0x01;
             core::testing::write_file(path, bytes);
             keep_time(path, time);
         }},
        {"the file rewritten with another size", [&] { photo("a.jpg", 640); }},
        {"the file touched",
         [&] {
             // Five seconds more also give the photo new cache names, so its thumbnail and crops
             // are made under those.
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
         }},
        {"another model set", [&] { setup = *setup + 1; }},
        {"the entry cut short",
         [&] { std::filesystem::resize_file(kept_entry(path), std::filesystem::file_size(kept_entry(path)) / 2); }},
        {"the entry damaged",
         [&] {
             std::string bytes = core::testing::read_file(kept_entry(path));
             // Flips one bit a third of the way in; the entry keeps its length, so only its
             // contents can give the damage away.
             bytes[bytes.size() / 3] ^= 0x40;
             core::testing::write_file(kept_entry(path), bytes);
         }},
        {"the entry emptied", [&] { core::testing::write_file(kept_entry(path), ""); }},
        {"the thumbnail gone",
         [&] { std::filesystem::remove(thumbnail_cache_path(thumbnails, path, cache_mtime_ms(path), 320)); }},
        {"a face crop gone",
         [&] { std::filesystem::remove(face_crop_cache_path(thumbnails, path, cache_mtime_ms(path), 1)); }},
    };
    (void)record(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first call may still decode, the second must not change the answer; the count is
        // taken only after both.
        ASSERT_EQ(record(path), record(path)) << "warm before the change";
        c.change();
        const std::uint64_t before = decoded;
        // Not compared with the record from before the change, because some changes, such as
        // another width, rightly alter it.
        const std::string fresh = record(path);
        EXPECT_EQ(decoded, before + 1);
        // The fresh analysis keeps its result and rewrites what was missing: the next one is warm
        // and answers the same record.
        EXPECT_EQ(record(path), fresh);
        EXPECT_EQ(decoded, before + 1);
        EXPECT_TRUE(std::filesystem::exists(thumbnail_cache_path(thumbnails, path, cache_mtime_ms(path), 320)));
        EXPECT_TRUE(std::filesystem::exists(face_crop_cache_path(thumbnails, path, cache_mtime_ms(path), 1)));
    }
}

TEST_F(AnalyzeFrame, AnAnalysisWithAFailedEngineIsNotKept) {
    BrokenFaces broken;
    // `broken` lives until the end of the test body, which covers both analyses.
    engine = &broken;
    const auto path = photo("a.jpg");
    const std::string first = record(path);
    // The same record comes from a second full analysis, not from a kept one, as the count of 2
    // shows.
    EXPECT_EQ(record(path), first);
    EXPECT_EQ(decoded, 2u) << "the failed face analysis is tried again";
    EXPECT_FALSE(std::filesystem::exists(kept_entry(path)));
}

}  // namespace
}  // namespace marlowen
