#include "services/vault/remote.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "services/round_take/kept_aside.h"
#include "services/vault/git_command.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/remote_credentials.h"
#include "services/vault/sync_signature.h"
#include "services/vault/vault_repo.h"
#include "text/utf8.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::vault_repo";
constexpr std::string_view kTrackingPrefix = "refs/remotes/origin/";
constexpr int kMaxPullRetries = 2;

using AnnotatedPtr = GitPtr<git_annotated_commit, git_annotated_commit_free>;

bool head_resolves(git_repository* repo) {
  return static_cast<bool>(head_commit(repo));
}

bool has_origin(const VaultRepo& vault) {
  return static_cast<bool>(origin_remote(vault));
}

std::vector<std::string> remote_branch_names(git_repository* repo) {
  std::vector<std::string> names;
  git_reference_iterator* raw = nullptr;
  std::string glob = std::string(kTrackingPrefix) + "*";
  if (git_reference_iterator_glob_new(&raw, repo, glob.c_str()) != 0) return names;
  GitPtr<git_reference_iterator, git_reference_iterator_free> it(raw);
  const char* name = nullptr;
  while (git_reference_next_name(&name, it.get()) == 0) {
    std::string_view full(name);
    if (!text::is_valid_utf8(full) || !full.starts_with(kTrackingPrefix)) continue;
    std::string short_name(full.substr(kTrackingPrefix.size()));
    if (short_name != "HEAD") names.push_back(std::move(short_name));
  }
  return names;
}

PullOutcome failed(SyncError e) {
  PullOutcome out;
  out.kind = PullKind::failed;
  out.error = std::move(e);
  return out;
}

PullOutcome failed_git() {
  return failed(SyncError{git_last_error(), {}});
}

// A repository that never committed takes the remote branch whole. The files are written with a
// safe checkout before any reference moves, so untracked local notes in the way are never
// overwritten: they stop the adoption as files in the way and nothing changes. Ignored local
// files the remote tracks are first set aside under "Sync conflicts/".
PullOutcome adopt(const VaultRepo& vault, const RemoteBranch& branch) {
  git_repository* repo = vault.repo();
  git_oid id;
  TreePtr tree = commit_tree(repo, branch.commit, id);
  if (!tree) return failed_git();
  if (auto aside = round_take::set_aside_ignored_files(vault, nullptr, tree.get()); !aside)
    return failed(SyncError{std::move(aside.error()), {}});

  std::vector<std::string> in_the_way;
  int rc = safe_checkout(repo, tree.get(), in_the_way);
  if (rc != 0 && !in_the_way.empty()) {
    // A file already holding exactly what the remote has there (a .gitignore both wrote, say)
    // is not in the way: it goes only so that the checkout writes the same bytes back.
    auto identical = round_take::take_identical_files(vault, tree.get(), in_the_way);
    if (in_the_way.empty()) {
      for (const auto& p : identical) {
        std::error_code ec;
        fs::remove(vault.root / p, ec);
      }
      rc = safe_checkout(repo, tree.get(), in_the_way);
    }
  }
  if (rc != 0) {
    Error cause = git_last_error();
    if (in_the_way.empty()) return failed(SyncError{std::move(cause), {}});
    return failed(
        SyncError{Error(cause.to_string()), UpdateBlocked{std::move(in_the_way), cause.to_string()}});
  }
  std::string local = "refs/heads/" + branch.name;
  git_reference* raw_ref = nullptr;
  if (git_reference_create(&raw_ref, repo, local.c_str(), &id, 1, "vault-sync: adopt remote branch") != 0)
    return failed_git();
  ReferencePtr ref(raw_ref);
  if (git_repository_set_head(repo, local.c_str()) != 0) return failed_git();
  PullOutcome out;
  out.kind = PullKind::moved;
  out.commit = branch.commit;
  return out;
}

