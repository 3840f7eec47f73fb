#include "services/vault/vault_repo.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/log.h"
#include "services/vault/git_command.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/sync_signature.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services::vault {

namespace {

constexpr std::string_view kLog = "tavrin::services::vault_repo";

// '/' and '\' separate components alike, so paths are kept with '/' only.
std::string slash_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// This process may not read the file (a permission; a file that went away is staging's own
// business). Asked of the file itself, so no wording of libgit2's decides it.
bool may_not_read(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES;
}

struct StagingFilter {
  git_repository* repo;
  std::string workdir;  // with its trailing '/'
  std::set<std::string> unreadable;
  std::vector<std::string> found;  // unreadable paths met in this commit, not yet recorded
  std::size_t left_alone = 0;
  bool adding = true;  // untracked files are being added (else tracked ones updated)

  // Leaves `path` out when it cannot be read; true when it is (or already was) left out.
  bool leave_out_unreadable(const std::string& path) {
    const std::string key = slash_path(path);
    if (unreadable.contains(key)) return true;
    if (!may_not_read(workdir + path)) return false;
    unreadable.insert(key);
    found.push_back(key);
    return true;
  }
};

// A temporary file of this program's writers (one a killed write left behind): never committed,
// whatever the vault's .gitignore (which peers and agents can change) says.
bool is_own_temporary(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return utils::is_left_over_temporary(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// libgit2 asks this for each path it would add or update: 0 stages it, 1 skips it.
int staging_filter(const char* path, const char*, void* payload) {
  auto* f = static_cast<StagingFilter*>(payload);
  std::string p(path);
  // Only new ones: one an earlier version committed may still go (or change) as usual.
  if (f->adding && is_own_temporary(p)) return 1;
  if (f->leave_out_unreadable(p)) return 1;
  if (is_lfs(f->repo, p)) {
    ++f->left_alone;
    return 1;
  }
  return 0;
}

// libgit2 reads a tracked file whose details changed before it asks the filter, and fails the
// whole staging on one it may not open: after such a failure every tracked file is looked at.
// True when one more was found to leave out.
bool leave_out_unreadable_tracked(git_index* index, StagingFilter& filter) {
  const std::size_t before = filter.found.size();
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i)
    if (const git_index_entry* entry = git_index_get_byindex(index, i); entry && entry->path)
      filter.leave_out_unreadable(entry->path);
  return filter.found.size() > before;
}

// Marks the tracked files left out as unchanged (assume-valid) for one staging, so that libgit2
// never reads them and keeps what was committed; `hold` false takes the mark off again before
// the index is written, so a file that becomes readable is staged as usual.
void hold_tracked(git_index* index, const std::set<std::string>& paths, bool hold) {
  for (const std::string& path : paths) {
    const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
    if (!entry) continue;
    git_index_entry marked = *entry;
    if (hold)
      marked.flags |= GIT_INDEX_ENTRY_VALID;
    else
      marked.flags &= static_cast<std::uint16_t>(~GIT_INDEX_ENTRY_VALID);
    if (marked.flags != entry->flags) git_index_add(index, &marked);
  }
}

std::optional<std::string> delta_path(const git_diff_delta* d) {
  if (!d) return std::nullopt;
  if (d->new_file.path) return std::string(d->new_file.path);
  if (d->old_file.path) return std::string(d->old_file.path);
  return std::nullopt;
}

// The work tree's folder, ending in '/', as libgit2 names it.
std::string work_dir(const VaultRepo& vault) {
  const char* workdir = git_repository_workdir(vault.repo());
  return workdir ? workdir : vault.root.string() + "/";
}

// Logs each unreadable path the filter met for the first time and keeps it left out.
void record_found(const VaultRepo& vault, StagingFilter& filter) {
  for (const std::string& path : filter.found) {
    TV_WARN(kLog,
            "vault-sync: cannot read {} ({}) — left out of every commit until it is readable or ignored",
            (vault.root / path).string(), std::system_category().message(EACCES));
    vault.unreadable->insert(path);
  }
  filter.found.clear();
}

}  // namespace

std::set<std::string> UnreadablePaths::snapshot() const {
  std::lock_guard lock(mu_);
  return paths_;
}

void UnreadablePaths::insert(const std::string& path) {
  std::lock_guard lock(mu_);
  paths_.insert(slash_path(path));
}

void RepositoryFree::operator()(git_repository* repo) const {
  git_repository_free(repo);
}

void set_aside_planted_commondir(const std::filesystem::path& root) {
  const std::filesystem::path git_dir = root / ".git";
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(git_dir, ec))) return;
  const std::filesystem::path planted = git_dir / "commondir";
  if (!utils::file_io::entry_exists(planted)) return;
  const std::filesystem::path aside = git_dir / "commondir.set-aside";
  std::filesystem::rename(planted, aside, ec);
  if (ec)
    TV_WARN(kLog, "vault-sync: {} names another repository and cannot be set aside: {}", planted.string(),
            ec.message());
  else
    TV_WARN(kLog,
            "vault-sync: {} named another repository for this vault's history; set aside as {} — the "
            "vault keeps its own",
            planted.string(), aside.string());
}

