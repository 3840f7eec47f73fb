// Applying a merge plan: the plan's index is committed as a merge of this machine's and the other
// machine's commits, then the work tree, the index and the local branch move to it together, or
// nothing moves. The move is shared with the fast-forward and the adoption of a remote branch.
// Files the app regenerates that are in the way are put back and the move is tried again; any
// other local change in the way stops the sync with UpdateBlocked. Blocking work.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {

struct VaultRepo;

// Local changes in the way of moving the work tree.
struct UpdateBlocked {
  std::vector<std::string> paths;  // vault-relative, no duplicates
  std::string detail;              // git's or libgit2's text of the failed update
  // "{n} file(s) changed since the last commit are in the way of the pull; nothing was moved: {detail}"
  std::string message() const;
};

// An error of the move; `blocked` is set when files in the way stopped it.
struct SyncError {
  Error error;
  std::optional<UpdateBlocked> blocked;
};
template <class T = void>
using SyncResult = std::expected<T, SyncError>;

struct MergeApplyOutcome {
  bool merged = false;
  std::string commit;                                          // the merge commit's hex id, once made
  std::string message;                                         // the merge commit's message
  std::vector<std::string> resolved;                           // merged: paths resolved by rule or kept
  std::vector<std::pair<std::string, std::string>> kept_both;  // files kept in both copies: (path, detail)
  std::vector<std::pair<std::string, std::string>> conflicts;  // not merged: (path, detail)
};

// Builds the plan of `ours` and `theirs` (hex ids) and commits it with parents ours then theirs,
// moving nothing; with conflicts nothing is committed (`commit` stays empty).
SyncResult<MergeApplyOutcome> commit_merge_plan(const VaultRepo& repo, const std::string& ours,
                                                const std::string& theirs);

// That merge, and `branch_ref` ("refs/heads/<name>"), index and work tree moved to it.
SyncResult<MergeApplyOutcome> apply_merge_plan(const VaultRepo& repo, const std::string& ours,
                                               const std::string& theirs, const std::string& branch_ref);

// Logs each file of the merge kept in both copies (once the merge is in place).
void log_kept_both_copies(const MergeApplyOutcome& outcome);

// Moves work tree, index and `branch_ref` from `expected_head` to `target` (hex ids), with the
// git program when there is one and libgit2 otherwise. Ignored local files at paths the target
// brings in are set aside under "Sync conflicts/" first. When the branch cannot be moved after the
// files were written, the files are put back so that branch and work tree still agree.
SyncResult<> move_branch_and_worktree(const VaultRepo& repo, const std::string& branch_ref,
                                      const std::string& expected_head, const std::string& target,
                                      const std::string& message);

// Puts files the app regenerates back to their last committed content (or removes them when the
// last commit lacks them). False, touching nothing, when some path is not such a file.
Result<bool> restore_regenerated_files(const VaultRepo& repo, const std::vector<std::string>& paths);

}  // namespace tavrin::services::vault
