// Checks our declaration of ONNX Runtime's function table against the real library. Every entry
// the program calls is exercised here; a misplaced slot calls the wrong function, which shows as
// a wrong answer or a crash of the child process, never of the suite.
#include "ort_api.hpp"

#include "child_process.hpp"
#include "temp_dir.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt_photo_core::ai::ort {
namespace {

using testing::Checks;

const std::filesystem::path models = std::filesystem::path(VT_CORE_TEST_DATA) / "models";

// An empty result stands for success, so callers test `empty()`. The text belongs to the status,
// so it is copied into a string before the status is released.
std::string message_of(const Api& api, OrtStatus* status) {
    if (status == nullptr) return {};
    std::string text = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return text;
}

// Makes a tensor through the table and checks what the table says about it.
OrtValue* checked_tensor(const Api& api, Checks& checks, const std::vector<std::int64_t>& shape, int type,
                         std::size_t count) {
    OrtAllocator* allocator = nullptr;
    // The default allocator belongs to the library and is shared, so nothing here releases it.
    checks.expect(api.GetAllocatorWithDefaultOptions(&allocator) == nullptr && allocator, "default allocator");
    OrtValue* value = nullptr;
    const std::string made =
        message_of(api, api.CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &value));
    // On failure the library's message is part of the check's text. Without a value there is
    // nothing to query, so the function stops there and callers must accept null.
    checks.expect(made.empty() && value, "CreateTensorAsOrtValue: " + made);
    if (!value) return nullptr;
    int is_tensor = 0;
    checks.expect(api.IsTensor(value, &is_tensor) == nullptr && is_tensor == 1, "IsTensor");
    OrtTensorTypeAndShapeInfo* info = nullptr;
    checks.expect(api.GetTensorTypeAndShape(value, &info) == nullptr && info, "GetTensorTypeAndShape");
    if (info) {
        // Starts at a code that no element type uses, so an entry that succeeds without writing
        // its result still fails the comparison.
        int element = -1;
        checks.expect(api.GetTensorElementType(info, &element) == nullptr && element == type, "GetTensorElementType");
        std::size_t rank = 0;
        checks.expect(api.GetDimensionsCount(info, &rank) == nullptr && rank == shape.size(), "GetDimensionsCount");
        // Sized from the rank the library reported, not from `shape`, so a wrong rank also shows
        // up as unequal dimensions. For {2, 3} the rank is 2, the dimensions are 2 and 3, and the
        // element count is 6.
        std::vector<std::int64_t> dims(rank);
        checks.expect(api.GetDimensions(info, dims.data(), dims.size()) == nullptr && dims == shape, "GetDimensions");
        std::size_t elements = 0;
        checks.expect(api.GetTensorShapeElementCount(info, &elements) == nullptr && elements == count,
                      "GetTensorShapeElementCount");
        // The shape record is an object of its own and is released here; the tensor passes to the
        // caller, who must call ReleaseValue.
        api.ReleaseTensorTypeAndShapeInfo(info);
    }
    return value;
}

// Gives a pointer into the tensor's own buffer, so it must not be used after the value is
// released. T is not checked against the element type; the caller has to pass a matching one. Null
// if the call failed.
template <class T>
T* data_of(const Api& api, Checks& checks, OrtValue* value) {
    void* data = nullptr;
    checks.expect(api.GetTensorMutableData(value, &data) == nullptr && data, "GetTensorMutableData");
    return static_cast<T*>(data);
}

