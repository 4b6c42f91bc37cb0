/*
 * Tests how the library and models are found, in which order failures are reported, and that the
 * first `init` result is kept. Fake libraries supply broken answers to the probe, a link to the
 * real one supplies the success path, and temporary folders stand in for the program's base.
 * Environment variables steer the search, so the tests set or unset the ones they depend on.
 * `load_runtime` is called directly in most of them because `init` would fix one result for the
 * whole process.
 */
#include "vt_photo_core/ai/runtime.hpp"

#include "child_process.hpp"
#include "ort_binding.hpp"
#include "temp_dir.hpp"
#include "vt_photo_core/base/log.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

namespace vt_photo_core::ai {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::write_file;

const fs::path real_library = VT_ORT_LIBRARY;

// The variant is part of the file name: "too_old" gives "libfake_ort_too_old.so".
fs::path fake_library(const std::string& variant) {
    return fs::path(VT_FAKE_ORT_DIR) / ("libfake_ort_" + variant + ".so");
}

bool still_loaded(const fs::path& library) {
    // RTLD_NOLOAD never loads anything; it gives a handle only if the library is already in the
    // process. Such a handle counts as one more reference, so it is closed again to leave the
    // count as it was.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Empty files are enough, because `load_runtime` checks only that models exist and does not open
// them.
void touch_models(const fs::path& base, std::initializer_list<const fs::path ModelPaths::*> fields) {
    const ModelPaths paths = ModelPaths::in(base);
    for (const auto field : fields) write_file(paths.*field, "");
}

// Must name the same fields as `missing_required_models`; with one too few, the tests that expect
// success would fail on a missing model.
constexpr std::initializer_list<const fs::path ModelPaths::*> required = {&ModelPaths::yolox, &ModelPaths::yunet,
                                                                          &ModelPaths::ocec};

TEST(AiRuntime, LibraryThatIsNotAUsableOnnxRuntimeFailsWithItsMessageAndIsReleased) {
    struct Case {
        std::string variant;
        std::string message;
    };
    // The cases follow the order of checks in `probe_library`. The last two both lack the required
    // API level; they differ in whether the library reports a version, and a null one becomes
    // "неизвестна".
    const std::vector<Case> cases = {
        {"no_export", "это не libonnxruntime.so.1: нет экспорта OrtGetApiBase"},
        {"null_base", "libonnxruntime.so.1: OrtGetApiBase вернул NULL"},
        {"too_old", "libonnxruntime.so.1 версии 1.16.3 старее, чем требует сборка (нужен API 1.21.x)"},
        {"no_version", "libonnxruntime.so.1 версии неизвестна старее, чем требует сборка (нужен API 1.21.x)"},
    };
    TempDir base;
    // The models are in place, so the library is the only thing that can be at fault.
    touch_models(base.path(), required);
    for (const auto& c : cases) {
        const fs::path library = fake_library(c.variant);
        ASSERT_TRUE(fs::exists(library)) << library;
        ScopedEnvironment env("ORT_DYLIB_PATH", library.string());
        auto result = load_runtime(base.path());
        ASSERT_FALSE(result.ok()) << c.variant;
        EXPECT_EQ(result.error().message(), c.message);
        // The error return destroys the loaded library object, which must unload the file; a
        // handle kept too early would show here.
        EXPECT_FALSE(still_loaded(library)) << c.variant << " was not released";
    }
}

TEST(AiRuntime, MissingOrUnloadableLibraryFile) {
    TempDir base;
    touch_models(base.path(), required);
    // A file that is not a shared library at all, lying where the library is looked for.
    write_file(base / "libonnxruntime.so.1", "MZ not an ELF file");
    {
        // `nullopt` unsets the variable, so the library is looked for in the base folder.
        ScopedEnvironment env("ORT_DYLIB_PATH", std::nullopt);
        auto result = load_runtime(base.path());
        ASSERT_FALSE(result.ok());
        // Only the start is compared: the rest is the system loader's own text, which can differ
        // between systems.
        EXPECT_EQ(result.error().message().rfind(
                      "libonnxruntime.so.1 не грузится (битая, не та разрядность, нет зависимостей): ", 0),
                  0u)
            << result.error().message();
    }
    // ORT_DYLIB_PATH naming a missing file wins over the file beside the base.
    fs::remove(base / "libonnxruntime.so.1");
    // A working library now lies in the base folder, so the failure below can come only from the
    // variable.
    fs::create_symlink(real_library, base / "libonnxruntime.so.1");
    const fs::path missing = base / "nowhere" / "libonnxruntime.so.1";
    ScopedEnvironment env("ORT_DYLIB_PATH", missing.string());
    auto result = load_runtime(base.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "libonnxruntime.so.1 не найдена: " + missing.string());

    // A variable that is set but empty still counts as a value: the path is empty, and the message
    // ends after the colon.
    ScopedEnvironment empty("ORT_DYLIB_PATH", "");
    auto from_empty = load_runtime(base.path());
    ASSERT_FALSE(from_empty.ok());
    EXPECT_EQ(from_empty.error().message(), "libonnxruntime.so.1 не найдена: ");
}

TEST(AiRuntime, LibraryPathAlwaysNamesAFile) {
    // Only the bare name is changed; a path with a '/' anywhere is already taken as a file and
    // stays as it is.
    EXPECT_EQ(ort::loadable_path("libonnxruntime.so.1"), "./libonnxruntime.so.1");
    EXPECT_EQ(ort::loadable_path("lib/libonnxruntime.so.1"), "lib/libonnxruntime.so.1");
    EXPECT_EQ(ort::loadable_path("/opt/ort/libonnxruntime.so.1"), "/opt/ort/libonnxruntime.so.1");
}

TEST(AiRuntime, RealLibraryWithModelsGivesARuntime) {
    TempDir base;
    fs::create_symlink(real_library, base / "libonnxruntime.so.1");
    touch_models(base.path(), required);
    // Both variables are unset so that values from the developer's own shell cannot change the
    // outcome.
    ScopedEnvironment library("ORT_DYLIB_PATH", std::nullopt);
    ScopedEnvironment models("VT_PHOTO_MODELS", std::nullopt);

    log::Capture capture;
    auto result = load_runtime(base.path());
    ASSERT_TRUE(result.ok()) << result.error().message();
    std::string expected_version = testing::read_file(real_library.parent_path() / "VERSION");
    while (!expected_version.empty() && expected_version.back() == '\n') expected_version.pop_back();
    EXPECT_EQ(result->ort_version, expected_version);
    EXPECT_EQ(result->models.nima, base / "models" / "nima_mobilenet_aesthetic.onnx");
    EXPECT_TRUE(capture.contains(log::Level::info, "vt_photo_core::ai",
                                 "ONNX Runtime " + result->ort_version + " (API 1.21.x)"));
    // Success keeps the library loaded even though the objects that loaded it are gone, since the
    // table and the environment still point into it.
    EXPECT_TRUE(still_loaded(real_library));

    // The environment exists now; a second set-up changes nothing and says so.
    auto again = load_runtime(base.path());
    // The second call still succeeds; the earlier set-up shows only as a warning. The text is cut
    // at the bracket because the library's path follows.
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(capture.contains(log::Level::warn, "vt_photo_core::ai",
                                 "ONNX Runtime уже был сконфигурирован раньше - наша DLL ("));
}

TEST(AiRuntime, RequiredModelsAndTheModelFolder) {
    TempDir base;
    TempDir elsewhere;
    fs::create_symlink(real_library, base / "libonnxruntime.so.1");
    // One of the three required models exists, so the message must list exactly the other two, by
    // file name and in the order they are checked.
    touch_models(base.path(), {&ModelPaths::yolox});
    ScopedEnvironment library("ORT_DYLIB_PATH", std::nullopt);
    {
        ScopedEnvironment models("VT_PHOTO_MODELS", std::nullopt);
        auto result = load_runtime(base.path());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(),
                  "нет файлов моделей: face_detection_yunet_2023mar.onnx, open_closed_eye.onnx");
    }
    // VT_PHOTO_MODELS moves the models only; the library is still taken from the base.
    touch_models(elsewhere.path(), required);
    // The base folder still lacks two models, so success proves that they were looked up under the
    // variable's folder. The "models" level is expected there too.
    ScopedEnvironment models("VT_PHOTO_MODELS", elsewhere.path().string());
    auto result = load_runtime(base.path());
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->models.yolox.parent_path(), elsewhere / "models");
}

