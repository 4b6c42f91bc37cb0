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

// The frames of a grouping call, each an object or an array of its four fields.
Result<std::vector<series::FrameTimeDto>> frame_times(const Args& args, std::string_view key) {
    static const RecordShape shape{"a FrameTimeDto record", {"id", "takenMs", "exposureBiasEv", "phash"}, "id"};
    return args.records<series::FrameTimeDto>(key, shape, [](const RecordFields& f) -> Result<series::FrameTimeDto> {
        series::FrameTimeDto frame;
        frame.id = VT_TRY(text_field(*f[0]));
        if (!f[1]->is_null()) frame.taken_ms = VT_TRY(int64_field(*f[1]));
        if (!f[2]->is_null()) frame.exposure_bias_ev = VT_TRY(number_field(*f[2]));
        if (!f[3]->is_null()) frame.phash = VT_TRY(text_field(*f[3]));
        return frame;
    });
}

}  // namespace

namespace handlers {

Result<Json> group_series(const Args& args, Context& context) {
    const std::vector<series::FrameTimeDto> frames = VT_TRY(frame_times(args, "frames"));
    const std::int64_t gap = VT_TRY(args.optional_int64("gapMs", series::default_gap_ms));
    const std::uint32_t max_dist = VT_TRY(args.optional_uint32("maxDist", series::default_max_dist));
    return series_json(series::group_series(context.state, frames, gap, max_dist));
}

}  // namespace handlers

}  // namespace marlowen
