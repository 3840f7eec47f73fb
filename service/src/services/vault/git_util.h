// libgit2 helpers shared by the vault's .cpp files: owning pointers, the last error as an Error,
// id texts and attribute tests. Include only from .cpp files; it pulls in git2.h.
#pragma once

#include <git2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

using IndexPtr = GitPtr<git_index, git_index_free>;
using ReferencePtr = GitPtr<git_reference, git_reference_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;
using BlobPtr = GitPtr<git_blob, git_blob_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;
using SignaturePtr = GitPtr<git_signature, git_signature_free>;
using StatusListPtr = GitPtr<git_status_list, git_status_list_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using ConfigPtr = GitPtr<git_config, git_config_free>;
using RemotePtr = GitPtr<git_remote, git_remote_free>;
using ConflictIteratorPtr = GitPtr<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// Makes sure libgit2 is initialised and reads no configuration files but the vault's own and
// the service's private copy (private_git_config); safe to call from any thread, any number of
// times.
void ensure_libgit2();

// libgit2's initialisation alone, once.
void init_libgit2();

// libgit2's message for the last failed call on this thread. Given the call's return code, the
// error also gets its kind: a held lock file (GIT_ELOCKED) is busy, a work-tree file this process
// may not open (GIT_ELOCKED in the system's class) io, a missing object not_found.
Error git_last_error(int rc = 0);
inline std::unexpected<Error> git_fail(int rc = 0) {
  return std::unexpected<Error>(git_last_error(rc));
}

struct VaultRepo;
// git status of the work tree against the repository's index, untracked files walked one by one;
// the files this process may not read are left out as unchanged (libgit2 fails the whole status
// on one), and one met for the first time is logged and kept left out, as commits do.
Result<StatusListPtr> work_tree_status(const VaultRepo& vault);

// The 40-character lower-case hexadecimal text of an id.
std::string oid_hex(const git_oid& id);

// The string value of `name` for `path` (default lookup order), none when unset, not a string
// or the lookup failed.
std::optional<std::string> attr_string(git_repository* repo, const std::string& path, const char* name);

// Whether `path` is stored through the large-file filter ("filter=lfs").
inline bool is_lfs(git_repository* repo, const std::string& path) {
  return attr_string(repo, path, "filter") == "lfs";
}

// The vault's remote "origin" (a copy of the one its handle keeps), or null when there is none.
RemotePtr origin_remote(const VaultRepo& vault);

// The commit HEAD resolves to, or none (unborn branch, broken HEAD).
CommitPtr head_commit(git_repository* repo);

// The tree of the commit whose id is `hex` (its id in `id`); none when the text is no id or the
// commit or its tree cannot be read (the cause in git_last_error).
TreePtr commit_tree(git_repository* repo, const std::string& hex, git_oid& id);

// The tree of `commit` as commit_tree reads it; none too when there is no commit (an unborn
// branch, whose tree is the empty one).
TreePtr tree_of(git_repository* repo, const std::optional<std::string>& commit);

// Writes `tree` into the working folder with a safe checkout, so no local change is ever
// overwritten: a file in the way stops it. Answers libgit2's result (0 when written); the paths
// in the way are added to `in_the_way`, each once.
int safe_checkout(git_repository* repo, git_tree* tree, std::vector<std::string>& in_the_way);

}  // namespace tavrin::services::vault
