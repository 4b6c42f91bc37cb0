// Series: grouping the frames of the open folder into series.
#include "command_handlers.hpp"

namespace marlowen {
namespace handlers {

Result<Json> group_series(const Args& args, Context&) {
    VT_TRY(args.frame_times("frames"));
    VT_TRY(args.optional_int64("gapMs", 10'000));
    VT_TRY(args.optional_uint32("maxDist", 90));
    return not_available("group_series");
}

}  // namespace handlers

}  // namespace marlowen
