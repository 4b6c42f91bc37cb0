// The decoder helper: files that crash LibRaw or overwhelm libheif are errors of their own among
// good files, which decode exactly as the roads do in process; a helper killed or hung is replaced
// and the file reported; no file's result depends on the files before it.
#include "vt_photo_core/decode/decoder_helper.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"
#include "vt_photo_core/platform/memory.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "child_process.hpp"
#include "photo_fixtures.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt_photo_core {
namespace {

using namespace vt_photo_core::testing;
using namespace std::chrono_literals;
using vt_photo_core::testing::ScopedEnvironment;

const std::filesystem::path kept_raw = std::filesystem::path(VT_SOURCE_DIR) / "fuzz" / "regressions" / "decode_raw";
const std::filesystem::path kept_heif = std::filesystem::path(VT_SOURCE_DIR) / "fuzz" / "regressions" / "decode_heif";

// A bad input, written under a name of its road, and the start of the error it must give ("{}"
// standing for the file's path).
struct BadFile {
    const char* name;
    std::filesystem::path input;
    const char* message_start;
};

const std::vector<BadFile>& bad_files() {
    static const std::vector<BadFile> files = {
        {"cfa-pattern.dng", kept_raw / "libraw-parse-tiff-ifd-cfa-pattern", "{}: raw: декодер упал (сигнал "},
        {"hassy-model.3fr", kept_raw / "libraw-parse-hassy-model-strcat", "{}: raw: декодер упал (сигнал "},
        {"claims.dng", kept_raw / "claims-32803x20481-in-336-bytes", "raw: no preview and develop failed for "},
        {"grid.heic", kept_heif / "grid-decoded-far-beyond-its-declared-size", "heif: convert to RGBA: "},
    };
    return files;
}

// Good files of both helper roads and one codec file.
void write_good_files(const TempDir& dir) {
    const std::string exif =
        write_tiff(TiffIfd().shorts(0x0112, {6}).child(tag_exif_ifd, TiffIfd().text(0x9003, "2024:05:01 12:34:56")));
    write_file(dir / "preview.dng", dng_bytes({}));
    write_file(dir / "develop.dng", dng_bytes({.raw_width = 96, .raw_height = 64, .preview_width = 0}));
    write_file(dir / "photo.heic", heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8), exif));
    write_file(dir / "photo.jpg", jpeg_bytes(quadrant_image(64, 48, PixelLayout::rgb8)));
}

Result<DecodedPhoto> decode_in_process(const std::filesystem::path& path) {
    switch (raw_or_heif(path)) {
        case PhotoClass::Raw: return or_as_jpeg(path, decode_raw_in_process(path));
        case PhotoClass::Heif: return decode_heif_in_process(path);
        case PhotoClass::Other: break;
    }
    return decode_codec(path);
}

// How the helper's result differs from the in-process one; empty when they are the same.
std::string difference(const Result<DecodedPhoto>& helper, const Result<DecodedPhoto>& local) {
    if (!helper || !local) {
        const std::string a = helper ? "a photo" : helper.error().message();
        const std::string b = local ? "a photo" : local.error().message();
        return a == b ? "" : fmt::format("helper: {}; in process: {}", a, b);
    }
    std::string found;
    if (helper->image.width != local->image.width || helper->image.height != local->image.height)
        found += fmt::format(" size {}x{} against {}x{};", helper->image.width, helper->image.height,
                             local->image.width, local->image.height);
    if (helper->image.layout != local->image.layout) found += " layout;";
    if (!(helper->image.samples == local->image.samples)) found += " pixels;";
    if (helper->raw_meta != local->raw_meta) found += " RAW metadata block;";
    if (helper->metadata != local->metadata) found += " metadata;";
    return found;
}

void expect_same_as_in_process(const std::filesystem::path& path) {
    EXPECT_EQ(difference(decode_photo(path), decode_in_process(path)), "") << path;
}

