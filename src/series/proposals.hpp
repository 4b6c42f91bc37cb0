// Series proposals: which frames of a group are worth keeping, judged as a group. The analysed
// frames of the group (those whose signals the series cache holds) are fused together; the
// candidates are the best-ranked frames proposed keep (at most three, and in an ordinary series
// never all of them), the demoted frames those that would be green on their own but are not
// candidates.
//
//   propose(group, cache.signals);   // fills group.candidates and group.demoted
#pragma once

#include "series/series.hpp"

namespace marlowen::series {

// Fills the group's candidates and demoted lists from the ids found in `signals` (exact text).
void propose(SeriesDto& group, const SignalsById& signals);

}  // namespace marlowen::series
