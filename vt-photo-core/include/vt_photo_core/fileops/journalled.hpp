// Journalled file actions of a session: moving rejected photos into `_Rejected` and back, the
// undo step that first puts a rejected photo back, and the recovery that settles actions cut off
// by a crash.
//
// Every file of a batch costs two journal records sharing the batch's operation number: an intent
// before the file is touched and a done record with its `Outcome` after. From these records the
// session knows what lies in `_Rejected` (`rejected_view`), and at the next opening of the shoot
// `recover_interrupted` writes the missing done record of every intent that has none, judging by
// what is on disk; it never moves a file.
//
//   Result<std::vector<FileOpResult>> moved = move_to_rejected(session, {root / "a.jpg"});
//   Result<std::optional<std::filesystem::path>> undone = undo(session);
//   Result<std::vector<RecoveryNote>> notes = recover_interrupted(session);   // right after open
//
// These are free functions of the module over the open `Session`, whose mutex the caller holds for
// the whole batch, undo or recovery; they write only through `Session::append`.
//
// A batch runs in slices of a few dozen files (slices.hpp): the slice's intents are
// written and flushed together before any of its files moves, its done records together after.
// A crash can therefore leave several intents open, never a moved file without its intent;
// recovery settles each by what is on disk. Between slices a batch calls the caller's `BatchPause`,
// where the caller may let go of the session and let a single decision in; the batch keeps no
// hold on the session's contents across it.
//
// Paths read back from the journal are trusted only after a check: a move back out of `_Rejected`
// goes only from a place under `root/_Rejected` to a place in the shoot outside the result
// folders; anything else answers a failure and moves nothing.
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/fileops/paths.hpp"
#include "vt_photo_core/journal/journal.hpp"
#include "vt_photo_core/journal/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vt_photo_core::fileops {

// One path of a batch with what became of it: the photo's path for a move into `_Rejected` or a
// send to the trash, its path inside `_Rejected` for a move back.
struct FileOpResult {
    std::filesystem::path path;
    Outcome outcome;
    bool operator==(const FileOpResult&) const = default;
};

// A photo the journal moved into `_Rejected`: where it lay and where it lies now.
struct RejectedMove {
    std::filesystem::path origin;
    std::filesystem::path current;
    bool operator==(const RejectedMove&) const = default;
};

// An intent record without a done record.
struct OpenIntent {
    std::filesystem::path src;
    std::optional<std::filesystem::path> dst;
    std::uint64_t op = 0;
    IntentKind kind = IntentKind::to_rejected;
    bool operator==(const OpenIntent&) const = default;
};

// How recovery judged an interrupted action.
enum class RecoveryCode {
    not_started = 0,      // the file is still at its source
    completed = 1,        // the file is at its target and gone from its source
    lost = 2,             // the file is at neither place
    probably_in_bin = 3,  // a trash action whose file is gone from its source
    both = 4,             // the file is at its source and at its target
};

// "NotStarted", "Completed", "Lost", "ProbablyInBin", "Both".
std::string_view recovery_code_name(RecoveryCode code);

struct RecoveryNote {
    OpenIntent intent;
    RecoveryCode code;
};

// Called between the slices of a long batch; see above. Empty: the batch runs straight through.
using BatchPause = std::function<void()>;

// Where a slice of a batch ends: at 64 files (each holds two folders open while it waits for its
// move), or sooner once the slice has taken 100 ms. Every long batch of the application keeps
// this one measure between its pauses. A journalled batch also keeps its slices to the pace of
// the last one (slices.hpp), by a clock made for fewer files.
class SliceClock {
public:
    static constexpr std::size_t most_files = 64;
    static constexpr std::chrono::milliseconds longest{100};

    SliceClock() = default;
    // At most `most` files (1 to `most_files`).
    explicit SliceClock(std::size_t most) : most_(std::clamp<std::size_t>(most, 1, most_files)) {}

    // Whether a slice of `files` files, begun when the clock was made, is full.
    bool full(std::size_t files) const {
        return files >= most_ || (files > 0 && std::chrono::steady_clock::now() - start_ >= longest);
    }

private:
    std::size_t most_ = most_files;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Pauses a loop over many items between slices of them, as `SliceClock` measures them; never
// after the last item.
//
//   PauseBetween between(pause);
//   for (std::size_t i = 0; i < items.size(); ++i) { work(items[i]); between.after_one(i + 1 < items.size()); }
class PauseBetween {
public:
    explicit PauseBetween(const BatchPause& pause) : pause_(pause) {}

