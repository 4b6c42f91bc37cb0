/*
 * Runs a long batch in slices, with a pause between them, and journals each slice around its work.
 * in_slices sizes each slice after the first from the time the one before it took.
 * journalled_slice writes all intents before acting and the outcomes after, so an intent without
 * its outcome marks work that may have been cut short.
 */
#include "vt_photo_core/fileops/slices.hpp"

#include "vt_photo_core/base/text.hpp"

namespace vt_photo_core::fileops {
namespace {

// How many items fit in `SliceClock::longest` at the pace of `done` items in `took`.
std::size_t paced(std::size_t done, std::chrono::steady_clock::duration took) {
    // In whole microseconds: 8 files done in a fifth of the budget give 40 for the next slice. A
    // time that rounds to zero would divide by zero, so it gets the full size.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    if (micros <= 0) return SliceClock::most_files;
    const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(SliceClock::longest).count();
    return static_cast<std::size_t>(static_cast<std::int64_t>(done) * budget / micros);
}

}  // namespace

Result<std::vector<Outcome>> journalled_slice(Session& session, std::uint64_t op, IntentKind kind,
                                              const std::vector<SliceIntent>& intents,
                                              const std::function<std::vector<Outcome>()>& act) {
    if (intents.empty()) return std::vector<Outcome>();
    std::vector<Event> records;
    records.reserve(intents.size());
    for (const SliceIntent& intent : intents) {
        Event::Intent record{op, kind, path_text(intent.src), std::nullopt};
        if (intent.dst) record.dst = path_text(*intent.dst);
        records.emplace_back(std::move(record));
    }
    VT_TRY(session.append_group(records));

    std::vector<Outcome> outcomes = act();
    records.clear();
    // Outcomes pair with intents by position; an intent beyond the end of a shorter list gets no
    // Done record.
    for (std::size_t i = 0; i < intents.size() && i < outcomes.size(); ++i) {
        records.emplace_back(Event::Done{op, path_text(intents[i].src), outcomes[i]});
    }
    VT_TRY(session.append_group(records));
    return outcomes;
}

Result<void> in_slices(std::size_t total, const BatchPause& pause,
                       const std::function<Result<std::size_t>(std::size_t next, const SliceClock& clock)>& slice) {
    std::size_t next = 0;
    // The first slice is small: the pace of the files is not known yet.
    std::size_t most = first_slice_files;
    while (next < total) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t first = next;
        next = VT_TRY(slice(next, SliceClock(most)));
        // Leaves before the pause, so none follows the last slice.
        if (next >= total) break;
        most = paced(next > first ? next - first : 1, std::chrono::steady_clock::now() - start);
        if (pause) pause();
    }
    return {};
}

}  // namespace vt_photo_core::fileops