PullOutcome integrate_once(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  auto branch = find_remote_branch(vault);
  if (!branch) return PullOutcome{};
  CommitPtr head = head_commit(repo);
  if (!head) return adopt(vault, *branch);

  auto analysis = analyse_remote_commit(vault, branch->commit);
  if (!analysis) return failed(SyncError{std::move(analysis.error()), {}});

  std::string ours = oid_hex(*git_commit_id(head.get()));
  std::string local = "refs/heads/" + branch->name;
  if (*analysis == RemoteAnalysis::up_to_date) {
    PullOutcome out;
    out.kind = PullKind::up_to_date;
    return out;
  }
  if (*analysis == RemoteAnalysis::fast_forward) {
    auto moved = move_branch_and_worktree(vault, local, ours, branch->commit, "vault-sync: fast-forward");
    if (!moved) return failed(std::move(moved.error()));
    PullOutcome out;
    out.kind = PullKind::moved;
    out.commit = branch->commit;
    return out;
  }
  auto merged = apply_merge_plan(vault, ours, branch->commit, local);
  if (!merged) return failed(std::move(merged.error()));
  PullOutcome out;
  out.kind = merged->merged ? PullKind::merge_committed : PullKind::merge_conflicts;
  out.commit = merged->commit;
  out.merge = std::move(*merged);
  return out;
}

// Clears the files written into the work tree while the pull moved it: files the app
// regenerates go back to HEAD's content, others are committed. Returns false when there was
// nothing it could clear.
Result<bool> clear_blocking_files(const VaultRepo& vault, const std::vector<std::string>& paths) {
  git_repository* repo = vault.repo();
  std::vector<std::string> regenerated, other;
  for (const auto& p : paths) {
    if (is_lfs(repo, p)) continue;
    if (attr_string(repo, p, "merge") == "app-regenerated")
      regenerated.push_back(p);
    else
      other.push_back(p);
  }
  if (!regenerated.empty()) {
    auto restored = restore_regenerated_files(vault, regenerated);
    if (!restored) return std::unexpected(std::move(restored.error()));
  }
  if (!other.empty()) {
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) != 0) return git_fail();
    IndexPtr index(raw_index);
    if (git_index_read(index.get(), 1) != 0) return git_fail();
    for (const auto& p : other) {
      std::error_code ec;
      if (fs::exists(vault.root / p, ec)) {
        if (git_index_add_bypath(index.get(), p.c_str()) != 0) return git_fail();
      } else {
        git_index_remove_bypath(index.get(), p.c_str());
      }
    }
    git_oid tree_id;
    if (git_index_write(index.get()) != 0 || git_index_write_tree(&tree_id, index.get()) != 0)
      return git_fail();
    git_tree* raw_tree = nullptr;
    if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return git_fail();
    TreePtr tree(raw_tree);
    CommitPtr head = head_commit(repo);
    if (!head) return git_fail();
    if (!git_oid_equal(&tree_id, git_commit_tree_id(head.get()))) {
      auto sig = sync_signature(vault);
      if (!sig) return std::unexpected(sig.error());
      std::string message = fmt::format("vault-sync: {} file(s) written during a pull", other.size());
      git_oid commit_id;
      const git_commit* parents[] = {head.get()};
      if (git_commit_create(&commit_id, repo, "HEAD", sig->get(), sig->get(), nullptr, message.c_str(),
                            tree.get(), 1, parents) != 0)
        return git_fail();
    }
  }
  return !regenerated.empty() || !other.empty();
}

// libgit2 rewrites a remote's addresses by "url.<x>.insteadOf" of the configuration it reads and
// runs the hooks of no local repository, but it must not hand the vault to a folder of this
// computer (a round's repository) when the person's remote is elsewhere either: the command
// line's "protocol.file.allow=never".
Result<void> refuse_rewrite_to_a_folder(const VaultRepo& vault, git_remote* remote) {
  if (origin_is_a_folder(vault)) return {};
  for (const char* url : {git_remote_url(remote), git_remote_pushurl(remote)})
    if (url && names_a_folder(url))
      return fail(ErrorKind::invalid_input,
                  "the remote's address is rewritten to a folder on this computer; its own address is used "
                  "only as written in the vault's configuration");
  return {};
}