// Runs an add-one model (outputs y = x + 1 and z = 2x) on three values of type T.
template <class T>
void check_add_one(const Api& api, OrtEnv* env, Checks& checks, const std::string& file, int type) {
    OrtSessionOptions* options = nullptr;
    checks.expect(api.CreateSessionOptions(&options) == nullptr && options, "CreateSessionOptions");
    checks.expect(api.SetIntraOpNumThreads(options, 1) == nullptr, "SetIntraOpNumThreads");
    OrtSession* session = nullptr;
    const std::string path = (models / file).string();
    const std::string created = message_of(api, api.CreateSession(env, path.c_str(), options, &session));
    checks.expect(created.empty() && session, file + ": CreateSession: " + created);
    // The options are needed only while the session is being created. Releasing them before the
    // early return below covers both success and failure.
    api.ReleaseSessionOptions(options);
    if (!session) return;

    std::size_t inputs = 0, outputs = 0;
    checks.expect(api.SessionGetInputCount(session, &inputs) == nullptr && inputs == 1, "SessionGetInputCount");
    checks.expect(api.SessionGetOutputCount(session, &outputs) == nullptr && outputs == 2, "SessionGetOutputCount");
    OrtAllocator* allocator = nullptr;
    checks.expect(api.GetAllocatorWithDefaultOptions(&allocator) == nullptr, "default allocator");
    char* name = nullptr;
    // The library allocates the name with the given allocator, so it has to go back through
    // AllocatorFree of that same allocator, not through `free` or `delete`.
    checks.expect(api.SessionGetInputName(session, 0, allocator, &name) == nullptr && name && std::string(name) == "x",
                  "SessionGetInputName");
    if (name) checks.expect(api.AllocatorFree(allocator, name) == nullptr, "AllocatorFree");
    // Cleared because the old pointer has just been freed: if the next call failed without
    // writing, the check below would otherwise read it and free it a second time.
    name = nullptr;
    // Index 1 is asked for rather than 0, so an entry that ignored its index and answered "y"
    // would be caught.
    checks.expect(api.SessionGetOutputName(session, 1, allocator, &name) == nullptr && name && std::string(name) == "z",
                  "SessionGetOutputName");
    if (name) checks.expect(api.AllocatorFree(allocator, name) == nullptr, "AllocatorFree");

    OrtValue* input = checked_tensor(api, checks, {3}, type, 3);
    if (!input) {
        api.ReleaseSession(session);
        return;
    }
    T* x = data_of<T>(api, checks, input);
    // A positive, a negative and a zero input. All inputs and results are small whole numbers,
    // exact in float as well, so the results can be compared with `==`.
    if (x) {
        x[0] = T(7);
        x[1] = T(-3);
        x[2] = T(0);
    }
    const char* input_names[] = {"x"};
    const char* output_names[] = {"y", "z"};
    const OrtValue* run_inputs[] = {input};
    // Null entries ask Run to allocate the outputs itself; they then belong to the caller. Their
    // order follows `output_names`, so [0] is y and [1] is z.
    OrtValue* results[2] = {nullptr, nullptr};
    const std::string ran =
        message_of(api, api.Run(session, nullptr, input_names, run_inputs, 1, output_names, 2, results));
    checks.expect(ran.empty() && results[0] && results[1], file + ": Run: " + ran);
    if (results[0] && results[1]) {
        const T* y = data_of<T>(api, checks, results[0]);
        const T* z = data_of<T>(api, checks, results[1]);
        // From 7, −3, 0 the model must give y = 8, −2, 1 and z = 14, −6, 0. Different formulas for
        // the two outputs reveal swapped results.
        checks.expect(y && y[0] == T(8) && y[1] == T(-2) && y[2] == T(1), file + ": y = x + 1");
        checks.expect(z && z[0] == T(14) && z[1] == T(-6) && z[2] == T(0), file + ": z = 2x");
    }
    // Each result is tested on its own, so if only one output was made it is still released.
    for (OrtValue* result : results) {
        if (result) api.ReleaseValue(result);
    }
    api.ReleaseValue(input);
    api.ReleaseSession(session);
}

