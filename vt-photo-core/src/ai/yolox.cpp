/*
 * Finds bodies and heads in a picture with an ONNX detector and returns their boxes in picture
 * pixels. Detection resizes the picture to the model's fixed input, runs the session and passes
 * the raw output rows to a decoder that needs no session, so it can be tested on made-up numbers.
 * The decoder filters the rows and undoes the resize; a last step splits the boxes by class.
 * Timings gather in the model object, so a detection changes it.
 */
#include "vt_photo_core/ai/yolox.hpp"

#include "input_planes.hpp"
#include "model_clock.hpp"
#include "vt_photo_core/base/numeric.hpp"
#include "vt_photo_core/image/resize.hpp"

#include <fmt/ranges.h>

#include <cmath>

namespace vt_photo_core::ai {

Result<YoloxModel> YoloxModel::load(const std::filesystem::path& path, int intra_threads) {
    auto loaded = VT_TRY(load_named_model_session(path, intra_threads, "YOLOX"));
    return YoloxModel{std::move(loaded.session), std::move(loaded.input_name), std::move(loaded.output_name),
                      ModelTimings{}, 0.45f};
}

Result<std::vector<YoloxDetection>> YoloxModel::detect(const RgbImage& rgb) {
    ModelClock clock;
    // The picture is stretched on each axis separately, with no padding, which is why decoding
    // needs two scale factors.
    auto resized = VT_TRY(resize(rgb, YOLOX_WIDTH, YOLOX_HEIGHT));

    auto input = VT_TRY(Tensor::float32({1, 3, YOLOX_HEIGHT, YOLOX_WIDTH}));
    // Planes B, G, R of raw 0..255 values.
    fill_planes(resized, input.floats(), YOLOX_WIDTH, ChannelOrder::bgr,
                [](std::uint8_t v, std::size_t) { return static_cast<float>(v); });
    clock.input_filled();

    auto output = VT_TRY(session.run(input_name, input, output_name));
    clock.run_returned();
    auto shape = VT_TRY(output.shape());
    // The values are a view into the output tensor, so it must outlive the decoding.
    auto values = VT_TRY(output.floats());
    auto detections = decode_yolox_output(shape, values, rgb.width, rgb.height, score_min);
    // Like the early returns above, this one comes before the timings are added, so a failed call
    // leaves them unchanged.
    if (!detections) return detections;
    clock.add_to(timings);
    return detections;
}

Result<People> detect_people(YoloxModel& model, const RgbImage& rgb) {
    auto detections = VT_TRY(model.detect(rgb));
    return split_people(detections);
}

Result<std::vector<YoloxDetection>> decode_yolox_output(std::span<const std::int64_t> shape,
                                                        std::span<const float> values, std::uint32_t width,
                                                        std::uint32_t height, float score_min) {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    if (shape.size() == 2) {
        rows = shape[0];
        columns = shape[1];
    } else if (shape.size() == 3 && shape[0] == 1) {
        rows = shape[1];
        columns = shape[2];
    } else {
        return make_error("YOLOX: неожиданная форма выхода [{}], нужна [N,7]", fmt::join(shape, ", "));
    }
    if (columns != 7) return make_error("YOLOX: в выходе {} колонок, нужно 7", columns);
    // The element count answers the shape; a negative or oversized row count reads nothing more.
    const std::size_t row_count =
        rows > 0 ? std::min<std::size_t>(static_cast<std::size_t>(rows), values.size() / 7) : 0;

    // A 4000 pixel wide picture gives 4000 / 640 = 6.25, so x = 64 in the input becomes 400.
    const float sx = static_cast<float>(width) / static_cast<float>(YOLOX_WIDTH);
    const float sy = static_cast<float>(height) / static_cast<float>(YOLOX_HEIGHT);
    std::vector<YoloxDetection> detections;
    for (std::size_t r = 0; r < row_count; ++r) {
        const std::span<const float> row = values.subspan(r * 7, 7);
        // One NaN or infinity drops the whole row, even in the unused batch column. A NaN score
        // would otherwise pass the threshold test, because comparing with NaN is false.
        bool finite = true;
        for (const float v : row) finite = finite && std::isfinite(v);
        if (!finite) continue;
        // The fraction is cut off, so 1.5 counts as class 1 and -0.5 as class 0.
        const std::int64_t class_id = saturate_i64(row[1]);
        if (class_id != YOLOX_CLASS_BODY && class_id != YOLOX_CLASS_HEAD) continue;
        const float score = row[2];
        if (score < score_min) continue;
        const float x1 = row[3] * sx;
        const float x2 = row[5] * sx;
        if (x1 >= x2) continue;
        const float y1 = row[4] * sy;
        const float y2 = row[6] * sy;
        if (y1 >= y2) continue;
        detections.push_back({{x1, y1, x2 - x1, y2 - y1, score}, static_cast<std::uint32_t>(class_id)});
    }
    return detections;
}

People split_people(const std::vector<YoloxDetection>& detections) {
    People people;
    // The cast keeps the box and score and drops the class. Whatever is not a head lands in
    // bodies, so other classes must be filtered out beforehand.
    for (const YoloxDetection& d : detections) {
        (d.class_id == YOLOX_CLASS_HEAD ? people.heads : people.bodies).push_back(static_cast<const PersonBox&>(d));
    }
    return people;
}

}  // namespace vt_photo_core::ai
