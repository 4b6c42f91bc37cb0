/*
 * Exercises ModelSession, Tensor and Value on test model files: a float and an int32 run, models
 * that fail to load, runs that fail, and loading without a runtime environment. The AiSession
 * fixture brings the environment up before its tests. The last test needs the environment to be
 * down, so it stands outside the fixture and runs in a child process.
 */
#include "vt_photo_core/ai/model_session.hpp"

#include "child_process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core::ai {
namespace {

using test::model;

class AiSession : public ::testing::Test {
protected:
    void SetUp() override { test::ensure_environment(); }
};

// The float model has y first, so that is the name load_named_model_session keeps, while z can
// still be reached by naming it in run.
TEST_F(AiSession, KeepsFirstNamesAndRunsFloatAndInt32Models) {
    auto floats = load_named_model_session(model("add_one_float.onnx"), 1, "TEST");
    ASSERT_TRUE(floats.ok()) << floats.error().message();
    EXPECT_EQ(floats->input_name, "x");
    EXPECT_EQ(floats->output_name, "y");

    auto input = Tensor::float32({3});
    ASSERT_TRUE(input.ok());
    const std::vector<float> x = {1.5f, -2.0f, 0.0f};
    std::copy(x.begin(), x.end(), input->floats().begin());
    // Several outputs come back in the order asked, not the model's.
    auto outputs = floats->session.run("x", *input, std::vector<std::string>{"z", "y"});
    ASSERT_TRUE(outputs.ok()) << outputs.error().message();
    auto z = (*outputs)[0].floats();
    auto y = (*outputs)[1].floats();
    ASSERT_TRUE(z.ok() && y.ok());
    // z is twice the input and y is the input plus one: -2.0 gives -4.0 and -1.0. Swapped outputs
    // would fail both lines.
    EXPECT_EQ(std::vector<float>(z->begin(), z->end()), (std::vector<float>{3.0f, -4.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(y->begin(), y->end()), (std::vector<float>{2.5f, -1.0f, 1.0f}));
    EXPECT_EQ((*outputs)[1].shape().value(), (std::vector<std::int64_t>{3}));

    auto ints = load_named_model_session(model("add_one_int32.onnx"), 1, "TEST");
    ASSERT_TRUE(ints.ok()) << ints.error().message();
    auto int_input = Tensor::int32({2});
    ASSERT_TRUE(int_input.ok());
    // Asking for the wrong type gives an empty span, not the same memory read as floats.
    EXPECT_TRUE(int_input->floats().empty());
    EXPECT_EQ(std::vector<std::int32_t>(int_input->ints().begin(), int_input->ints().end()),
              (std::vector<std::int32_t>{0, 0}));  // made zero-filled
    int_input->ints()[0] = 41;
    auto sum = ints->session.run(ints->input_name, *int_input, ints->output_name);
    ASSERT_TRUE(sum.ok()) << sum.error().message();
    // An int32 output is refused instead of being read as floats.
    auto refused = sum->floats();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "ort: выход типа int32, а не float32");
}

// Two models load but lack an input or an output, so the message starts with the name passed in,
// "NIMA". The other two fail inside the runtime, whose wording is not fixed here.
TEST_F(AiSession, FailuresAreOrtErrorsOrTheModelsOwnMessages) {
    struct Case {
        std::string file;
        std::string message;  // exact, or a prefix when it ends with "ort: "
    };
    const std::vector<Case> cases = {
        {"no_input.onnx", "NIMA: у модели нет входов"},
        {"no_output.onnx", "NIMA: у модели нет выходов"},
        {"garbage.onnx", "ort: "},
        {"does_not_exist.onnx", "ort: "},
    };
    for (const auto& c : cases) {
        auto loaded = load_named_model_session(model(c.file), 1, "NIMA");
        ASSERT_FALSE(loaded.ok()) << c.file;
        const std::string& message = loaded.error().message();
        if (c.message == "ort: ") {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(message.rfind("ort: ", 0), 0u) << message;
            // "ort: " is 5 characters long, so more than 5 means the runtime's own text follows.
            EXPECT_GT(message.size(), 5u) << c.file;
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST_F(AiSession, RunFailuresAreOrtErrors) {
    auto floats = load_named_model_session(model("add_one_float.onnx"), 1, "TEST");
    ASSERT_TRUE(floats.ok());
    auto ints = Tensor::int32({3});
    ASSERT_TRUE(ints.ok());
    // The element type is not compared when the tensor is made or passed in; the runtime refuses
    // it during the run.
    auto wrong_type = floats->session.run("x", *ints, "y");
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error().message().rfind("ort: ", 0), 0u);

    auto input = Tensor::float32({3});
    ASSERT_TRUE(input.ok());
    // One wrong name at a time, first the input's, then the output's.
    for (const auto& [input_name, output_name] : {std::pair{"nope", "y"}, std::pair{"x", "nope"}}) {
        auto result = floats->session.run(input_name, *input, output_name);
        ASSERT_FALSE(result.ok()) << input_name << " " << output_name;
        EXPECT_EQ(result.error().message().rfind("ort: ", 0), 0u) << result.error().message();
    }
}

// The binding belongs to the whole process, so a child keeps this check apart from the tests that
// raise it. The child returns an empty text when all is as expected, otherwise what went wrong.
TEST(AiSessionWithoutRuntime, LoadingFailsUntilTheEnvironmentIsUp) {
    const testing::ChildOutcome outcome = testing::run_in_child([]() -> std::string {
        if (ort::binding() != nullptr) return "";  // an earlier test of this process set it up
        auto session = ModelSession::load(test::model("add_one_float.onnx"), 1);
        if (session.ok()) return "a session without an environment";
        if (session.error().message() != "ort: окружение ONNX Runtime не поднято") return session.error().message();
        return "";
    });
    EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace vt_photo_core::ai
