// The handlers of the commands, for the router's table. Each takes its arguments in the order of
// the command table, so that the first argument that cannot be taken is the one reported.
#pragma once

#include "commands.hpp"

namespace marlowen::handlers {

// Status (commands.cpp).
Result<Json> ai_status_command(const Args& args, Context& context);

// Scan (scan_commands.cpp).
Result<Json> open_folder(const Args& args, Context& context);
Result<Json> startup_folder_command(const Args& args, Context& context);
Result<Json> cancel_scan(const Args& args, Context& context);

// Decisions (decision_commands.cpp).
Result<Json> set_verdict(const Args& args, Context& context);
Result<Json> set_verdicts(const Args& args, Context& context);
Result<Json> set_rating(const Args& args, Context& context);
Result<Json> set_ratings(const Args& args, Context& context);
Result<Json> set_labels(const Args& args, Context& context);
Result<Json> counts(const Args& args, Context& context);
Result<Json> undo(const Args& args, Context& context);
Result<Json> undo_many(const Args& args, Context& context);
Result<Json> redo(const Args& args, Context& context);

// Series (series_commands.cpp).
Result<Json> group_series(const Args& args, Context& context);

// Finishing (finishing_commands.cpp).
Result<Json> move_to_rejected(const Args& args, Context& context);
Result<Json> restore_rejected(const Args& args, Context& context);
Result<Json> rejected_stats(const Args& args, Context& context);
Result<Json> recycle_preflight(const Args& args, Context& context);
Result<Json> recycle(const Args& args, Context& context);
Result<Json> copy_to_selected(const Args& args, Context& context);
Result<Json> write_xmp(const Args& args, Context& context);

// Frames and images (frame_commands.cpp).
Result<Json> preview(const Args& args, Context& context);
Result<Json> histogram(const Args& args, Context& context);
Result<Json> focus_peak(const Args& args, Context& context);

}  // namespace marlowen::handlers