TEST(AiRuntime, OptionalModelKeys) {
    struct Case {
        std::vector<const fs::path ModelPaths::*> present;
        std::vector<std::string> keys;
    };
    // With nothing present all five keys appear, in a fixed order. The last two cases leave out
    // one CLIP file each, first the head and then the encoder, and both must give "aestheticClip".
    const std::vector<Case> cases = {
        {{&ModelPaths::ferplus, &ModelPaths::saliency, &ModelPaths::movenet, &ModelPaths::nima,
          &ModelPaths::clip_encoder, &ModelPaths::clip_head},
         {}},
        {{}, {"smile", "subjectMask", "poses", "aestheticNima", "aestheticClip"}},
        {{&ModelPaths::ferplus, &ModelPaths::movenet, &ModelPaths::nima, &ModelPaths::clip_encoder},
         {"subjectMask", "aestheticClip"}},
        {{&ModelPaths::ferplus, &ModelPaths::saliency, &ModelPaths::movenet, &ModelPaths::nima, &ModelPaths::clip_head},
         {"aestheticClip"}},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so files written for one cannot hide a missing model in the
        // next.
        TempDir base;
        const ModelPaths paths = ModelPaths::in(base.path());
        for (const auto field : c.present) write_file(paths.*field, "");
        EXPECT_EQ(missing_optional_models(paths), c.keys);
    }
}

