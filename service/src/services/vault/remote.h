// Talking to the vault's remote "origin": fetch, push, and bringing the remote branch in (adopt
// into a repository that never committed, fast-forward, or merge by the merge plan). Fetch and
// push use the git program when the handle has one, libgit2 with our credential callback
// otherwise. Every call blocks; the sync loop runs them one at a time per vault.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "services/vault/apply_plan.h"

namespace tavrin::services::vault {

struct VaultRepo;

inline constexpr const char* kOriginRemote = "origin";

struct RemoteBranch {
  std::string name;    // the branch name below "refs/remotes/origin/"
  std::string commit;  // hex id of its remote-tracking reference
};

// The remote branch to follow: the current branch once the repository has a commit; before
// that the current branch, "main", "master" or the only branch the remote has, in that order.
std::optional<RemoteBranch> find_remote_branch(const VaultRepo& repo);

// False when there is nothing to fetch (no current branch, no remote "origin", or a remote that
// does not have the branch yet).
// Errors read "fetch {branch} from origin: {git's text}".
Result<bool> fetch_origin(const VaultRepo& repo);

// False when there is nothing to push to. Errors read "push {branch} to origin: {git's text}".
Result<bool> push_branch(const VaultRepo& repo);

enum class RemoteAnalysis { up_to_date, fast_forward, diverged };

// libgit2's merge analysis of the commit `theirs` (hex id) against HEAD.
Result<RemoteAnalysis> analyse_remote_commit(const VaultRepo& repo, const std::string& theirs);

enum class PullKind { up_to_date, moved, merge_committed, merge_conflicts, no_upstream, failed };

struct PullOutcome {
  PullKind kind = PullKind::no_upstream;
  std::string commit;              // moved: the commit the branch now points at
  MergeApplyOutcome merge;         // merge_committed / merge_conflicts
  std::optional<SyncError> error;  // failed
};

// Adopts, fast-forwards or merges the remote branch. Files written into the work tree while it
// moves are committed (or, when the app regenerates them, put back) and the move is tried again,
// at most twice.
PullOutcome integrate_remote(const VaultRepo& repo);

}  // namespace tavrin::services::vault
