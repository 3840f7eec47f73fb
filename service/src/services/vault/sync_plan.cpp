/*
 * Works out a sync as a chain of early exits: fetch, look for the remote branch, look for a local
 * commit, then compare the two histories. Each stage fills in more of the plan, so a plan returned
 * early keeps the defaults for whatever was not reached.
 */
#include "services/vault/sync_plan.h"

#include <fmt/format.h>

#include "services/vault/git_util.h"
#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::vault {

Result<SyncPlan> plan_sync(const VaultRepo& repo) {
  SyncPlan plan;
  // Set in advance for the return below when no remote branch is found.
  plan.kind = "no-upstream";
  auto fetched = fetch_origin(repo);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  plan.fetched = *fetched;

  auto branch = find_remote_branch(repo);
  if (!branch) return plan;
  plan.theirs = branch->commit;
  CommitPtr head = head_commit(repo.repo());
  // No commit exists to compare with, so "ours" stays empty and one entry stands for the whole
  // branch.
  if (!head) {
    plan.kind = "adopt";
    plan.files.push_back(
        PlanEntry{fmt::format("(branch {})", branch->name), PlanAction::taken_from_theirs,
                  "this computer has never committed; it would adopt the remote branch whole"});
    plan.would_write = true;
    return plan;
  }
  auto analysis = analyse_remote_commit(repo, branch->commit);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  plan.ours = oid_hex(*git_commit_id(head.get()));
  switch (*analysis) {
    case RemoteAnalysis::up_to_date:
      plan.kind = "up-to-date";
      break;
    case RemoteAnalysis::fast_forward:
      plan.kind = "fast-forward";
      if (auto paths = changed_paths_between(repo, *plan.ours, *plan.theirs))
        for (auto& p : *paths)
          plan.files.push_back(PlanEntry{std::move(p), PlanAction::taken_from_theirs, "fast-forward"});
      plan.would_write = true;
      break;
    case RemoteAnalysis::diverged: {
      auto merge = build_merge_plan(repo, *plan.ours, *plan.theirs);
      if (!merge) return std::unexpected(std::move(merge.error()));
      plan.kind = "merge";
      plan.files = std::move(merge->entries);
      plan.conflicts = merge->conflicts;
      // A single conflict means nothing would be written, even if other files merge cleanly.
      plan.would_write = merge->conflicts == 0;
      break;
    }
  }
  return plan;
}

}  // namespace tavrin::services::vault