namespace {

Result<VaultRepo> open_repository_at(const std::filesystem::path& root, bool make) {
  ensure_libgit2();
  set_aside_planted_commondir(root);
  put_back_unusable_head(root);
  VaultRepo vault;
  vault.root = root;
  vault.git_command = probe_git_command();
  git_repository* repo = nullptr;
  if (git_repository_open_ext(&repo, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    if (!make) return fail(git_last_error().context(fmt::format("no repository at {}", root.string())));
    if (git_repository_init(&repo, root.c_str(), 0) != 0)
      return fail(git_last_error().context(fmt::format("cannot init a repository at {}", root.string())));
  }
  vault.repository.reset(repo);
  (void)set_aside_unusable_refs(vault);
  return vault;
}

}  // namespace

Result<VaultRepo> open_vault_repo(const std::filesystem::path& root) {
  return open_repository_at(root, true);
}

Result<VaultRepo> open_existing_vault_repo(const std::filesystem::path& root) {
  return open_repository_at(root, false);
}

Result<std::optional<std::string>> commit_local_changes(const VaultRepo& vault, const std::string& message) {
  git_repository* repo = vault.repo();
  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo); rc != 0) return git_fail(rc);
  IndexPtr index(raw_index);
  if (int rc = git_index_read(index.get(), 0); rc != 0) return git_fail(rc);

  char star[] = "*";
  char* patterns[] = {star};
  git_strarray pathspec{patterns, 1};
  StagingFilter filter{repo, work_dir(vault), vault.unreadable->snapshot(), {}, 0};
  // Each retry leaves out at least one more file of a finite index, so the loop ends.
  for (;;) {
    hold_tracked(index.get(), filter.unreadable, true);
    filter.adding = true;
    int rc = git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, staging_filter, &filter);
    filter.adding = false;
    if (rc == 0) rc = git_index_update_all(index.get(), &pathspec, staging_filter, &filter);
    record_found(vault, filter);
    if (rc == 0) break;

    Error error = git_last_error(rc);
    if (!error.is(ErrorKind::io)) return fail(std::move(error));
    // The failed staging may have changed part of the index: start again from the file.
    if (int read = git_index_read(index.get(), 1); read != 0) return git_fail(read);
    if (!leave_out_unreadable_tracked(index.get(), filter)) return fail(std::move(error));
    record_found(vault, filter);
    filter.left_alone = 0;
  }
  hold_tracked(index.get(), filter.unreadable, false);
  if (filter.left_alone != 0)
    TV_INFO(kLog, "vault-sync: left {} LFS-tracked file(s) alone — the daemon runs no LFS filter",
            filter.left_alone);

  git_oid tree_id;
  if (int rc = git_index_write(index.get()); rc != 0) return git_fail(rc);
  if (int rc = git_index_write_tree(&tree_id, index.get()); rc != 0) return git_fail(rc);

  CommitPtr parent = head_commit(repo);
  if (parent && git_oid_equal(git_commit_tree_id(parent.get()), &tree_id))
    return std::optional<std::string>();

  git_tree* raw_tree = nullptr;
  if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return git_fail();
  TreePtr tree(raw_tree);
  auto sig = sync_signature(vault);
  if (!sig) return fail(sig.error());
  const git_commit* parents[] = {parent.get()};
  git_oid commit_id;
  if (int rc = git_commit_create(&commit_id, repo, "HEAD", sig->get(), sig->get(), nullptr, message.c_str(),
                                 tree.get(), parent ? 1 : 0, parents);
      rc != 0)
    return git_fail(rc);
  return std::optional<std::string>(oid_hex(commit_id));
}

