// Named points inside the journalled file actions, for the crash tests: a test installs a hook
// that ends the process (`_exit`) at one of them and then checks what the next opening of the
// shoot makes of it. Without a hook (always, outside tests) passing a point does nothing.
//
//   set_file_op_stage_hook([](FileOpStage stage) { if (stage == FileOpStage::after_move) _exit(0); });
#pragma once

namespace vt_photo_core::fileops {

enum class FileOpStage {
    after_intent,           // one file's intent record is written, the file not yet touched
    after_move,             // the file is moved, its done record not yet written
    before_done,            // right before the done record is written
    after_link,             // link road: the new name exists, the old one not yet removed
    after_reservation,      // reservation road: the empty target exists, the file not yet renamed
    after_recycle_intents,  // the intents of a slice of a trash batch are written, none of its files sent
    after_trash,            // one file of a trash batch is in the trash
};

using FileOpStageHook = void (*)(FileOpStage stage);

// Installs the process-wide hook (null removes it), for the renames of the Linux layer too. Not
// thread-safe: install before the action.
void set_file_op_stage_hook(FileOpStageHook hook);

// Calls the hook, if any.
void file_op_stage(FileOpStage stage);

}  // namespace vt_photo_core::fileops
