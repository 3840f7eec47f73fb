// The dry run of a sync: fetches "origin", then says what bringing the remote branch in would do
// (adopt, fast-forward or merge) without touching the work tree, the index or any reference
// other than the remote-tracking ones the fetch updates.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/vault/merge_plan.h"

namespace tavrin::services::vault {

struct VaultRepo;

struct SyncPlan {
  std::string kind;  // "no-upstream", "adopt", "up-to-date", "fast-forward" or "merge"
  bool fetched = false;
  std::optional<std::string> ours;
  std::optional<std::string> theirs;
  std::vector<PlanEntry> files;
  std::size_t conflicts = 0;
  bool would_write = false;
};

template <class V>
void describe(V& v, SyncPlan& r) {
  using codec::field;
  v.record("SyncPlan");
  v(field("kind", r.kind));
  v(field("fetched", r.fetched));
  v(field("ours", r.ours));
  v(field("theirs", r.theirs));
  v(field("files", r.files));
  v(field("conflicts", r.conflicts));
  v(field("would_write", r.would_write));
}

// Fails with the fetch's error, or libgit2's when the repository or the merge plan cannot be read.
Result<SyncPlan> plan_sync(const VaultRepo& repo);

}  // namespace tavrin::services::vault