Result<StatusListPtr> work_tree_status(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo); rc != 0) return git_fail(rc);
  IndexPtr index(raw_index);  // the repository's own index, the one status compares with
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  StagingFilter filter{repo, work_dir(vault), vault.unreadable->snapshot(), {}, 0};
  // Each retry leaves out at least one more file of a finite index, so the loop ends.
  for (;;) {
    if (int rc = git_index_read(index.get(), 0); rc != 0) return git_fail(rc);
    hold_tracked(index.get(), filter.unreadable, true);
    git_status_list* raw_list = nullptr;
    const int rc = git_status_list_new(&raw_list, repo, &opts);
    Error error = rc != 0 ? git_last_error(rc) : Error();
    hold_tracked(index.get(), filter.unreadable, false);
    if (rc == 0) return StatusListPtr(raw_list);
    if (!error.is(ErrorKind::io) || !leave_out_unreadable_tracked(index.get(), filter))
      return fail(std::move(error));
    record_found(vault, filter);
  }
}

Result<std::vector<std::string>> list_changed_paths(const VaultRepo& vault) {
  auto status = work_tree_status(vault);
  if (!status) return fail(std::move(status.error()));
  StatusListPtr list = std::move(*status);
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!e || e->status == GIT_STATUS_CURRENT) continue;
    auto path = delta_path(e->head_to_index ? e->head_to_index : e->index_to_workdir);
    if (!path || !text::is_valid_utf8(*path)) continue;
    if (is_lfs(vault.repo(), *path)) continue;
    if ((e->status & GIT_STATUS_WT_NEW) && is_own_temporary(*path)) continue;  // never staged
    paths.push_back(std::move(*path));
  }
  return paths;
}

Result<std::vector<std::string>> changed_paths_between(const VaultRepo& vault, const std::string& from,
                                                       const std::string& to) {
  git_repository* repo = vault.repo();
  TreePtr trees[2];
  const std::string* ids[2] = {&from, &to};
  for (int i = 0; i < 2; ++i) {
    git_oid id;
    if (git_oid_fromstr(&id, ids[i]->c_str()) != 0) return git_fail();
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &id) != 0) return git_fail();
    CommitPtr owned(commit);
    git_tree* tree = nullptr;
    if (git_commit_tree(&tree, commit) != 0) return git_fail();
    trees[i].reset(tree);
  }
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, repo, trees[0].get(), trees[1].get(), nullptr) != 0) return git_fail();
  DiffPtr diff(raw);
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    auto path = delta_path(git_diff_get_delta(diff.get(), i));
    if (path && text::is_valid_utf8(*path)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::optional<std::string> current_branch(const VaultRepo& vault) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, vault.repo()) == 0) {
    ReferencePtr head(raw);
    const char* name = git_reference_shorthand(head.get());
    if (name && text::is_valid_utf8(name)) return std::string(name);
    return std::nullopt;
  }
  if (git_reference_lookup(&raw, vault.repo(), "HEAD") != 0) return std::nullopt;
  ReferencePtr head(raw);
  if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
  std::string target = git_reference_symbolic_target(head.get());
  constexpr std::string_view prefix = "refs/heads/";
  if (target.starts_with(prefix)) target.erase(0, prefix.size());
  return target;
}

}  // namespace tavrin::services::vault
