// What the AI tests share: the synthetic models of testdata/models (scripts/make_test_models.py
// writes them; their weights follow the formulas repeated here) and the process's ONNX Runtime
// environment made from the library the build fetched.
#pragma once

#include "ort_binding.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vt_photo_core::ai::test {

inline std::filesystem::path model(const std::string& name) {
    return std::filesystem::path(VT_CORE_TEST_DATA) / "models" / name;
}

// Sets up the environment once per test process; the tests of sessions call it first.
inline void ensure_environment() {
    auto setup = ort::set_up_environment(VT_ORT_LIBRARY);
    ASSERT_TRUE(setup.ok()) << setup.error().message();
}

// The synthetic NIMA: softmax over ten bins of (channel means of the input) · W + b.
inline double nima_weight(int channel, int bin) { return ((bin * 7 + channel * 13) % 17 - 8) / 8.0; }
inline double nima_bias(int bin) { return ((bin * 5) % 11 - 5) / 10.0; }
// The synthetic CLIP encoder: (plane means) · W + b, 512 values; the head: embedding · u + 0.5.
inline double clip_weight(int channel, int j) { return ((j * 7 + channel * 13) % 17 - 8) / 8.0; }
inline double clip_bias(int j) { return ((j * 5) % 11 - 5) / 10.0; }
inline double head_weight(int j) { return ((j * 3) % 13 - 6) / 6.0; }
inline constexpr double head_bias = 0.5;

}  // namespace vt_photo_core::ai::test
