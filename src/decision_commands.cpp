// Decisions: verdicts, ratings and labels, the counts, undo and redo.
#include "command_handlers.hpp"

namespace marlowen {
namespace handlers {

Result<Json> set_verdict(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    VT_TRY(args.verdict("verdict"));
    return not_available("set_verdict");
}

Result<Json> set_verdicts(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    VT_TRY(args.verdict("verdict"));
    return not_available("set_verdicts");
}

Result<Json> set_rating(const Args& args, Context&) {
    VT_TRY(args.text("path"));
    VT_TRY(args.byte("stars"));
    VT_TRY(args.optional_byte("label"));
    return not_available("set_rating");
}

Result<Json> set_ratings(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    VT_TRY(args.byte("stars"));
    return not_available("set_ratings");
}

Result<Json> set_labels(const Args& args, Context&) {
    VT_TRY(args.texts("paths"));
    VT_TRY(args.optional_byte("label"));
    return not_available("set_labels");
}

Result<Json> counts(const Args&, Context&) { return not_available("counts"); }

Result<Json> undo(const Args&, Context&) { return not_available("undo"); }

Result<Json> undo_many(const Args& args, Context&) {
    VT_TRY(args.count("n"));
    return not_available("undo_many");
}

Result<Json> redo(const Args&, Context&) { return not_available("redo"); }

}  // namespace handlers

}  // namespace marlowen
