/*
 * Ranks the frames of a group that have signals, names the best as candidates and lists green
 * frames left out as demoted. Ids, signals and fused results are kept in step by index, so all
 * three must stay in the same order.
 */
#include "series/proposals.hpp"

#include "vt_photo_core/scoring/fusion.hpp"

#include <algorithm>
#include <utility>

namespace marlowen::series {
namespace {

namespace core = vt_photo_core;

constexpr std::size_t most_candidates = 3;

}  // namespace

void propose(SeriesDto& group, const SignalsById& signals) {
    // Cleared first, so each early return leaves no stale proposals.
    group.candidates.clear();
    group.demoted.clear();
    if (signals.empty()) return;

    std::vector<const std::string*> record_ids;
    std::vector<core::FrameSignals> records;
    for (const std::string& id : group.ids) {
        auto found = signals.find(id);
        if (found == signals.end()) continue;
        // Points into group.ids, which must not change until the function ends.
        record_ids.push_back(&id);
        records.push_back(found->second);
    }
    if (records.empty()) return;

    const std::vector<core::FusedFrame> fused =
        core::fuse_group(records, group.is_protected ? core::Proposals::off : core::Proposals::on);

    std::vector<std::pair<std::uint64_t, const std::string*>> eligible;
    std::size_t ranked = 0;
    for (std::size_t i = 0; i < fused.size(); ++i) {
        if (!fused[i].rank) continue;
        ++ranked;
        if (fused[i].proposal == core::Verdict::keep) eligible.emplace_back(*fused[i].rank, record_ids[i]);
    }
    std::sort(eligible.begin(), eligible.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Equal ranks are settled by id, which keeps the result the same from run to run.
        return *a.second < *b.second;
    });

    // An ordinary series never names all its ranked frames; a bracket keeps its best three.
    std::size_t wanted = ranked;
    // Three ranked frames in an ordinary series allow min(2, 3) = 2 candidates, five allow 3. A
    // single ranked frame skips this line, as ranked - 1 would leave it none.
    if (ranked > 1) wanted = std::min(group.is_protected ? ranked : ranked - 1, most_candidates);
    for (std::size_t i = 0; i < eligible.size() && i < wanted; ++i) group.candidates.push_back(*eligible[i].second);

    if (group.is_protected) return;
    const auto taking_part = std::count_if(records.begin(), records.end(),
                                           [](const core::FrameSignals& record) { return !record.excluded; });
    // With fewer than two frames not excluded there is no comparison to lose, so nothing is
    // demoted.
    if (taking_part < 2) return;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!fused[i].rank) continue;
        const std::string& id = *record_ids[i];
        if (std::find(group.candidates.begin(), group.candidates.end(), id) != group.candidates.end()) continue;
        if (core::final_score(records[i]).band == core::Band::green) group.demoted.push_back(id);
    }
}

}  // namespace marlowen::series