// The same, with the in-process road run in a child forked for the file alone: LibRaw 0.20 keeps
// state from file to file in one process (a Panasonic RW2 fails after some other makes), which the
// helper's fresh child for each file never sees.
void expect_same_as_in_process_alone(const std::filesystem::path& path) {
    const Result<DecodedPhoto> helper = decode_photo(path);
    const platform::ProcessEnd end = platform::run_forked([&] {
        const std::string found = difference(helper, decode_in_process(path));
        if (found.empty()) return;
        std::fprintf(stderr, "%s: %s\n", path_text(path).c_str(), found.c_str());
        std::_Exit(1);
    });
    EXPECT_EQ(end.exit_code, 0) << path;
}

// The real camera files of one kind (raw, heif) in ../shared/fixtures/real beside the repository
// (one level further up from a helper's worktree); none when absent.
std::vector<std::filesystem::path> real_fixtures(const char* kind) {
    const std::filesystem::path root(VT_SOURCE_DIR);
    std::vector<std::filesystem::path> files;
    for (const auto& shared : {root / ".." / "shared", root / ".." / ".." / "shared"}) {
        const std::filesystem::path folder = shared / "fixtures" / "real" / kind;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        break;
    }
    return files;
}

// The DNG with its (last) JPEG preview damaged so that its header still reads but its pixels do
// not: the scan asks for a Huffman table that no JPEG can define.
std::string with_undecodable_preview(std::string dng) {
    const std::size_t start = dng.rfind("\xFF\xD8\xFF");
    const std::size_t scan = dng.find("\xFF\xDA", start);
    if (start == std::string::npos || scan == std::string::npos) return dng;
    const auto components = static_cast<unsigned char>(dng[scan + 4]);
    for (unsigned i = 0; i < components; ++i) dng[scan + 6 + 2 * i] = '\x0F';
    return dng;
}

TEST(DecoderHelper, CrashingFilesAreErrorsAndGoodFilesAroundThemDecodeAsInProcess) {
    TempDir dir;
    write_good_files(dir);
    for (const BadFile& bad : bad_files()) write_file(dir / bad.name, read_file(bad.input));
    for (int round = 0; round < 2; ++round) {
        for (const BadFile& bad : bad_files()) {
            expect_same_as_in_process(dir / "preview.dng");
            const Result<DecodedPhoto> photo = decode_photo(dir / bad.name);
            ASSERT_FALSE(photo) << bad.name;
            const std::string start = fmt::format(fmt::runtime(bad.message_start), path_text(dir / bad.name));
            EXPECT_EQ(photo.error().message().rfind(start, 0), 0u) << photo.error().message();
            if (raw_or_heif(dir / bad.name) == PhotoClass::Raw) {
                EXPECT_NE(photo.error().message().find(path_text(dir / bad.name)), std::string::npos)
                    << photo.error().message();
            }
            expect_same_as_in_process(dir / "develop.dng");
            expect_same_as_in_process(dir / "photo.heic");
            expect_same_as_in_process(dir / "photo.jpg");
        }
    }
    // The two LibRaw faults: a write past a buffer and a fortified strcat.
    EXPECT_NE(decode_photo(dir / "cfa-pattern.dng").error().message().find("(сигнал 11)"), std::string::npos);
    EXPECT_NE(decode_photo(dir / "hassy-model.3fr").error().message().find("(сигнал 6)"), std::string::npos);
    // The HEIF Exif item comes through the helper too.
    EXPECT_EQ(read_exif_file(dir / "photo.heic").date_taken, "2024-05-01 12:34:56");
}

