// Frames and images: previews, histograms and focus peaking.
#include "command_handlers.hpp"

#include "frames/image_commands.hpp"

namespace marlowen {
namespace handlers {

Result<Json> preview(const Args& args, Context& context) {
    std::string path = VT_TRY(args.text("path"));
    return preview_command(context.state, context.app, std::move(path));
}

Result<Json> histogram(const Args& args, Context& context) {
    std::string path = VT_TRY(args.text("path"));
    return histogram_command(context.state, context.app, std::move(path));
}

Result<Json> focus_peak(const Args& args, Context& context) {
    std::string source = VT_TRY(args.text("src"));
    const float threshold = VT_TRY(args.number("threshold"));
    return focus_peak_command(context.state, context.app, std::move(source), threshold);
}

}  // namespace handlers

}  // namespace marlowen
