/*
 * Turns a merge plan into a commit and then moves the files, the index and the branch to it.
 * commit_merge_plan only writes objects, so conflicts and most failures show up before the working
 * tree is touched. move_branch_and_worktree then sets ignored files aside and takes one of two
 * routes, the git program or libgit2. Both update the files first and the branch second, put
 * regenerated files back and retry when those block the way, and try to undo the file update if
 * the branch will not move.
 */
#include "services/vault/apply_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "base/log.h"
#include "services/round_take/kept_aside.h"
#include "services/vault/git_command.h"
#include "services/vault/git_util.h"
#include "services/vault/merge_plan.h"
#include "services/vault/sync_signature.h"
#include "services/vault/vault_repo.h"
#include "text/trim.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::vault_repo";
// Counts the restores, not the tries: the update may run ten times, and a tenth failure is
// reported as blocked.
constexpr int kMaxRestoreAttempts = 9;
constexpr std::chrono::milliseconds kRefRetryPause{200};

// For failures in which no particular files are to blame; the blocked part of the SyncError stays
// empty.
std::unexpected<SyncError> sync_fail(Error e) {
  return std::unexpected<SyncError>(SyncError{std::move(e), {}});
}

// The message is built before `b` is moved into the result, because it reads the paths and the
// detail from it.
std::unexpected<SyncError> blocked(std::vector<std::string> paths, std::string detail) {
  UpdateBlocked b{std::move(paths), std::move(detail)};
  Error e(b.message());
  return std::unexpected<SyncError>(SyncError{std::move(e), std::move(b)});
}

void add_unique(std::vector<std::string>& paths, std::string path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
}

// The files that a failed read-tree names as being in the way.
std::vector<std::string> blocking_paths(std::string_view text) {
  // Two shapes of git message are understood: a path in quotes after a known phrase, and a path
  // alone on a line that starts with a tab. "error: Entry 'notes/a.md' not uptodate." gives
  // notes/a.md. Lines of any other shape are skipped, and no path at all tells the caller that the
  // failure had another cause.
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<std::string_view> path;
    for (std::string_view marker : {"Entry '", "working tree file '"}) {
      auto at = line.find(marker);
      if (at == std::string_view::npos) continue;
      auto from = at + marker.size();
      auto close = line.find('\'', from);
      // Without a closing quote the rest of the line is taken.
      path = line.substr(from, close == std::string_view::npos ? std::string_view::npos : close - from);
      break;
    }
    if (!path && line.starts_with('\t')) {
      path = text::trim_chars(line, " \t");
    }
    if (path && !path->empty()) add_unique(paths, std::string(*path));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return paths;
}

// Splits the output of git's -z option, which ends each name with a NUL and leaves unusual
// characters unquoted. "a\0b\0" gives a and b; empty pieces are dropped.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Adds the files the move would overwrite that differ from the index or are untracked but present.
void add_overwritten_files(const VaultRepo& vault, const std::string& expected, const std::string& target,
                           std::vector<std::string>& paths) {
  // git's message may not name every file in the way, so the list is completed from the trees.
  // With --no-renames a renamed file appears under both its old and its new path. Any failure in
  // here just leaves `paths` as it was, since the caller already has something to report.
  auto changed = run_git(vault, {"diff", "--name-only", "-z", "--no-renames", "--no-ext-diff",
                                 "--no-textconv", expected, target});
  if (!changed) return;
  auto files = split_nul(*changed);
  if (files.empty()) return;
  (void)run_git(vault, {"update-index", "-q", "--refresh"});
  // The refresh above brings the index's file times up to date, so files that were touched but not
  // changed are not listed here. Its result is ignored because it also reports failure when some
  // files really differ.
  auto dirty_text = run_git(vault, {"diff-files", "--name-only", "-z"});
  if (!dirty_text) return;
  auto dirty_list = split_nul(*dirty_text);
  std::set<std::string> dirty(dirty_list.begin(), dirty_list.end());
  git_index* raw = nullptr;
  if (git_repository_index(&raw, vault.repo()) != 0) return;
  IndexPtr index(raw);
  // The forced read drops what libgit2 holds in memory, as the git program has just been free to
  // rewrite the index on disk.
  if (git_index_read(index.get(), 1) != 0) return;
  for (auto& f : files) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // present.
    bool present = fs::symlink_status(vault.root / f, ec).type() != fs::file_type::not_found && !ec;
    // A file is in the way if it differs from the index, or if the index does not know it and
    // something stands at its path.
    bool in_way = dirty.contains(f) || (!git_index_get_bypath(index.get(), f.c_str(), 0) && present);
    if (in_way) add_unique(paths, std::move(f));
  }
}