// The helper answers a RAW file's JPEG preview still compressed and the photo is decoded here: the
// result is the in-process road's, whichever way the road goes, and a preview that does not decode
// here leads where the road leads in process.
TEST(DecoderHelper, RawPreviewsDecodedHereAreTheRoadsResult) {
    // Real camera files first, while this process has run no RAW road itself.
    for (const std::filesystem::path& real : real_fixtures("raw")) expect_same_as_in_process_alone(real);
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* outcome;  // "1067x1600" for the turned preview, "1200x800" for a develop, or an error
    };
    const std::string turned = dng_bytes({});
    const std::string upright = dng_bytes({.orientation = 1});
    // JPEG XL raw data: the road falls back on the largest embedded preview.
    const std::string unreadable = dng_bytes({.raw_compression = dng_jpeg_xl});
    const std::vector<Case> cases = {
        {"turned.dng", turned, "1067x1600"},
        {"upright.dng", upright, "1600x1067"},
        {"small-preview.dng", dng_bytes({.preview_width = 1599, .preview_height = 1066}), "800x1200"},
        {"bitmap-preview.dng", dng_bytes({.orientation = 3, .bitmap_preview = true}), "1600x1067"},
        {"undecodable-preview.dng", with_undecodable_preview(turned), "800x1200"},
        {"unreadable-raw.dng", unreadable, "1067x1600"},
        {"unreadable-raw-undecodable-preview.dng", with_undecodable_preview(unreadable), "raw: no decoder for "},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.bytes);
        expect_same_as_in_process(dir / c.name);
        const Result<DecodedPhoto> photo = decode_photo(dir / c.name);
        const std::string outcome =
            photo ? fmt::format("{}x{}", photo->image.width, photo->image.height) : photo.error().message();
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << c.name << ": " << outcome;
    }
}

// Each file is decoded in a child forked for it alone: a result is the same whether the file comes
// first in a fresh helper or after every other file, including ones that crashed LibRaw.
TEST(DecoderHelper, AFilesResultDoesNotDependOnTheFilesBeforeIt) {
    TempDir dir;
    write_good_files(dir);
    std::vector<std::filesystem::path> files = {dir / "preview.dng", dir / "develop.dng", dir / "photo.heic"};
    for (const BadFile& bad : bad_files()) {
        write_file(dir / bad.name, read_file(bad.input));
        files.push_back(dir / bad.name);
    }
    for (const char* kind : {"raw", "heif"})
        for (const std::filesystem::path& real : real_fixtures(kind)) files.push_back(real);
    const auto outcome = [](const Result<DecodedPhoto>& photo) {
        if (!photo) return photo.error().message();
        return fmt::format("{}x{} {} {}", photo->image.width, photo->image.height,
                           std::visit([](const auto& v) { return v.size(); }, photo->image.samples),
                           photo->raw_meta ? photo->raw_meta->model : "-");
    };
    std::vector<std::string> alone;
    for (const auto& file : files) {
        decoder_helper::stop_for_this_thread();
        alone.push_back(outcome(decode_photo(file)));
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::size_t at = pass == 0 ? i : files.size() - 1 - i;
            EXPECT_EQ(outcome(decode_photo(files[at])), alone[at]) << files[at];
        }
    }
}

TEST(DecoderHelper, AHelperKilledMidFileIsReportedAndReplaced) {
    TempDir dir;
    write_good_files(dir);
    ASSERT_TRUE(decoder_helper::start_for_this_thread());
    const std::optional<int> first = decoder_helper::pid_for_this_thread();
    ASSERT_TRUE(first);
    decoder_helper::set_delay_for_tests(20s);
    std::thread killer([pid = *first] {
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGKILL);
    });
    const Result<DecodedPhoto> killed = decode_photo(dir / "preview.dng");
    killer.join();
    decoder_helper::set_delay_for_tests(0ms);
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().message(), path_text(dir / "preview.dng") + ": raw: декодер упал (сигнал 9)");
    EXPECT_FALSE(decoder_helper::pid_for_this_thread());
    expect_same_as_in_process(dir / "preview.dng");
    EXPECT_NE(decoder_helper::pid_for_this_thread(), first);
}

