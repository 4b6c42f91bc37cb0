// Frames and images: previews, histograms and focus peaking.
#include "command_handlers.hpp"

namespace marlowen {
namespace handlers {

Result<Json> preview(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    return not_available("preview");
}

Result<Json> histogram(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    return not_available("histogram");
}

Result<Json> focus_peak(const Args& args, Context&) {
    VT_TRY(args.text("src"));
    VT_TRY(args.number("threshold"));
    return not_available("focus_peak");
}

}  // namespace handlers

}  // namespace marlowen
