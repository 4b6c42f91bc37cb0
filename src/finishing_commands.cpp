// Finishing: the reject folder, the trash, copies of the selected frames and sidecars.
#include "command_handlers.hpp"

#include "finishing/finish.hpp"
#include "finishing/rejects.hpp"

namespace marlowen {
namespace handlers {

Result<Json> move_to_rejected(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return finishing::move_to_rejected(context.state, paths);
}

Result<Json> restore_rejected(const Args&, Context& context) { return finishing::restore_rejected(context.state); }

Result<Json> rejected_stats(const Args&, Context& context) { return finishing::rejected_stats(context.state); }

Result<Json> recycle_preflight(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return finishing::recycle_preflight(context.state, paths);
}

Result<Json> recycle(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return finishing::recycle(context.state, paths);
}

Result<Json> copy_to_selected(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    return finishing::copy_to_selected(context.state, context.app, paths);
}

Result<Json> write_xmp(const Args& args, Context& context) {
    const std::vector<XmpItem> items = VT_TRY(args.xmp_items("items"));
    return finishing::write_xmp(context.state, context.app, items);
}

}  // namespace handlers

}  // namespace marlowen
