// What the AI tests share: the synthetic models of testdata/models (scripts/make_test_models.py
// writes them; their weights follow the formulas repeated here) and the process's ONNX Runtime
// environment made from the library the build fetched.
#pragma once

#include "ort_binding.hpp"
#include "vt_photo_core/image/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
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

// Outputs a broken model may give.
inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();

}  // namespace vt_photo_core::ai::test

namespace vt_photo_core::ai::test {

// A picture of one colour.
inline RgbImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
    }
    return image;
}

// The face of the synthetic YuNet (yunet.onnx): centred on (320, 320) of its 640 × 640 input,
// 320 wide and high, landmarks right eye, left eye, nose, right and left mouth corner.
inline constexpr float YUNET_FACE_CENTRE = 320;
inline constexpr float YUNET_FACE_SIDE = 320;
inline constexpr float YUNET_FACE_LANDMARKS[10] = {256, 272, 384, 272, 320, 336, 232, 416, 408, 416};

}  // namespace vt_photo_core::ai::test
