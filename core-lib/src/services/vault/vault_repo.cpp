#include "services/vault/vault_repo.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "services/vault/git_command.h"
#include "services/vault/git_util.h"
#include "services/vault/sync_signature.h"
#include "utils/utf8.h"

namespace tavrin::services::vault {

namespace {

constexpr std::string_view kLog = "tavrin::services::vault_repo";
constexpr int kStagingAttempts = 64;

// '/' and '\' separate components alike, so paths are kept with '/' only.
std::string slash_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

struct StagingFilter {
  git_repository* repo;
  std::set<std::string> unreadable;
  std::size_t left_alone = 0;
};

// libgit2 asks this for each path it would add or update: 0 stages it, 1 skips it.
int staging_filter(const char* path, const char*, void* payload) {
  auto* f = static_cast<StagingFilter*>(payload);
  std::string p(path);
  if (f->unreadable.contains(slash_path(p))) return 1;
  if (is_lfs(f->repo, p)) {
    ++f->left_alone;
    return 1;
  }
  return 0;
}

std::optional<std::string> delta_path(const git_diff_delta* d) {
  if (!d) return std::nullopt;
  if (d->new_file.path) return std::string(d->new_file.path);
  if (d->old_file.path) return std::string(d->old_file.path);
  return std::nullopt;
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

Result<VaultRepo> open_vault_repo(const std::filesystem::path& root) {
  ensure_libgit2();
  VaultRepo vault;
  vault.root = root;
  vault.git_command = probe_git_command();
  git_repository* repo = nullptr;
  if (git_repository_open_ext(&repo, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    if (git_repository_init(&repo, root.c_str(), 0) != 0)
      return fail(git_last_error().context(fmt::format("cannot init a repository at {}", root.string())));
  }
  vault.repository.reset(repo);
  return vault;
}

std::optional<std::string> unreadable_path_from_error(std::string_view message,
                                                      const std::filesystem::path& base) {
  if (message.find("Permission denied") == std::string_view::npos) return std::nullopt;
  constexpr std::string_view marker = "failed open - '";
  auto at = message.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto start = at + marker.size();
  auto end = message.find('\'', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::filesystem::path full(slash_path(message.substr(start, end - start)));
  std::filesystem::path prefix(slash_path(base.string()));

  auto it = full.begin();
  for (const auto& part : prefix) {
    if (part.empty()) continue;  // a trailing separator
    if (it == full.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::string rest;
  for (; it != full.end(); ++it) {
    if (it->empty()) continue;
    if (!rest.empty()) rest += '/';
    rest += it->string();
  }
  if (rest.empty()) return std::nullopt;
  return rest;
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
  StagingFilter filter{repo, {}, 0};
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    filter.unreadable = vault.unreadable->snapshot();
    int rc = git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, staging_filter, &filter);
    if (rc == 0) rc = git_index_update_all(index.get(), &pathspec, staging_filter, &filter);
    if (rc == 0) break;

    Error error = git_last_error(rc);
    const std::string error_text = error.to_string();
    auto path = unreadable_path_from_error(error_text, vault.root);
    if (!path) {
      if (const char* workdir = git_repository_workdir(repo))
        path = unreadable_path_from_error(error_text, workdir);
    }
    if (!path) return fail(std::move(error));
    TV_WARN(kLog,
            "vault-sync: cannot read {} ({}) — left out of every commit until it is readable or ignored",
            (vault.root / *path).string(), error_text);
    vault.unreadable->insert(*path);
    if (int read = git_index_read(index.get(), 1); read != 0) return git_fail(read);
    filter.left_alone = 0;
  }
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

Result<std::vector<std::string>> list_changed_paths(const VaultRepo& vault) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, vault.repo(), &opts) != 0) return git_fail();
  StatusListPtr list(raw);
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!e || e->status == GIT_STATUS_CURRENT) continue;
    auto path = delta_path(e->head_to_index ? e->head_to_index : e->index_to_workdir);
    if (!path || !utils::is_valid_utf8(*path)) continue;
    if (is_lfs(vault.repo(), *path)) continue;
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
    if (path && utils::is_valid_utf8(*path)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::optional<std::string> current_branch(const VaultRepo& vault) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, vault.repo()) == 0) {
    ReferencePtr head(raw);
    const char* name = git_reference_shorthand(head.get());
    if (name && utils::is_valid_utf8(name)) return std::string(name);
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
