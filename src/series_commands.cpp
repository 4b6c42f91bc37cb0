// Series: grouping the frames of the open folder into series.
#include "command_handlers.hpp"

#include "series/series.hpp"

namespace marlowen {
namespace {

// [{"ids", "protected", "candidates", "demoted"}, ...]
Json series_json(const std::vector<series::SeriesDto>& groups) {
    Json answer = Json::array();
    for (const series::SeriesDto& group : groups) {
        Json object = Json::object();
        object["ids"] = group.ids;
        object["protected"] = group.is_protected;
        object["candidates"] = group.candidates;
        object["demoted"] = group.demoted;
        answer.push_back(std::move(object));
    }
    return answer;
}

}  // namespace

namespace handlers {

Result<Json> group_series(const Args& args, Context& context) {
    const std::vector<series::FrameTimeDto> frames = VT_TRY(args.frame_times("frames"));
    const std::int64_t gap = VT_TRY(args.optional_int64("gapMs", series::default_gap_ms));
    const std::uint32_t max_dist = VT_TRY(args.optional_uint32("maxDist", series::default_max_dist));
    return series_json(series::group_series(context.state, frames, gap, max_dist));
}

}  // namespace handlers

}  // namespace marlowen
