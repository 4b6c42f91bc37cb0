/*
 * Wraps the C interface of ONNX Runtime in owners that release their handle on destruction and
 * hand it over on a move. A caller loads a session, makes a zeroed tensor, fills it through its
 * typed span, runs the session and reads the floats of the values it gets back. Everything goes
 * through the function table of ort::binding(), so loading a session and making a tensor first
 * refuse a missing binding. A failed runtime call becomes an error that starts with "ort: ", and
 * VT_TRY passes it up.
 */
#include "vt_photo_core/ai/model_session.hpp"

#include "ort_binding.hpp"

#include <array>
#include <utility>

namespace vt_photo_core::ai {
namespace {

Error ort_error(std::string_view text) { return make_error("ort: {}", text); }

// The binding's table; sessions, tensors and values exist only once it is there.
const ort::Api& api() { return *ort::binding()->api; }

// The runtime reports success as a null status, so only a failure has a text to take.
Result<void> check(OrtStatus* status) {
    if (status == nullptr) return {};
    return ort_error(ort::take_status_text(api(), status));
}

// The position in the table is the runtime's element type code: 1 gives "float32" and 6 gives
// "int32". The sign is tested before the cast, as a negative code would turn into a huge index.
std::string_view element_type_name(int code) {
    static constexpr std::array<std::string_view, 17> names = {
        "undefined", "float32", "uint8",   "int8",   "uint16", "int16",     "int32",      "int64",   "string",
        "bool",      "float16", "float64", "uint32", "uint64", "complex64", "complex128", "bfloat16"};
    if (code >= 0 && static_cast<std::size_t>(code) < names.size()) return names[static_cast<std::size_t>(code)];
    return "unknown";
}

// Owners of the short-lived objects a call makes.
struct TypeAndShape {
    // Filled by the runtime as an out-parameter, so a later VT_TRY that returns early still frees
    // it.
    OrtTensorTypeAndShapeInfo* info = nullptr;
    ~TypeAndShape() {
        if (info) api().ReleaseTensorTypeAndShapeInfo(info);
    }
};

// Lives only as long as ModelSession::load: the runtime does not need the options once the session
// is created, so they go on success and on failure alike.
struct SessionOptions {
    OrtSessionOptions* options = nullptr;
    ~SessionOptions() {
        if (options) api().ReleaseSessionOptions(options);
    }
};

// Shared by input_name and output_name, which differ only in the runtime function asked. The
// runtime allocates the name with the allocator it is given, so the same allocator has to free it.
Result<std::string> session_name(const OrtSession* session, std::size_t index, bool input) {
    OrtAllocator* allocator = nullptr;
    VT_TRY(check(api().GetAllocatorWithDefaultOptions(&allocator)));
    char* name = nullptr;
    VT_TRY(check(input ? api().SessionGetInputName(session, index, allocator, &name)
                       : api().SessionGetOutputName(session, index, allocator, &name)));
    if (name == nullptr) return ort_error("пустое имя тензора");
    // Copied before the free, which ends the life of the runtime's text.
    std::string copy(name);
    VT_TRY(check(api().AllocatorFree(allocator, name)));
    return copy;
}

}  // namespace

// ---- Tensor ----

Tensor::Tensor(OrtValue* value, void* data, std::size_t count, ElementType type, std::vector<std::int64_t> shape)
    : value_(value), data_(data), count_(count), type_(type), shape_(std::move(shape)) {}

// The source is left without a value, so its destructor releases nothing and its spans come out
// empty.
Tensor::Tensor(Tensor&& other) noexcept
    : value_(std::exchange(other.value_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      type_(other.type_),
      shape_(std::move(other.shape_)) {}

// The old value is released before the new one is taken. Without the self check, a self-move would
// release the value and then keep the dead handle.
Tensor& Tensor::operator=(Tensor&& other) noexcept {
    if (this != &other) {
        if (value_) api().ReleaseValue(value_);
        value_ = std::exchange(other.value_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
        type_ = other.type_;
        shape_ = std::move(other.shape_);
    }
    return *this;
}

Tensor::~Tensor() {
    if (value_) api().ReleaseValue(value_);
}

// The span points into memory owned by the runtime value, so it must not outlive that value. A
// tensor of the other type gives an empty span, as does a moved-from one, so callers that loop
// over the size simply do nothing.
std::span<float> Tensor::floats() {
    if (type_ != ElementType::float32 || data_ == nullptr) return {};
    return {static_cast<float*>(data_), count_};
}

std::span<std::int32_t> Tensor::ints() {
    if (type_ != ElementType::int32 || data_ == nullptr) return {};
    return {static_cast<std::int32_t*>(data_), count_};
}

Result<Tensor> Tensor::float32(std::vector<std::int64_t> shape) { return make(std::move(shape), ElementType::float32); }
Result<Tensor> Tensor::int32(std::vector<std::int64_t> shape) { return make(std::move(shape), ElementType::int32); }

// Multiplies the sides into the element count: {1, 224, 224, 3} gives 150528. An empty shape gives
// 1, a scalar, and a zero side gives 0, the one case where a null data pointer is accepted.
Result<Tensor> Tensor::make(std::vector<std::int64_t> shape, ElementType type) {
    if (ort::binding() == nullptr) return ort_error("окружение ONNX Runtime не поднято");
    std::size_t count = 1;
    for (const std::int64_t side : shape) {
        if (side < 0) return ort_error("отрицательная сторона тензора");
        count *= static_cast<std::size_t>(side);
    }
    OrtAllocator* allocator = nullptr;
    VT_TRY(check(api().GetAllocatorWithDefaultOptions(&allocator)));
    const int code = type == ElementType::float32 ? ort::ELEMENT_FLOAT : ort::ELEMENT_INT32;
    OrtValue* value = nullptr;
    // The runtime allocates the memory together with the value, so releasing the value frees the
    // data too.
    VT_TRY(check(api().CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), code, &value)));
    void* data = nullptr;
    // No Tensor owns the value yet, so both failures, an error status and a missing pointer, have
    // to release it by hand before returning.
    if (auto got = check(api().GetTensorMutableData(value, &data)); !got || (count > 0 && data == nullptr)) {
        api().ReleaseValue(value);
        return got ? ort_error("у тензора нет данных") : std::move(got).error();
    }
    // The allocator hands out uninitialised memory; tensors start zero-filled.
    const std::size_t element_size = type == ElementType::float32 ? sizeof(float) : sizeof(std::int32_t);
    // Filled byte by byte, which serves both types, since all-zero bytes read as 0.0f and as 0.
    if (count > 0) std::fill_n(static_cast<unsigned char*>(data), count * element_size, 0);
    return Tensor(value, data, count, type, std::move(shape));
}

// ---- Value ----

Value::Value(Value&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

// Same order as in Tensor: release the old value, then take the other's, with a self-move left
// alone.
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        if (value_) api().ReleaseValue(value_);
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

Value::~Value() {
    if (value_) api().ReleaseValue(value_);
}

// Asks in order whether there is a value, whether it is a tensor and whether it holds float32,
// because the cast at the end is only valid after all three. Nothing is copied: the span is good
// only while this Value keeps its handle.
Result<std::span<const float>> Value::floats() const {
    if (value_ == nullptr) return ort_error("выхода нет");
    int is_tensor = 0;
    VT_TRY(check(api().IsTensor(value_, &is_tensor)));
    if (!is_tensor) return ort_error("выход не тензор");
    TypeAndShape info;
    VT_TRY(check(api().GetTensorTypeAndShape(value_, &info.info)));
    int type = 0;
    VT_TRY(check(api().GetTensorElementType(info.info, &type)));
    if (type != ort::ELEMENT_FLOAT) return make_error("ort: выход типа {}, а не float32", element_type_name(type));
    std::size_t count = 0;
    VT_TRY(check(api().GetTensorShapeElementCount(info.info, &count)));
    void* data = nullptr;
    VT_TRY(check(api().GetTensorMutableData(value_, &data)));
    if (count > 0 && data == nullptr) return make_error("ort: у выхода нет данных для {} элементов", count);
    return std::span<const float>(static_cast<const float*>(data), count);
}

// The rank is asked first, to size the vector the runtime then writes into. A scalar has rank 0
// and gives an empty vector.
Result<std::vector<std::int64_t>> Value::shape() const {
    if (value_ == nullptr) return ort_error("выхода нет");
    TypeAndShape info;
    VT_TRY(check(api().GetTensorTypeAndShape(value_, &info.info)));
    std::size_t rank = 0;
    VT_TRY(check(api().GetDimensionsCount(info.info, &rank)));
    std::vector<std::int64_t> dims(rank);
    VT_TRY(check(api().GetDimensions(info.info, dims.data(), dims.size())));
    return dims;
}

// ---- ModelSession ----

Result<ModelSession> ModelSession::load(const std::filesystem::path& model, int intra_threads) {
    if (ort::binding() == nullptr) return ort_error("окружение ONNX Runtime не поднято");
    SessionOptions options;
    VT_TRY(check(api().CreateSessionOptions(&options.options)));
    VT_TRY(check(api().SetIntraOpNumThreads(options.options, intra_threads)));
    OrtSession* session = nullptr;
    // The path goes over in the platform's native characters, wide on Windows and narrow
    // elsewhere, which is what the runtime expects there.
    VT_TRY(check(api().CreateSession(ort::binding()->env, model.c_str(), options.options, &session)));
    return ModelSession(session);
}

ModelSession::ModelSession(ModelSession&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}

// Releases the session it held before taking the other's; a moved-from session holds null and must
// not be run.
ModelSession& ModelSession::operator=(ModelSession&& other) noexcept {
    if (this != &other) {
        if (session_) api().ReleaseSession(session_);
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

ModelSession::~ModelSession() {
    if (session_) api().ReleaseSession(session_);
}

Result<std::size_t> ModelSession::input_count() const {
    std::size_t count = 0;
    VT_TRY(check(api().SessionGetInputCount(session_, &count)));
    return count;
}

Result<std::size_t> ModelSession::output_count() const {
    std::size_t count = 0;
    VT_TRY(check(api().SessionGetOutputCount(session_, &count)));
    return count;
}

Result<std::string> ModelSession::input_name(std::size_t index) const { return session_name(session_, index, true); }
Result<std::string> ModelSession::output_name(std::size_t index) const { return session_name(session_, index, false); }

// Feeds one input and returns one Value per requested name, in the order of `output_names`.
Result<std::vector<Value>> ModelSession::run(std::string_view input_name, const Tensor& input,
                                             const std::vector<std::string>& output_names) {
    // A string_view need not end in a zero, and the runtime reads C strings, so the name is
    // copied.
    const std::string input_text(input_name);
    const char* input_names[] = {input_text.c_str()};
    const OrtValue* inputs[] = {input.handle()};
    std::vector<const char*> names;
    names.reserve(output_names.size());
    for (const auto& name : output_names) names.push_back(name.c_str());
    // A null entry asks the runtime to allocate that output itself.
    std::vector<OrtValue*> outputs(output_names.size(), nullptr);

    OrtStatus* status =
        api().Run(session_, nullptr, input_names, inputs, 1, names.data(), names.size(), outputs.data());
    std::vector<Value> values;
    values.reserve(outputs.size());
    for (OrtValue* output : outputs) values.emplace_back(output);  // owned, so released on every path
    VT_TRY(check(status));
    return values;
}

// The other overload returns as many values as names, here one, so front() exists.
Result<Value> ModelSession::run(std::string_view input_name, const Tensor& input, const std::string& output_name) {
    auto values = VT_TRY(run(input_name, input, std::vector<std::string>{output_name}));
    return std::move(values.front());
}

// Loads a model used through its first input and first output only. The counts are checked before
// the names, since index 0 has to exist. `message_name` starts just the two messages about missing
// inputs or outputs; failures of the runtime keep their "ort: " start.
Result<NamedModelSession> load_named_model_session(const std::filesystem::path& model, int intra_threads,
                                                   std::string_view message_name) {
    auto session = VT_TRY(ModelSession::load(model, intra_threads));
    auto inputs = VT_TRY(session.input_count());
    if (inputs == 0) return make_error("{}: у модели нет входов", message_name);
    auto outputs = VT_TRY(session.output_count());
    if (outputs == 0) return make_error("{}: у модели нет выходов", message_name);
    auto input_name = VT_TRY(session.input_name(0));
    auto output_name = VT_TRY(session.output_name(0));
    return NamedModelSession{std::move(session), std::move(input_name), std::move(output_name)};
}

}  // namespace vt_photo_core::ai