std::optional<std::string> ref_target(const VaultRepo& vault, const std::string& ref) {
  git_oid id;
  if (git_reference_name_to_id(&id, vault.repo(), ref.c_str()) != 0) return std::nullopt;
  return oid_hex(id);
}

SyncResult<> move_with_git(const VaultRepo& vault, const std::string& ref, const std::string& expected,
                           const std::string& target, const std::string& message) {
  // Each turn either updates the files, fails for good, or restores the blocking files and tries
  // again. More than one turn can be needed, because the app may rewrite its files in between.
  for (int restores = 0;; ++restores) {
    // The two-tree form keeps local changes to files that are the same in both commits and refuses
    // when a changed file would be overwritten.
    auto read_tree = run_git(vault, {"read-tree", "-m", "-u", expected, target});
    if (read_tree) break;
    std::string detail = read_tree.error().to_string();
    auto paths = blocking_paths(detail);
    if (paths.empty())
      return sync_fail(
          std::move(read_tree.error()).context("the files could not be updated; nothing was moved"));
    add_overwritten_files(vault, expected, target, paths);
    if (restores >= kMaxRestoreAttempts) return blocked(std::move(paths), std::move(detail));
    auto restored = restore_regenerated_files(vault, paths);
    if (!restored) return sync_fail(std::move(restored.error()));
    // False means that at least one path is not a regenerated file. Nothing was restored then, and
    // the person's changes stay as they are.
    if (!*restored) return blocked(std::move(paths), std::move(detail));
  }

  // The trailing `expected` makes git move the branch only if it still stands there, so a commit
  // made in the meantime is not lost.
  const std::vector<std::string> update = {"update-ref", "-m", message, ref, target, expected};
  auto moved = run_git(vault, update);
  if (moved) return {};
  // A lock held for a moment by another git process clears on its own.
  std::this_thread::sleep_for(kRefRetryPause);
  auto again = run_git(vault, update);
  if (again) return {};

  // Files and index are at the target while the branch is not: the next commit would record the
  // merge as a plain commit reverting nothing it knows of. Put the files back where the branch is.
  std::string branch_now = ref_target(vault, ref).value_or(expected);
  // The branch is read afresh because the update may have failed precisely because it moved. If it
  // cannot be read, `expected` is the best known place.
  auto back = run_git(vault, {"read-tree", "-m", "-u", target, branch_now});
  Error error = std::move(again.error());
  if (back)
    return sync_fail(std::move(error).context(
        "the branch could not be moved, so the files were put back; nothing was moved"));
  return sync_fail(std::move(error).context(fmt::format(
      "the branch could not be moved and the files could not be put back ({})", back.error().to_string())));
}

