// Frames and images: previews, histograms and focus peaking.
#include "command_handlers.hpp"

#include "frames/shoot_images.hpp"

#include <array>

namespace marlowen {
namespace {

// The position in the list is the level, so all 256 entries are sent in order, zeros included.
Json levels_json(const std::array<float, 256>& levels) {
    Json list = Json::array();
    for (const float level : levels) list.push_back(json_float(level));
    return list;
}

}  // namespace

Json histogram_json(const Histogram& histogram) {
    Json answer = Json::object();
    answer["r"] = levels_json(histogram.r);
    answer["g"] = levels_json(histogram.g);
    answer["b"] = levels_json(histogram.b);
    answer["luma"] = levels_json(histogram.luma);
    return answer;
}

namespace handlers {

// The answer is the path of a preview file in the cache, which the page may hand back to
// focus_peak as "src".
Result<Json> preview(const Args& args, Context& context) {
    std::string path = VT_TRY(args.text("path"));
    return Json(VT_TRY(shoot_preview(context.state, context.app, std::move(path))));
}

Result<Json> histogram(const Args& args, Context& context) {
    std::string path = VT_TRY(args.text("path"));
    return histogram_json(VT_TRY(shoot_histogram(context.state, context.app, std::move(path))));
}

// The source may be a photo of the open shoot or a preview made for it. Once the views are
// cleared, as when another folder opens, the same preview path is refused.
Result<Json> focus_peak(const Args& args, Context& context) {
    std::string source = VT_TRY(args.text("src"));
    const float threshold = VT_TRY(args.number("threshold"));
    return Json(VT_TRY(shoot_focus_peak(context.state, context.app, std::move(source), threshold)));
}

}  // namespace handlers

}  // namespace marlowen
