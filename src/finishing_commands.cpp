// Finishing: the reject folder, the trash, copies of the selected frames and sidecars.
#include "command_handlers.hpp"

namespace marlowen {
namespace handlers {

Result<Json> move_to_rejected(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    return not_available("move_to_rejected");
}

Result<Json> restore_rejected(const Args&, Context&) { return not_available("restore_rejected"); }

Result<Json> rejected_stats(const Args&, Context&) { return not_available("rejected_stats"); }

Result<Json> recycle_preflight(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    return not_available("recycle_preflight");
}

Result<Json> recycle(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    return not_available("recycle");
}

Result<Json> copy_to_selected(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    return not_available("copy_to_selected");
}

Result<Json> write_xmp(const Args& args, Context&) {
    VT_TRY(args.xmp_items("items"));
    return not_available("write_xmp");
}

}  // namespace handlers

}  // namespace marlowen