SyncResult<> move_with_libgit2(const VaultRepo& vault, const std::string& ref, const std::string& expected,
                               const std::string& target, const std::string& message) {
  git_repository* repo = vault.repo();
  CommitPtr head = head_commit(repo);
  // The file update below starts from HEAD's tree, so HEAD must be the commit that the merge was
  // made from.
  if (!head || oid_hex(*git_commit_id(head.get())) != expected)
    return sync_fail(Error("HEAD moved during the sync; nothing was moved"));
  git_oid target_id;
  TreePtr target_tree = commit_tree(repo, target, target_id);
  if (!target_tree) return sync_fail(git_last_error());

  for (int restores = 0;; ++restores) {
    std::vector<std::string> paths;
    if (safe_checkout(repo, target_tree.get(), paths) == 0) break;
    // The error is copied at once, since the libgit2 calls made while restoring may replace it.
    Error cause = git_last_error();
    if (paths.empty())
      return sync_fail(std::move(cause).context("the files could not be updated; nothing was moved"));
    if (restores >= kMaxRestoreAttempts) return blocked(std::move(paths), cause.to_string());
    auto restored = restore_regenerated_files(vault, paths);
    if (!restored) return sync_fail(std::move(restored.error()));
    if (!*restored) return blocked(std::move(paths), cause.to_string());
  }

  git_reference* raw_ref = nullptr;
  // The flag 1 allows an existing reference to be replaced; without it the call fails for a branch
  // that already exists.
  if (git_reference_create(&raw_ref, repo, ref.c_str(), &target_id, 1, message.c_str()) == 0) {
    ReferencePtr created(raw_ref);
    if (git_repository_set_head(repo, ref.c_str()) == 0) return {};
  }
  // As with the git program: put the files back where the branch still is.
  Error error = git_last_error();
  // `error` was taken before these calls so that the report names the reason the branch did not
  // move, not a later one.
  git_tree* raw_back = nullptr;
  if (git_commit_tree(&raw_back, head.get()) == 0) {
    TreePtr back(raw_back);
    git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
    opts.checkout_strategy = GIT_CHECKOUT_SAFE;
    // The files are already at the target, so that tree is the baseline. Measured against any
    // other, the files just written would look like local changes and the safe strategy would
    // refuse to replace them.
    opts.baseline = target_tree.get();
    if (git_checkout_tree(repo, reinterpret_cast<git_object*>(back.get()), &opts) == 0)
      return sync_fail(std::move(error).context(
          "the branch could not be moved, so the files were put back; nothing was moved"));
  }
  return sync_fail(
      std::move(error).context("the branch could not be moved and the files could not be put back"));
}

}  // namespace

// The number comes from `paths`, while the text after the colon is the cause as the failing step
// worded it.
std::string UpdateBlocked::message() const {
  return fmt::format(
      "{} file(s) changed since the last commit are in the way of the pull; nothing was moved: {}",
      paths.size(), detail);
}

Result<bool> restore_regenerated_files(const VaultRepo& vault, const std::vector<std::string>& paths) {
  git_repository* repo = vault.repo();
  // All paths are checked before the first one is changed. A single file without the
  // "app-regenerated" merge attribute, or one kept in LFS, returns false with the whole list
  // untouched.
  for (const auto& p : paths) {
    if (attr_string(repo, p, "merge") != "app-regenerated") return false;
    if (is_lfs(repo, p)) return false;
  }
  CommitPtr head = head_commit(repo);
  if (!head) return git_fail();
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, head.get()) != 0) return git_fail();
  TreePtr tree(raw_tree);
  for (const auto& p : paths) {
    git_tree_entry* raw_entry = nullptr;
    // A file that HEAD has is written back from it; one that HEAD lacks has no earlier state and
    // is removed.
    if (git_tree_entry_bypath(&raw_entry, tree.get(), p.c_str()) == 0) {
      TreeEntryPtr entry(raw_entry);
      char* one[] = {const_cast<char*>(p.c_str())};
      git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
      // Force is needed because the file does differ from HEAD. Pattern matching is off so that a
      // name such as "a[1].md" means that file alone.
      opts.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
      opts.paths = {one, 1};
      if (git_checkout_head(repo, &opts) != 0) return git_fail();
    } else {
      // A failed removal is not reported here: the file is still in the way at the next try, and
      // the limit on restores ends the loop.
      std::error_code ec;
      fs::remove(vault.root / p, ec);
    }
  }
  // The log names at most two files, however long the list is.
  std::vector<std::string> first(paths.begin(), paths.begin() + std::min<std::size_t>(2, paths.size()));
  TV_INFO(
      kLog,
      "vault-sync: {} regenerated file(s) rewritten during the pull put back ({}); the app writes them again",
      paths.size(), fmt::join(first, ", "));
  return true;
}

SyncResult<> move_branch_and_worktree(const VaultRepo& vault, const std::string& branch_ref,
                                      const std::string& expected_head, const std::string& target,
                                      const std::string& message) {
  {
    // Both ids must lead to trees before any file is set aside, so a bad id fails with the working
    // tree as it was.
    git_oid from_id, target_id;
    TreePtr from = commit_tree(vault.repo(), expected_head, from_id);
    TreePtr to = commit_tree(vault.repo(), target, target_id);
    if (!from || !to) return sync_fail(git_last_error());
    if (auto aside = round_take::set_aside_ignored_files(vault, from.get(), to.get()); !aside)
      return sync_fail(std::move(aside.error()));
  }
  // The route depends only on whether a git command is configured; the two take the same arguments
  // and report in the same form.
  if (vault.git_command) return move_with_git(vault, branch_ref, expected_head, target, message);
  return move_with_libgit2(vault, branch_ref, expected_head, target, message);
}

