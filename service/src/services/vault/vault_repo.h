// The vault's git repository: one handle per vault, kept by the sync loop.
//
// Opens or creates the repository at the vault root, commits local changes under the service's
// own signature, lists changed paths and names the current branch. Files this process may not
// read (a tracked one keeps what was committed) and files stored through the large-file filter
// are never staged. Every call blocks; run them on
// the blocking pool, one at a time per vault. Paths handed out are vault-relative, '/'-separated.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"

struct git_repository;
struct git_remote;

namespace tavrin::services::vault {

// Paths that could not be read when staging; they stay left out of commits for the handle's life.
class UnreadablePaths {
 public:
  std::set<std::string> snapshot() const;
  void insert(const std::string& path);

 private:
  mutable std::mutex mu_;
  std::set<std::string> paths_;
};

struct RepositoryFree {
  void operator()(git_repository* repo) const;
};

// The remote "origin" as libgit2 looks it up, looked up once per version of the repository's
// configuration and copied for each use. libgit2 leaks each regular-expression match it makes
// (a match's 20 KB of frames), and a lookup matches every configuration entry against
// "url.*.insteadOf" twice: looked up on every sync pass, it would grow the service by about
// 100 KB a pass.
class OriginRemoteCache {
 public:
  OriginRemoteCache();
  ~OriginRemoteCache();
  // A copy of "origin" (the caller frees it), or null when the repository has none.
  git_remote* copy(git_repository* repo);

 private:
  struct RemoteFree {
    void operator()(git_remote* remote) const;
  };
  std::mutex mu_;
  std::optional<std::string> config_;  // the configuration "origin" was looked up under
  std::unique_ptr<git_remote, RemoteFree> origin_;
};

// Not copyable; movable. The libgit2 handle is freed with it.
struct VaultRepo {
  std::filesystem::path root;
  // The git program for the command-line operations, copied from the process-wide probe.
  std::optional<std::string> git_command;
  std::unique_ptr<git_repository, RepositoryFree> repository;
  std::unique_ptr<UnreadablePaths> unreadable = std::make_unique<UnreadablePaths>();
  std::unique_ptr<OriginRemoteCache> origin = std::make_unique<OriginRemoteCache>();

  git_repository* repo() const { return repository.get(); }
};

// A repository's own ".git" folder holds a "commondir" file only when something planted it (git
// writes one in a linked work tree's folder under "worktrees/", never there): it would make
// libgit2, which follows it when it opens the vault, and git's references (which follow it
// whatever GIT_COMMON_DIR says) live in another repository, a round's, and run its hooks. Renamed
// to "commondir.set-aside" and logged; nothing when there is none or ".git" is no folder.
void set_aside_planted_commondir(const std::filesystem::path& root);

// Opens the repository exactly at `root` (never a parent folder), or initialises a new one there.
// Fails with "cannot init a repository at {root}" over libgit2's error.
Result<VaultRepo> open_vault_repo(const std::filesystem::path& root);
// The repository at `root` as it is: fails where there is none, and makes nothing (a reader must
// not turn a folder into a repository).
Result<VaultRepo> open_existing_vault_repo(const std::filesystem::path& root);

// Stages every change (skipping unreadable and LFS files) and commits it on the current branch.
// Returns the new commit id, none when the tree equals HEAD's, or libgit2's error.
Result<std::optional<std::string>> commit_local_changes(const VaultRepo& repo, const std::string& message);

// The paths `git status` would show (untracked files walked one by one, ignored files left out),
// less LFS paths; or the status error.
Result<std::vector<std::string>> list_changed_paths(const VaultRepo& repo);

// The paths that differ between the trees of two commits (hex ids), in diff order.
Result<std::vector<std::string>> changed_paths_between(const VaultRepo& repo, const std::string& from,
                                                       const std::string& to);

// The short name of the branch HEAD is on ("HEAD" when detached), or none.
std::optional<std::string> current_branch(const VaultRepo& repo);

}  // namespace tavrin::services::vault
