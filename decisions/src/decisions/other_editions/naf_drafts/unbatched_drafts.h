// The drafts that still wait to be put before the person: proposed, and listed by no batch
// that is still in progress.
#pragma once

#include <vector>

#include "decisions/other_editions/naf_drafts/draft_records.h"

namespace tavrin::decisions {

// Copies of the drafts whose `status` is exactly "proposed" and whose `slug` no item of a batch
// names, counting every batch whose `status` is not exactly "done". Comparisons are byte for
// byte (no trimming, no case folding); matching is by slug alone. The result keeps the input
// order and shares nothing with the inputs. Cannot fail.
std::vector<Draft> unbatched_drafts(const std::vector<Draft>& drafts, const std::vector<Batch>& batches);

}  // namespace tavrin::decisions