// The child the helper forked ahead for the next file, once it is there (none after 5 s).
std::optional<int> waiting_child_of(pid_t helper) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
            // pid (comm) state ppid ...: the command may hold spaces and parentheses.
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == helper) return std::stoi(entry.path().filename().string());
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(DecoderHelper, AChildKilledWhileWaitingForItsFileIsReplacedSilently) {
    TempDir dir;
    write_good_files(dir);
    expect_same_as_in_process(dir / "preview.dng");
    const std::optional<int> helper = decoder_helper::pid_for_this_thread();
    ASSERT_TRUE(helper);
    for (const int signal : {SIGKILL, SIGSEGV}) {
        const std::optional<int> child = waiting_child_of(*helper);
        ASSERT_TRUE(child);
        ASSERT_EQ(::kill(*child, signal), 0);
        expect_same_as_in_process(dir / "photo.heic");
        expect_same_as_in_process(dir / "preview.dng");
        EXPECT_EQ(decoder_helper::pid_for_this_thread(), helper);
    }
}

TEST(DecoderHelper, AHangIsCutAtTheTimeLimitAndTheNextFileGoesOn) {
    TempDir dir;
    write_good_files(dir);
    decoder_helper::set_time_limit(400ms);
    decoder_helper::set_delay_for_tests(30s);
    const Result<DecodedPhoto> raw = decode_photo(dir / "preview.dng");
    const Result<DecodedPhoto> heif = decode_photo(dir / "photo.heic");
    decoder_helper::set_delay_for_tests(0ms);
    decoder_helper::set_time_limit(decoder_helper::DEFAULT_TIME_LIMIT);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().message(), path_text(dir / "preview.dng") + ": raw: декодер не уложился в 1 с, остановлен");
    ASSERT_FALSE(heif);
    EXPECT_EQ(heif.error().message(), path_text(dir / "photo.heic") + ": heif: декодер не уложился в 1 с, остановлен");
    expect_same_as_in_process(dir / "preview.dng");
    expect_same_as_in_process(dir / "photo.heic");
}

// A helper that answers a photo its payload cannot stand for (a child taken over by a crafted
// file could) is not believed: the answer is an error of the file, never a photo without its
// pixels nor an exception out of the decode.
TEST(DecoderHelper, AnAnswerWhosePixelsDoNotFitIsAnErrorOfTheFile) {
    TempDir dir;
    ScopedEnvironment lying("VT_DECODER_HELPER", VT_LYING_DECODER);
    const std::vector<std::pair<std::string, std::string>> cases = {
        // A sample count that wraps round to none in 64 bits, with an empty payload.
        {"wraps.dng", "2147483648×2147483648 pixels do not fill 0 bytes"},
        // A payload of 1 PiB: more than an address space holds.
        {"huge.dng", "no memory for 16777216×16777216 pixels"},
    };
    for (const auto& [name, error] : cases) {
        // Under AddressSanitizer pixels come from its heap, which ends the program on such a size.
        if (name == "huge.dng" && !platform::pixel_blocks_mapped()) continue;
        write_file(dir / name, dng_bytes({}));
        std::string outcome;
        std::thread worker([&, name = name] {  // a thread starts its own helper
            try {
                const Result<DecodedPhoto> photo = decode_photo(dir / name);
                outcome = photo ? fmt::format("a photo of {}x{}", photo->image.width, photo->image.height)
                                : photo.error().message();
            } catch (const std::exception& thrown) {
                outcome = fmt::format("thrown: {}", thrown.what());
            }
        });
        worker.join();
        EXPECT_EQ(outcome, path_text(dir / name) + ": raw: декодер ответил несвязно: " + error);
    }
}

