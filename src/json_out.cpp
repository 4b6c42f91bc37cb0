#include "json_out.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace marlowen {

Json json_float(float value) {
    if (!std::isfinite(value)) return nullptr;
    // fmt writes the shortest decimal that reads back as the same float; read as a double, that
    // decimal is then written again unchanged by the JSON writer, which also picks the shortest form.
    const std::string shortest = fmt::format("{}", value);
    double widened = 0;
    std::from_chars(shortest.data(), shortest.data() + shortest.size(), widened);  // not locale-bound
    return widened;
}

Json json_float(std::optional<float> value) {
    if (!value) return nullptr;
    return json_float(*value);
}

Json json_double(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

Json json_path(const std::filesystem::path& path) { return vt_photo_core::path_text(path); }

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace marlowen
