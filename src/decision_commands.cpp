// Decisions: verdicts, ratings and labels, the counts, undo and redo.
#include "command_handlers.hpp"

#include "decisions/decisions.hpp"

namespace marlowen {
namespace handlers {

Result<Json> set_verdict(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    const Verdict verdict = VT_TRY(args.verdict("verdict"));
    return decisions::set_verdict(context.state, path, verdict);
}

Result<Json> set_verdicts(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const Verdict verdict = VT_TRY(args.verdict("verdict"));
    return decisions::set_verdicts(context.state, paths, verdict);
}

Result<Json> set_rating(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    const std::uint8_t stars = VT_TRY(args.byte("stars"));
    const std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));
    return decisions::set_rating(context.state, path, stars, label);
}

Result<Json> set_ratings(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const std::uint8_t stars = VT_TRY(args.byte("stars"));
    return decisions::set_ratings(context.state, paths, stars);
}

Result<Json> set_labels(const Args& args, Context& context) {
    const std::vector<std::string> paths = VT_TRY(args.texts("paths"));
    const std::optional<std::uint8_t> label = VT_TRY(args.optional_byte("label"));
    return decisions::set_labels(context.state, paths, label);
}

Result<Json> counts(const Args&, Context& context) { return decisions::counts(context.state); }

Result<Json> undo(const Args&, Context& context) { return decisions::undo(context.state); }

Result<Json> undo_many(const Args& args, Context& context) {
    const std::uint64_t n = VT_TRY(args.count("n"));
    return decisions::undo_many(context.state, n);
}

Result<Json> redo(const Args&, Context& context) { return decisions::redo(context.state); }

}  // namespace handlers

}  // namespace marlowen