// Runs "git {verb} --quiet origin {refspec}", or `libgit2_call` with our credential callbacks
// when there is no git program. False when the remote "origin" cannot be found.
template <class F>
Result<bool> transfer(const VaultRepo& vault, const char* verb, std::string refspec,
                      const std::string& context, F libgit2_call) {
  if (vault.git_command) {
    auto ran = run_git(vault, {verb, "--quiet", kOriginRemote, refspec});
    if (!ran) return std::unexpected(std::move(ran.error()).context(context));
    return true;
  }
  auto callbacks = vault_remote_callbacks(vault);
  if (!callbacks) return std::unexpected(std::move(callbacks.error()));
  RemotePtr remote = origin_remote(vault);
  if (!remote) return false;
  if (auto refused = refuse_rewrite_to_a_folder(vault, remote.get()); !refused)
    return std::unexpected(std::move(refused.error()).context(context));
  char* specs[] = {refspec.data()};
  git_strarray arr{specs, 1};
  if (libgit2_call(remote.get(), &arr, callbacks->callbacks) != 0)
    return std::unexpected(git_last_error().context(context));
  return true;
}

// Whether the remote "origin" has the branch; none when the remote cannot be asked.
std::optional<bool> origin_has_branch(const VaultRepo& vault, const std::string& branch) {
  const std::string ref = "refs/heads/" + branch;
  if (vault.git_command) {
    auto listed = run_git(vault, {"ls-remote", "--heads", kOriginRemote, ref});
    if (!listed) return std::nullopt;
    return listed->find(ref) != std::string::npos;
  }
  auto callbacks = vault_remote_callbacks(vault);
  if (!callbacks) return std::nullopt;
  RemotePtr remote = origin_remote(vault);
  if (!remote) return std::nullopt;
  if (!refuse_rewrite_to_a_folder(vault, remote.get())) return std::nullopt;
  if (git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, &callbacks->callbacks, nullptr, nullptr) != 0)
    return std::nullopt;
  const git_remote_head** heads = nullptr;
  std::size_t count = 0;
  if (git_remote_ls(&heads, &count, remote.get()) != 0) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i)
    if (ref == heads[i]->name) return true;
  return false;
}

}  // namespace

std::optional<RemoteBranch> find_remote_branch(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  std::vector<std::string> names = remote_branch_names(repo);
  std::optional<std::string> current = current_branch(vault);
  std::optional<std::string> chosen;
  auto listed = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (head_resolves(repo)) {
    chosen = current;
  } else if (!names.empty()) {
    if (current && listed(*current))
      chosen = current;
    else if (listed("main"))
      chosen = "main";
    else if (listed("master"))
      chosen = "master";
    else if (names.size() == 1)
      chosen = names.front();
  }
  if (!chosen) return std::nullopt;
  std::string ref_name = std::string(kTrackingPrefix) + *chosen;
  git_reference* raw_ref = nullptr;
  if (git_reference_lookup(&raw_ref, repo, ref_name.c_str()) != 0) return std::nullopt;
  ReferencePtr ref(raw_ref);
  git_annotated_commit* raw_ann = nullptr;
  if (git_annotated_commit_from_ref(&raw_ann, repo, ref.get()) != 0) return std::nullopt;
  AnnotatedPtr ann(raw_ann);
  return RemoteBranch{*chosen, oid_hex(*git_annotated_commit_id(ann.get()))};
}