TEST(AiRuntime, ModelFileNamesKeepNamesOnly) {
    // The folder path ending in '/' is dropped. The byte 0xFF is not valid UTF-8 and comes back as
    // the replacement character U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(model_file_names({"/a/models/x.onnx", "/a/models/", fs::path("/a/b\xff.onnx")}),
              (std::vector<std::string>{"x.onnx", "b\xEF\xBF\xBD.onnx"}));
}

// The kept result is process-wide, so these run in a child process of their own.
TEST(AiRuntime, InitKeepsTheFirstResultForEveryCaller) {
    const testing::ChildOutcome outcome = testing::run_in_child([] {
        testing::Checks checks;
        TempDir first, second;
        // Set before any thread starts, since changing the environment while other threads read it
        // is a race. The named file does not exist, so the kept result is a failure.
        setenv("ORT_DYLIB_PATH", (first / "missing.so").c_str(), 1);
        checks.expect(runtime() == nullptr, "runtime() before init");

        // Sized before the threads start and never resized: each thread writes only its own
        // element, so no lock is needed, and the joins come before the first read.
        std::vector<const Result<Runtime>*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, &first, i] { seen[i] = &init(first.path()); });
        }
        for (auto& thread : threads) thread.join();
        // Compares addresses, not contents: eight equal but separate results would mean that
        // loading ran more than once.
        for (const auto* result : seen) checks.expect(result == seen[0], "racing callers got different results");
        checks.expect(!seen[0]->ok() && seen[0]->error().message() ==
                                            "libonnxruntime.so.1 не найдена: " + (first / "missing.so").string(),
                      "first result");
        // Another base must give the same object, which shows that a failed first result is not
        // replaced either.
        checks.expect(&init(second.path()) == seen[0], "a later init with another base");
        checks.expect(runtime() == seen[0], "runtime() after init");
        return checks.report();
    });
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::ai
