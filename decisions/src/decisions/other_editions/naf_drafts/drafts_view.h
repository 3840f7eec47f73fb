// The drafts of one growth map as the person and the tools see them: the batch cards with their
// items and feedback, the proposed drafts that wait for a batch, and what is wrong on the way.
// Computed from a notes snapshot; no input or output of its own.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_drafts/draft_records.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct DraftsView {
  std::vector<Batch> batches;    // in path order
  std::vector<Draft> unbatched;  // by date (undated first), then slug
  Problems problems;
  friend bool operator==(const DraftsView&, const DraftsView&) = default;
};
template <class V>
void describe(V& v, DraftsView& r) {
  using codec::field;
  v.record("DraftsView");
  v(field("batches", r.batches));
  v(field("unbatched", r.unbatched));
  v(field("problems", r.problems));
}

// The view of the growth map `map`: draft cards lying directly in its "drafts/" and
// "campaigns/" folders, batch cards in "drafts/". None when the snapshot has no map.md for it.
std::optional<DraftsView> build_drafts_view(const NotesSnapshot& notes, std::string_view map);

// True when the batch is not done, lists at least one draft, and every listed draft was found
// and has a `status` other than "proposed": the person decided them all.
bool batch_is_settled(const Batch& batch);

}  // namespace tavrin::decisions