Result<bool> fetch_origin(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  std::optional<std::string> branch = current_branch(vault);
  if (!branch || !has_origin(vault)) return false;
  // A reference git cannot use would stop the fetch; it goes aside and the fetch goes on.
  (void)set_aside_unusable_refs(vault);
  std::string context = fmt::format("fetch {} from {}", *branch, kOriginRemote);
  std::string refspec = head_resolves(repo)
                            ? fmt::format("+refs/heads/{0}:refs/remotes/{1}/{0}", *branch, kOriginRemote)
                            : fmt::format("+refs/heads/*:refs/remotes/{}/*", kOriginRemote);
  auto fetched = transfer(vault, "fetch", refspec, context,
                          [](git_remote* remote, git_strarray* specs, const git_remote_callbacks& cb) {
                            git_fetch_options opts = GIT_FETCH_OPTIONS_INIT;
                            opts.callbacks = cb;
                            return git_remote_fetch(remote, specs, &opts, nullptr);
                          });
  // A new, empty remote (or one that never had this branch) has nothing to fetch: the branch
  // reaches it with the first push.
  if (!fetched && head_resolves(repo) && origin_has_branch(vault, *branch) == false) return false;
  return fetched;
}

Result<bool> push_branch(const VaultRepo& vault) {
  git_repository* repo = vault.repo();
  std::optional<std::string> branch = current_branch(vault);
  if (!branch || !has_origin(vault)) return false;
  (void)set_aside_unusable_refs(vault);
  std::string context = fmt::format("push {} to {}", *branch, kOriginRemote);
  std::string refspec = fmt::format("refs/heads/{0}:refs/heads/{0}", *branch);
  auto pushed = transfer(vault, "push", refspec, context,
                         [](git_remote* remote, git_strarray* specs, const git_remote_callbacks& cb) {
                           git_push_options opts = GIT_PUSH_OPTIONS_INIT;
                           opts.callbacks = cb;
                           return git_remote_push(remote, specs, &opts);
                         });
  if (!pushed || !*pushed || vault.git_command) return pushed;
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) == 0) {
    ReferencePtr head(raw_head);
    if (const git_oid* target = git_reference_target(head.get())) {
      std::string tracking = std::string(kTrackingPrefix) + *branch;
      git_reference* raw_ref = nullptr;
      if (git_reference_create(&raw_ref, repo, tracking.c_str(), target, 1, "vault-sync: pushed") != 0)
        return git_fail();
      git_reference_free(raw_ref);
    }
  }
  return true;
}

Result<RemoteAnalysis> analyse_remote_commit(const VaultRepo& vault, const std::string& theirs) {
  git_repository* repo = vault.repo();
  git_oid theirs_id;
  git_annotated_commit* raw_ann = nullptr;
  if (git_oid_fromstr(&theirs_id, theirs.c_str()) != 0 ||
      git_annotated_commit_lookup(&raw_ann, repo, &theirs_id) != 0)
    return git_fail();
  AnnotatedPtr ann(raw_ann);
  git_merge_analysis_t analysis{};
  git_merge_preference_t preference{};
  const git_annotated_commit* heads[] = {ann.get()};
  if (git_merge_analysis(&analysis, &preference, repo, heads, 1) != 0) return git_fail();
  if ((analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) != 0) return RemoteAnalysis::up_to_date;
  if ((analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) != 0) return RemoteAnalysis::fast_forward;
  return RemoteAnalysis::diverged;
}

PullOutcome integrate_remote(const VaultRepo& vault) {
  for (int retries = 0;; ++retries) {
    PullOutcome out = integrate_once(vault);
    if (out.kind != PullKind::failed || !out.error->blocked || retries >= kMaxPullRetries) return out;
    // A repository that never committed has nothing to commit the files onto: the untracked
    // notes in the way stay as they are and the adoption stays blocked.
    if (!head_resolves(vault.repo())) return out;
    const std::vector<std::string>& paths = out.error->blocked->paths;
    auto cleared = clear_blocking_files(vault, paths);
    if (!cleared) return failed(SyncError{std::move(cleared.error()), {}});
    if (!*cleared) return out;
    std::vector<std::string> first(paths.begin(), paths.begin() + std::min<std::size_t>(3, paths.size()));
    TV_INFO(kLog, "vault-sync: {} file(s) were written during the pull ({}); cleared, trying again",
            paths.size(), fmt::join(first, ", "));
  }
}

}  // namespace tavrin::services::vault
