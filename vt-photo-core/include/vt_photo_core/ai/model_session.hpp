// The layer every model wrapper shares: an ONNX Runtime session made from a model file, input
// tensors in, outputs read back as 32-bit floats. Every failure of ONNX Runtime, and every output
// that cannot be read as floats, comes back as an error "ort: {}".
//
//   Result<NamedModelSession> model = load_named_model_session(path, 1, "NIMA");   // first input/output kept
//   Result<Tensor> input = Tensor::float32({1, 224, 224, 3});           // zero-filled
//   fill(input->floats());
//   Result<Value> output = model->session.run(model->input_name, *input, model->output_name);
//   Result<std::span<const float>> values = output->floats();
//
// Sessions run in the process's environment, which `ai::load_runtime` sets up; before that,
// loading a session fails. Every ONNX Runtime object is released by its owner on every path.
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OrtSession;
struct OrtValue;

namespace vt_photo_core::ai {

enum class ElementType { float32, int32 };

// An input tensor in standard layout (row-major, last axis fastest), zero-filled when made.
class Tensor {
public:
    static Result<Tensor> float32(std::vector<std::int64_t> shape);
    static Result<Tensor> int32(std::vector<std::int64_t> shape);

    Tensor(Tensor&& other) noexcept;
    Tensor& operator=(Tensor&& other) noexcept;
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;
    ~Tensor();

    ElementType element_type() const { return type_; }
    const std::vector<std::int64_t>& shape() const { return shape_; }
    // The elements; empty when the tensor is of the other type.
    std::span<float> floats();
    std::span<std::int32_t> ints();

    OrtValue* handle() const { return value_; }

private:
    static Result<Tensor> make(std::vector<std::int64_t> shape, ElementType type);
    Tensor(OrtValue* value, void* data, std::size_t count, ElementType type, std::vector<std::int64_t> shape);

    OrtValue* value_ = nullptr;
    void* data_ = nullptr;
    std::size_t count_ = 0;
    ElementType type_ = ElementType::float32;
    std::vector<std::int64_t> shape_;
};

// One output of a run.
class Value {
public:
    explicit Value(OrtValue* value) : value_(value) {}
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    // The values in logical order, read in place, once the output is known to be a tensor of
    // 32-bit floats whose data covers its element count. The span lives as long as the value.
    Result<std::span<const float>> floats() const;
    Result<std::vector<std::int64_t>> shape() const;

private:
    OrtValue* value_ = nullptr;
};

class ModelSession {
public:
    // ModelSession options with `intra_threads` intra-op threads and no execution provider, so the
    // model runs on the CPU; then the session from the file.
    static Result<ModelSession> load(const std::filesystem::path& model, int intra_threads);

    ModelSession(ModelSession&& other) noexcept;
    ModelSession& operator=(ModelSession&& other) noexcept;
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;
    ~ModelSession();

    Result<std::size_t> input_count() const;
    Result<std::size_t> output_count() const;
    Result<std::string> input_name(std::size_t index) const;
    Result<std::string> output_name(std::size_t index) const;

    // Runs the model with one input and answers the named outputs in the order asked.
    Result<std::vector<Value>> run(std::string_view input_name, const Tensor& input,
                                   const std::vector<std::string>& output_names);
    Result<Value> run(std::string_view input_name, const Tensor& input, const std::string& output_name);

private:
    explicit ModelSession(OrtSession* session) : session_(session) {}

    OrtSession* session_ = nullptr;
};

// A single-session model with copies of its first input's and first output's names.
struct NamedModelSession {
    ModelSession session;
    std::string input_name;
    std::string output_name;
};

// Loads the session, then fails with "<message_name>: у модели нет входов" when it lists no
// input and "<message_name>: у модели нет выходов" when it lists no output.
Result<NamedModelSession> load_named_model_session(const std::filesystem::path& model, int intra_threads,
                                                   std::string_view message_name);

}  // namespace vt_photo_core::ai