// The helper runs with our environment, its libraries' symbols bound once as it starts whatever
// ours asks, rather than again in every child it forks.
TEST(DecoderHelper, TheHelperHasOurEnvironmentWithItsSymbolsBoundAtStart) {
    for (const std::optional<std::string>& ours : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnvironment bind("LD_BIND_NOW", ours);
        ScopedEnvironment kept("VT_HELPER_TEST", "kept");
        decoder_helper::stop_for_this_thread();
        EXPECT_FALSE(decode_photo("/nonexistent/a.dng"));  // answered once the helper runs
        const std::optional<int> pid = decoder_helper::pid_for_this_thread();
        ASSERT_TRUE(pid);
        std::ifstream environ_file(fmt::format("/proc/{}/environ", *pid));
        std::vector<std::string> variables;
        for (std::string variable; std::getline(environ_file, variable, '\0');) variables.push_back(variable);
        const auto count = [&](std::string_view start) {
            return std::count_if(variables.begin(), variables.end(),
                                 [&](const std::string& variable) { return variable.rfind(start, 0) == 0; });
        };
        EXPECT_EQ(count("LD_BIND_NOW="), 1);
        EXPECT_EQ(count("LD_BIND_NOW=1"), 1);
        EXPECT_EQ(count("VT_HELPER_TEST=kept"), 1);
    }
    decoder_helper::stop_for_this_thread();
}

TEST(DecoderHelper, EachThreadHasItsOwnHelper) {
    TempDir dir;
    write_good_files(dir);
    std::vector<std::optional<int>> pids(3);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < pids.size(); ++i)
        workers.emplace_back([&, i] {
            if (decode_photo(dir / "develop.dng")) pids[i] = decoder_helper::pid_for_this_thread();
        });
    for (std::thread& worker : workers) worker.join();
    ASSERT_TRUE(pids[0] && pids[1] && pids[2]);
    EXPECT_NE(*pids[0], *pids[1]);
    EXPECT_NE(*pids[1], *pids[2]);
    EXPECT_NE(*pids[0], *pids[2]);
}

// The benchmark goes through a folder holding every kept crash input to the end: those files are
// reported, the rest analysed.
TEST(DecoderHelper, PhotoBenchGoesThroughAFolderOfCrashInputs) {
    TempDir dir;
    const std::filesystem::path shoot = dir / "shoot";
    std::filesystem::create_directories(shoot);
    write_file(shoot / "a-preview.dng", dng_bytes({}));
    write_file(shoot / "c-photo.heic", heif_bytes(quadrant_image(64, 48, PixelLayout::rgb8)));
    write_file(shoot / "e-photo.jpg", jpeg_bytes(quadrant_image(64, 48, PixelLayout::rgb8)));
    for (const BadFile& bad : bad_files()) write_file(shoot / ("b-" + std::string(bad.name)), read_file(bad.input));
    write_file(shoot / "z-develop.dng", dng_bytes({.raw_width = 96, .raw_height = 64, .preview_width = 0}));

    const std::filesystem::path out = dir / "out.jsonl";
    const std::string command =
        fmt::format("'{}' '{}' --threads 2 --json > '{}'", VT_PHOTO_BENCH, shoot.string(), out.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream lines(out);
    std::string line;
    std::set<std::string> failed, analysed;
    std::optional<nlohmann::json> summary;
    while (std::getline(lines, line)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record.contains("summary"))
            summary = record["summary"];
        else if (record.contains("error"))
            failed.insert(std::filesystem::path(record["path"].get<std::string>()).filename());
        else
            analysed.insert(std::filesystem::path(record["path"].get<std::string>()).filename());
    }
    std::set<std::string> bad_names;
    for (const BadFile& bad : bad_files()) bad_names.insert("b-" + std::string(bad.name));
    EXPECT_EQ(failed, bad_names);
    EXPECT_EQ(analysed, (std::set<std::string>{"a-preview.dng", "c-photo.heic", "e-photo.jpg", "z-develop.dng"}));
    ASSERT_TRUE(summary);
    EXPECT_EQ((*summary)["photos"], 4);
    EXPECT_EQ((*summary)["failures"], bad_names.size());
}

}  // namespace
}  // namespace vt_photo_core