    // After one item, with `more` still to come.
    void after_one(bool more) {
        if (!pause_ || !more || !clock_.full(++in_slice_)) return;
        pause_();
        clock_ = {};
        in_slice_ = 0;
    }

private:
    const BatchPause& pause_;
    SliceClock clock_;
    std::size_t in_slice_ = 0;
};

// Whether a move back out of `_Rejected` resets a reject verdict to none.
enum class ResetVerdict { no, yes };

// The outcome text recovery writes for a trash action whose file is gone from its place.
inline constexpr std::string_view interrupted_in_trash_text =
    "прервано во время удаления в Корзину - файла нет на месте, поищите его в Корзине";

// Journal writers for file actions: an intent ("dst" only when given) and a done record, path
// texts with invalid UTF-8 replaced. They answer the append's error.
Result<void> log_intent(Session& session, std::uint64_t op, IntentKind kind, const std::filesystem::path& src,
                        const std::optional<std::filesystem::path>& dst);
Result<void> log_done(Session& session, std::uint64_t op, const std::filesystem::path& src, const Outcome& outcome);

// The move primitive as an outcome: moved with the target as text, or failed with the reason
// ("цель уже существует: {} - не перезаписываем", "не создать папку {}: {}", "{} (код {:#x})").
Outcome move_no_overwrite(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves photos of the shoot into `_Rejected`, keeping their paths below the root. One operation
// number for the batch (used up even when nothing is journalled); a path outside the shoot,
// already in `_Rejected`, not UTF-8 (the journal could not name it exactly) or not leading to a
// regular file without a link (`find_shoot_photo`: missing, a folder, a FIFO, a link) answers
// failed with no records. A journal error fails the whole call.
Result<std::vector<FileOpResult>> move_to_rejected(Session& session, const std::vector<std::filesystem::path>& paths,
                                                   const BatchPause& pause = {});

// Moves photos back out of `_Rejected` to their origin. Before anything is journalled each move is
// checked: the file in `_Rejected` must be the one recorded for the photo (same size, and the same
// modification time or first 64 KiB, as the decision's key has them) and its old place free;
// otherwise it answers failed and writes nothing. With `ResetVerdict::yes` a photo moved back
// whose decision in force is reject gets no verdict (stars and label kept, actor human).
Result<std::vector<FileOpResult>> restore_moves(Session& session, const std::vector<RejectedMove>& moves,
                                                ResetVerdict reset, const BatchPause& pause = {});
// `restore_moves` with the reject verdicts reset; the application runs it over `rejected_view`.
Result<std::vector<FileOpResult>> restore_rejected(Session& session, const std::vector<RejectedMove>& moves,
                                                   const BatchPause& pause = {});

// What the journal says lies in `_Rejected`: one entry per origin, at its latest place. A file
// moved back, or sent on to the trash, is no longer listed. In no particular order.
std::vector<RejectedMove> rejected_view(const Session& session);

// The regular files in `_Rejected` that no record accounts for, each with the place its path under
// `_Rejected` names in the shoot as `origin` (root/_Rejected/sub/a.jpg → root/sub/a.jpg); sorted
// by `current`. A file is accounted for when `rejected_view` says a moved photo lies at its place.
// What is left is a photo whose intent line was lost to a damaged journal, or a file the user put
// there by hand: nothing moves either of them unless the user asks (`restore_rejected` over this
// list). `_Rejected` is looked for in any ASCII case and walked from the shoot's descriptor without
// following a link; names that are not UTF-8 are left out, since no move of ours made them.
std::vector<RejectedMove> unrecorded_rejected(const Session& session);
// The same against a `rejected_view` the caller already holds.
std::vector<RejectedMove> unrecorded_rejected(const Session& session, const std::vector<RejectedMove>& view);

// One undo step: the photo whose decision was undone and, when the journal had moved it into
// `_Rejected` but it is no longer there as recorded, why it was not moved back.
struct UndoneStep {
    std::filesystem::path photo;
    std::optional<std::string> not_moved_back;
    // The photo's decision in force right after this step (before the older steps of the same
    // call were undone); none when it has none.
    std::optional<Decision> decision_after;
};

// Undoes the decision in force last; a photo the journal moved into `_Rejected` is first moved
// back. When the move back cannot even start, nothing is journalled for it; then:
// - its old place is taken (or a folder on the way cannot be used): the undo fails with "кадр не
//   удалось вернуть на место, решение не отменено: {}" and the decision stays, since the user can
//   clear the place and try again;
// - the file is not in `_Rejected` as recorded (renamed, removed, or a different file lies there):
//   no move could ever bring it back, so the decision is undone alone and `not_moved_back` tells
//   why; earlier decisions stay reachable.
// Answers none when there was nothing to undo.
Result<std::optional<UndoneStep>> undo(Session& session);

// Up to `n` undo steps, the most recent first, each as `undo` takes it, in two parts. First the
// photos of the steps that the journal moved into `_Rejected` go back, in slices with pauses
// between; the decisions stay. Then one journal group undoes the steps whose photos are back (or
// could never come back). A step whose photo's old place is taken ends the undo before it: the
// steps above it are undone, and the answer is the error `undo` gives. Decisions recorded during
// the pauses lie above the steps in the history: the group takes them off first and records them
// again after, so that exactly the `n` steps are undone and those decisions stay in force.
Result<std::vector<UndoneStep>> undo_many(Session& session, std::uint64_t n, const BatchPause& pause = {});

// Whether an intent of operation `op` still lacks its done record.
bool intent_is_open(const Session& session, std::uint64_t op, const IntentEntry& intent);

// Every open intent, by operation number and then by source path (component by component).
std::vector<OpenIntent> open_intents(const Session& session);

// Settles every open intent by what is on disk, writing its done record. Answers one note per
// intent settled, in that order. It moves nothing, but finishes the two half-done states the
// rename roads can leave: a file with both names (same device and inode) loses its old name and
// counts as completed; an empty file at the target while the source still exists is our own
// reservation and is removed (not started). A non-empty file is never removed.
Result<std::vector<RecoveryNote>> recover_interrupted(Session& session);

}  // namespace vt_photo_core::fileops