// Builds the merge commit without moving anything. An outcome with conflicts is a success with an
// empty `commit`, so callers must look at that field and not only at the result.
SyncResult<MergeApplyOutcome> commit_merge_plan(const VaultRepo& vault, const std::string& ours,
                                                const std::string& theirs) {
  git_repository* repo = vault.repo();
  auto plan = build_merge_plan(vault, ours, theirs);
  if (!plan) return sync_fail(std::move(plan.error()));

  MergeApplyOutcome outcome;
  if (plan->conflicts != 0) {
    for (const auto& e : plan->entries)
      if (e.action == PlanAction::conflict) outcome.conflicts.emplace_back(e.path, e.detail);
    return outcome;
  }
  // `resolved` feeds the number in the commit message and kept copies do not: two files resolved
  // by rule, one kept change and four kept pairs give "3 file(s)".
  for (const auto& e : plan->entries) {
    if (e.action == PlanAction::resolved_by_rule || e.action == PlanAction::kept_change)
      outcome.resolved.push_back(e.path);
    if (e.action == PlanAction::kept_both_copies) outcome.kept_both.emplace_back(e.path, e.detail);
  }

  git_oid tree_id;
  // The plan's index is separate from the repository's own, so the repository to write to is
  // named. An index with conflicts cannot be written as a tree, which is why they returned above.
  if (git_index_write_tree_to(&tree_id, plan->index.get(), repo) != 0) return sync_fail(git_last_error());
  git_tree* raw_tree = nullptr;
  if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return sync_fail(git_last_error());
  TreePtr tree(raw_tree);
  auto sig = sync_signature(vault);
  if (!sig) return sync_fail(std::move(sig.error()));
  outcome.message = fmt::format("vault-sync: merge — {} file(s) resolved by rule", outcome.resolved.size());

  CommitPtr parents[2];
  // Our side comes first, so following first parents from the merge stays on the local branch.
  const std::string* ids[2] = {&plan->ours, &plan->theirs};
  for (int i = 0; i < 2; ++i) {
    git_oid id;
    git_commit* raw = nullptr;
    if (git_oid_fromstr(&id, ids[i]->c_str()) != 0 || git_commit_lookup(&raw, repo, &id) != 0)
      return sync_fail(git_last_error());
    parents[i].reset(raw);
  }
  const git_commit* parent_list[] = {parents[0].get(), parents[1].get()};
  git_oid merge_id;
  // The null reference name leaves every branch alone: the commit exists as an object until the
  // move points the branch at it.
  if (git_commit_create(&merge_id, repo, nullptr, sig->get(), sig->get(), nullptr, outcome.message.c_str(),
                        tree.get(), 2, parent_list) != 0)
    return sync_fail(git_last_error());
  outcome.commit = oid_hex(merge_id);
  return outcome;
}

void log_kept_both_copies(const MergeApplyOutcome& outcome) {
  // Entries whose path starts with the conflicts folder are left out, so that just the remaining
  // ones are warned about.
  for (const auto& [path, detail] : outcome.kept_both)
    if (!path.starts_with(kSyncConflictsFolder)) TV_WARN(kLog, "vault-sync: {} — {}", path, detail);
}

SyncResult<MergeApplyOutcome> apply_merge_plan(const VaultRepo& vault, const std::string& ours,
                                               const std::string& theirs, const std::string& branch_ref) {
  auto outcome = commit_merge_plan(vault, ours, theirs);
  // An error and an outcome with conflicts both leave here, before any file moves; `merged` is not
  // set for them.
  if (!outcome || outcome->commit.empty()) return outcome;
  // `ours` is also the expected head, because the plan holds only for that commit. If the move
  // fails, the merge commit stays in the object store with no branch pointing at it.
  if (auto moved = move_branch_and_worktree(vault, branch_ref, ours, outcome->commit, outcome->message);
      !moved)
    return std::unexpected(std::move(moved.error()));
  // Logged only after the move, so a blocked pull does not announce copies that never reached the
  // working tree.
  log_kept_both_copies(*outcome);
  outcome->merged = true;
  return outcome;
}

}  // namespace tavrin::services::vault