// Walks the table in the order the objects depend on each other: library, table, status,
// environment, tensors, sessions. It returns early where the next step would have nothing to call
// or pass on; other failures are gathered in `checks`, so one run can report several.
std::string verify_table() {
    Checks checks;
    // RTLD_NOW resolves every function at load time, so an unresolved symbol fails here and not in
    // the middle of a call. RTLD_LOCAL keeps the library's symbols out of the global scope; the
    // entry point is therefore fetched through its handle.
    void* library = dlopen(VT_ORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::string("dlopen: ") + dlerror();
    auto get_api_base = reinterpret_cast<GetApiBaseFunction>(dlsym(library, "OrtGetApiBase"));
    if (!get_api_base) return "no OrtGetApiBase";
    const ApiBase* base = get_api_base();
    const char* version = base->GetVersionString();
    const std::string expected_version =
        testing::read_file(std::filesystem::path(VT_ORT_LIBRARY).parent_path() / "VERSION");
    // `rfind(version, 0) == 0` asks whether the file's text starts with the reported version, so a
    // newline at the end of VERSION does no harm.
    checks.expect(version && expected_version.rfind(version, 0) == 0,
                  std::string("GetVersionString: ") + (version ? version : "null"));
    // GetApi answers null for an API level the library does not offer, and no entry could be
    // called then.
    const Api* table = base->GetApi(21);
    if (!table) return "GetApi(21) answered null";
    const Api& api = *table;

    // Status round trip.
    OrtStatus* status = api.CreateStatus(ORT_INVALID_ARGUMENT, "проверка статуса");
    checks.expect(status != nullptr, "CreateStatus");
    // The code and the text are read back separately. The Cyrillic text shows that bytes beyond
    // ASCII come back unchanged.
    checks.expect(api.GetErrorCode(status) == ORT_INVALID_ARGUMENT, "GetErrorCode");
    checks.expect(std::string(api.GetErrorMessage(status)) == "проверка статуса", "GetErrorMessage");
    api.ReleaseStatus(status);

    OrtEnv* env = nullptr;
    checks.expect(api.CreateEnv(LOGGING_LEVEL_WARNING, "verify", &env) == nullptr && env, "CreateEnv");
    if (!env) return checks.report();

    // Tensors of both element types we make, with their type, shape and data.
    if (OrtValue* floats = checked_tensor(api, checks, {2, 3}, ELEMENT_FLOAT, 6)) {
        // Writes the last of the six elements, then asks for the pointer again: reading 2.5 back
        // proves that both pointers lead to the tensor's storage and not to a copy.
        float* data = data_of<float>(api, checks, floats);
        if (data) data[5] = 2.5f;
        checks.expect(data && data_of<float>(api, checks, floats)[5] == 2.5f, "float data in place");
        api.ReleaseValue(floats);
    }
    if (OrtValue* ints = checked_tensor(api, checks, {1, 4}, ELEMENT_INT32, 4)) {
        std::int32_t* data = data_of<std::int32_t>(api, checks, ints);
        if (data) data[3] = -9;
        checks.expect(data && data_of<std::int32_t>(api, checks, ints)[3] == -9, "int32 data in place");
        api.ReleaseValue(ints);
    }

    // The same steps with both element types, so the type code passed to the table and the C++
    // type used to read the data are checked together.
    check_add_one<float>(api, env, checks, "add_one_float.onnx", ELEMENT_FLOAT);
    check_add_one<std::int32_t>(api, env, checks, "add_one_int32.onnx", ELEMENT_INT32);

    // Model files that do not load answer a status with a message.
    OrtSessionOptions* options = nullptr;
    checks.expect(api.CreateSessionOptions(&options) == nullptr, "CreateSessionOptions");
    for (const char* file : {"does_not_exist.onnx", "garbage.onnx"}) {
        OrtSession* session = nullptr;
        const std::string path = (models / file).string();
        OrtStatus* failed = api.CreateSession(env, path.c_str(), options, &session);
        // The text describes the failure: a null status here would mean that the file was
        // accepted.
        checks.expect(failed != nullptr && session == nullptr, std::string(file) + " loaded");
        // `message_of` also releases the status, so `failed` must not be used after this line.
        checks.expect(!message_of(api, failed).empty(), std::string(file) + ": no message");
    }
    api.ReleaseSessionOptions(options);
    // Released last, after every session made in it is gone.
    api.ReleaseEnv(env);
    return checks.report();
}

// The child also keeps the library and its environment out of the process that runs the other
// tests.
TEST(OrtApiTable, EveryEntryWeCallAnswersAsPublished) {
    const testing::ChildOutcome outcome = testing::run_in_child(verify_table);
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::ai::ort
