/*
 * Goes through the drafts once and, for each proposed one, searches the items of the unfinished
 * batches for its slug, so the cost grows with drafts times items.
 */
#include "decisions/other_editions/naf_drafts/unbatched_drafts.h"

#include <algorithm>

namespace tavrin::decisions {
namespace {

bool held_by_batch_in_progress(const std::string& slug, const std::vector<Batch>& batches) {
  for (const auto& batch : batches) {
    // Skips this batch only: a later unfinished batch may list the same slug.
    if (batch.status == "done") continue;
    if (std::ranges::any_of(batch.items, [&](const BatchItem& item) { return item.draft == slug; }))
      return true;
  }
  return false;
}

}  // namespace

std::vector<Draft> unbatched_drafts(const std::vector<Draft>& drafts, const std::vector<Batch>& batches) {
  std::vector<Draft> waiting;
  for (const auto& draft : drafts) {
    if (draft.status != "proposed") continue;
    if (held_by_batch_in_progress(draft.slug, batches)) continue;
    waiting.push_back(draft);
  }
  return waiting;
}

}  // namespace tavrin::decisions
