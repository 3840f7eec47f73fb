/*
 * Gathers the vault's git state through libgit2 in one pass: branch and remote address, then the
 * changed and conflicting paths, then HEAD and its distance from the remote-tracking branch.
 * Nothing is fetched, so ahead and behind are as fresh as the last fetch or push.
 */
#include "services/vault/repo_status.h"

#include <fmt/format.h>

#include "services/vault/git_util.h"
#include "services/vault/vault_repo.h"
#include "text/utf8.h"

namespace tavrin::services::vault {

Result<VaultRepoStatus> read_repo_status(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  VaultRepoStatus status;
  status.branch = current_branch(vault);

  if (RemotePtr remote = origin_remote(vault)) {
    const char* url = git_remote_url(remote.get());
    if (url && text::is_valid_utf8(url)) status.remote_url = url;
  }

  auto work_tree = work_tree_status(vault);
  if (!work_tree) return fail(std::move(work_tree.error()));
  StatusListPtr list = std::move(*work_tree);
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!e) continue;
    // Conflicts are counted before the LFS check below, so a conflicting LFS file raises conflicts
    // but not dirty.
    if (e->status & GIT_STATUS_CONFLICTED) ++status.conflicts;
    if (e->status == GIT_STATUS_CURRENT) continue;
    const git_diff_delta* d = e->head_to_index ? e->head_to_index : e->index_to_workdir;
    // A deleted file may have only its old path. An entry without a path counts as dirty, as it
    // cannot be looked up as LFS.
    const char* path = d ? (d->new_file.path ? d->new_file.path : d->old_file.path) : nullptr;
    if (!path || !is_lfs(repo, path)) ++status.dirty;
  }

  // This lookup fails before the first commit, which leaves head empty and both counts at 0.
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) == 0) {
    ReferencePtr head(raw_head);
    const git_oid* head_id = git_reference_target(head.get());
    if (head_id) {
      status.head = oid_hex(*head_id);
      if (status.branch) {
        git_reference* raw_upstream = nullptr;
        std::string name = fmt::format("refs/remotes/{}/{}", "origin", *status.branch);
        if (git_reference_lookup(&raw_upstream, repo, name.c_str()) == 0) {
          ReferencePtr upstream(raw_upstream);
          if (const git_oid* upstream_id = git_reference_target(upstream.get())) {
            std::size_t ahead = 0, behind = 0;
            if (git_graph_ahead_behind(&ahead, &behind, repo, head_id, upstream_id) != 0) return git_fail();
            status.ahead = ahead;
            status.behind = behind;
          }
        }
      }
    }
  }
  return status;
}

}  // namespace tavrin::services::vault
