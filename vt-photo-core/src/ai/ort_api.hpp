// Our own declaration of the part of ONNX Runtime's C interface that the program calls.
//
// The library hands out one table of function pointers per API level (`OrtApi`), reached through
// the exported `OrtGetApiBase`. The table only ever grows at its end, so a program that needs API
// level N may declare the prefix it uses and leave the rest out. Every entry below sits at its
// published slot; the slots we do not call are placeholders that keep the positions right. The
// test `OrtApiTable` checks each entry we call against the real library, in a child process.
//
// Only the opaque handle types and the few enumerations we pass are declared; their values are
// those of the published interface.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;
struct OrtAllocator;

}  // extern "C"

namespace vt_photo_core::ai::ort {

enum ErrorCode : int {
    ORT_OK = 0,
    ORT_FAIL = 1,
    ORT_INVALID_ARGUMENT = 2,
    ORT_NO_SUCHFILE = 3,
    ORT_NO_MODEL = 4,
    ORT_ENGINE_ERROR = 5,
    ORT_RUNTIME_EXCEPTION = 6,
    ORT_INVALID_PROTOBUF = 7,
};

enum LoggingLevel : int {
    LOGGING_LEVEL_VERBOSE = 0,
    LOGGING_LEVEL_INFO = 1,
    LOGGING_LEVEL_WARNING = 2,
    LOGGING_LEVEL_ERROR = 3,
    LOGGING_LEVEL_FATAL = 4,
};

enum ElementTypeCode : int {
    ELEMENT_UNDEFINED = 0,
    ELEMENT_FLOAT = 1,
    ELEMENT_UINT8 = 2,
    ELEMENT_INT8 = 3,
    ELEMENT_UINT16 = 4,
    ELEMENT_INT16 = 5,
    ELEMENT_INT32 = 6,
    ELEMENT_INT64 = 7,
};

// A slot of the table that the program never calls.
using Unused = void (*)();

// A null status means success; any other must be released with ReleaseStatus.
using Status = OrtStatus*;

struct Api {
    /*   0 */ OrtStatus* (*CreateStatus)(int code, const char* message);
    /*   1 */ int (*GetErrorCode)(const OrtStatus* status);
    /*   2 */ const char* (*GetErrorMessage)(const OrtStatus* status);
    /*   3 */ Status (*CreateEnv)(int log_severity_level, const char* log_id, OrtEnv** out);
    /*   4 */ Unused CreateEnvWithCustomLogger;
    /*   5 */ Unused EnableTelemetryEvents;
    /*   6 */ Unused DisableTelemetryEvents;
    /*   7 */ Status (*CreateSession)(const OrtEnv* env, const char* model_path, const OrtSessionOptions* options,
                                      OrtSession** out);
    /*   8 */ Unused CreateSessionFromArray;
    /*   9 */ Status (*Run)(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                            const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                            std::size_t output_count, OrtValue** outputs);
    /*  10 */ Status (*CreateSessionOptions)(OrtSessionOptions** out);
    /*  11 */ Unused SetOptimizedModelFilePath;
    /*  12 */ Unused CloneSessionOptions;
    /*  13 */ Unused SetSessionExecutionMode;
    /*  14 */ Unused EnableProfiling;
    /*  15 */ Unused DisableProfiling;
    /*  16 */ Unused EnableMemPattern;
    /*  17 */ Unused DisableMemPattern;
    /*  18 */ Unused EnableCpuMemArena;
    /*  19 */ Unused DisableCpuMemArena;
    /*  20 */ Unused SetSessionLogId;
    /*  21 */ Unused SetSessionLogVerbosityLevel;
    /*  22 */ Unused SetSessionLogSeverityLevel;
    /*  23 */ Unused SetSessionGraphOptimizationLevel;
    /*  24 */ Status (*SetIntraOpNumThreads)(OrtSessionOptions* options, int thread_count);
    /*  25 */ Unused SetInterOpNumThreads;
    /*  26 */ Unused CreateCustomOpDomain;
    /*  27 */ Unused CustomOpDomain_Add;
    /*  28 */ Unused AddCustomOpDomain;
    /*  29 */ Unused RegisterCustomOpsLibrary;
    /*  30 */ Status (*SessionGetInputCount)(const OrtSession* session, std::size_t* out);
    /*  31 */ Status (*SessionGetOutputCount)(const OrtSession* session, std::size_t* out);
    /*  32 */ Unused SessionGetOverridableInitializerCount;
    /*  33 */ Unused SessionGetInputTypeInfo;
    /*  34 */ Unused SessionGetOutputTypeInfo;
    /*  35 */ Unused SessionGetOverridableInitializerTypeInfo;
    /*  36 */ Status (*SessionGetInputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                            char** out);
    /*  37 */ Status (*SessionGetOutputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                             char** out);
    /*  38 */ Unused SessionGetOverridableInitializerName;
    /*  39 */ Unused CreateRunOptions;
    /*  40 */ Unused RunOptionsSetRunLogVerbosityLevel;
    /*  41 */ Unused RunOptionsSetRunLogSeverityLevel;
    /*  42 */ Unused RunOptionsSetRunTag;
    /*  43 */ Unused RunOptionsGetRunLogVerbosityLevel;
    /*  44 */ Unused RunOptionsGetRunLogSeverityLevel;
    /*  45 */ Unused RunOptionsGetRunTag;
    /*  46 */ Unused RunOptionsSetTerminate;
    /*  47 */ Unused RunOptionsUnsetTerminate;
    /*  48 */ Status (*CreateTensorAsOrtValue)(OrtAllocator* allocator, const std::int64_t* shape,
                                               std::size_t shape_length, int element_type, OrtValue** out);
    /*  49 */ Unused CreateTensorWithDataAsOrtValue;
    /*  50 */ Status (*IsTensor)(const OrtValue* value, int* out);
    /*  51 */ Status (*GetTensorMutableData)(OrtValue* value, void** out);
    /*  52 */ Unused FillStringTensor;
    /*  53 */ Unused GetStringTensorDataLength;
    /*  54 */ Unused GetStringTensorContent;
    /*  55 */ Unused CastTypeInfoToTensorInfo;
    /*  56 */ Unused GetOnnxTypeFromTypeInfo;
    /*  57 */ Unused CreateTensorTypeAndShapeInfo;
    /*  58 */ Unused SetTensorElementType;
    /*  59 */ Unused SetDimensions;
    /*  60 */ Status (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, int* out);
    /*  61 */ Status (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);
    /*  62 */ Status (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values,
                                      std::size_t values_length);
    /*  63 */ Unused GetSymbolicDimensions;
    /*  64 */ Status (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);
    /*  65 */ Status (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);
    /*  66 */ Unused GetTypeInfo;
    /*  67 */ Unused GetValueType;
    /*  68 */ Unused CreateMemoryInfo;
    /*  69 */ Unused CreateCpuMemoryInfo;
    /*  70 */ Unused CompareMemoryInfo;
    /*  71 */ Unused MemoryInfoGetName;
    /*  72 */ Unused MemoryInfoGetId;
    /*  73 */ Unused MemoryInfoGetMemType;
    /*  74 */ Unused MemoryInfoGetType;
    /*  75 */ Unused AllocatorAlloc;
    /*  76 */ Status (*AllocatorFree)(OrtAllocator* allocator, void* pointer);
    /*  77 */ Unused AllocatorGetInfo;
    /*  78 */ Status (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);
    /*  79 */ Unused AddFreeDimensionOverride;
    /*  80 */ Unused GetValue;
    /*  81 */ Unused GetValueCount;
    /*  82 */ Unused CreateValue;
    /*  83 */ Unused CreateOpaqueValue;
    /*  84 */ Unused GetOpaqueValue;
    /*  85 */ Unused KernelInfoGetAttribute_float;
    /*  86 */ Unused KernelInfoGetAttribute_int64;
    /*  87 */ Unused KernelInfoGetAttribute_string;
    /*  88 */ Unused KernelContext_GetInputCount;
    /*  89 */ Unused KernelContext_GetOutputCount;
    /*  90 */ Unused KernelContext_GetInput;
    /*  91 */ Unused KernelContext_GetOutput;
    /*  92 */ void (*ReleaseEnv)(OrtEnv* env);
    /*  93 */ void (*ReleaseStatus)(OrtStatus* status);
    /*  94 */ Unused ReleaseMemoryInfo;
    /*  95 */ void (*ReleaseSession)(OrtSession* session);
    /*  96 */ void (*ReleaseValue)(OrtValue* value);
    /*  97 */ Unused ReleaseRunOptions;
    /*  98 */ Unused ReleaseTypeInfo;
    /*  99 */ void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);
    /* 100 */ void (*ReleaseSessionOptions)(OrtSessionOptions* options);
    // Later slots are not declared: the program never reads past slot 100.
};

static_assert(offsetof(Api, ReleaseSessionOptions) == 100 * sizeof(void*), "a slot of the table is misplaced");

struct ApiBase {
    const Api* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

using GetApiBaseFunction = const ApiBase* (*)();

}  // namespace vt_photo_core::ai::ort
