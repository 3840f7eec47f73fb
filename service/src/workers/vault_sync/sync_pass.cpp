/*
 * Brings the vault and its remote together: a pass commits local edits, fetches and integrates the
 * remote branch, and a separate step pushes. The push step runs one more pass when the remote
 * refuses, then tries once more. Both report through the shared snapshot, where last_error holds
 * the failure text until a pull that moves the branch or a completed push clears it. The paths a
 * pull changed go back to the caller for re-indexing.
 */
#include "workers/vault_sync/sync_pass.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <git2.h>

#include "base/log.h"
#include "services/config_service.h"
#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"
#include "time/civil.h"
#include "time/rfc3339.h"

namespace tavrin::workers::vault_sync {

namespace {

namespace vault = services::vault;

constexpr std::string_view kLog = "tavrin::workers::vault_sync";

// None means that the flags could not be read; each caller picks its own fallback.
std::optional<SyncFlags> flags_of(const SyncEnv& env) {
  return env.read_flags ? env.read_flags() : read_configured_sync_flags();
}

void emit(const SyncEnv& env, const std::string& name, const std::string& payload) {
  if (env.emit) env.emit(name, payload);
}

// Escapes just the quote and the backslash, which is enough for the timestamp passed to it here.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// None both when the status cannot be read and when it has no head.
std::optional<std::string> status_head(const VaultRepo& repo) {
  auto status = vault::read_repo_status(repo);
  return status ? status->head : std::nullopt;
}

}  // namespace

std::optional<SyncFlags> read_configured_sync_flags() {
  auto config = services::load_app_config();
  if (!config) return std::nullopt;
  return SyncFlags{config->vault_sync_commit, config->vault_sync_push};
}

std::string now_rfc3339() {
  return timefmt::utc_z_seconds_text(timefmt::now());
}

std::string short_commit_id(const std::string& id) {
  return id.substr(0, 8);
}

std::optional<std::string> git_operation_in_progress(const VaultRepo& repo) {
  switch (git_repository_state(repo.repo())) {
    case GIT_REPOSITORY_STATE_NONE:
      return std::nullopt;
    case GIT_REPOSITORY_STATE_MERGE:
      return "a merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "a revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "a cherry-pick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "a bisect";
    // States not listed, such as an interactive rebase, end up here, so an unfinished operation is
    // never taken for none.
    default:
      return "a rebase";
  }
}

// Leaves last_error and the timestamps alone, so a caller that ignores the result keeps its own
// error text. When the status cannot be read, the flags are already updated and repo keeps its
// earlier values.
Result<> refresh_vault_sync_snapshot(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot) {
  // Unreadable flags show as commit on and push off, in line with the pass, which commits in that
  // case.
  SyncFlags flags = flags_of(env).value_or(SyncFlags{true, false});
  snapshot.commit_enabled = flags.commit;
  snapshot.push_enabled = flags.push;
  auto status = vault::read_repo_status(repo);
  if (!status) return std::unexpected(std::move(status.error()));
  snapshot.repo = std::move(*status);
  return {};
}

std::string summarize_changed_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return "vault-sync: no files";
  std::size_t registry = 0, notes = 0, elsewhere = 0;
  for (const auto& p : paths) {
    // Without a slash find returns npos and substr takes the whole name, so top.md counts as
    // elsewhere.
    std::string_view first = std::string_view(p).substr(0, p.find('/'));
    if (first == "Registry")
      ++registry;
    else if (first == "Notes")
      ++notes;
    else
      ++elsewhere;
  }
  std::vector<std::string> parts;
  if (registry > 0) parts.push_back(fmt::format("{} in Registry", registry));
  if (notes > 0) parts.push_back(fmt::format("{} in Notes", notes));
  if (elsewhere > 0) parts.push_back(fmt::format("{} elsewhere", elsewhere));
  return fmt::format("vault-sync: {} file(s) — {}", paths.size(), fmt::join(parts, ", "));
}

// The counts are those of the last refresh, so the snapshot must be refreshed before this is
// called. An error hides the counts, and push being off hides both.
std::string sync_outcome_text(bool push_enabled, const VaultSyncSnapshot& s) {
  if (!push_enabled)
    return "The app does not pull or push this vault (vault_sync_push is off), so nothing was synced. Turn "
           "it "
           "on in the app's config, or sync with git yourself.";
  if (s.last_error) return "Not synced: " + *s.last_error;
  if (s.repo.ahead > 0 || s.repo.behind > 0)
    return fmt::format("Partly synced: {} commit(s) not pushed, {} not pulled.", s.repo.ahead, s.repo.behind);
  return fmt::format("Synced: this vault and the remote are at the same commit; {} file(s) left uncommitted.",
                     s.repo.dirty);
}

// Returns the paths the pull changed. The list is empty when the pass is paused, the fetch brings
// nothing to integrate, the branch did not move or the two commits could not be compared.
std::vector<std::string> vault_sync_pass(const VaultRepo& repo, const SyncEnv& env,
                                         VaultSyncSnapshot& snapshot, Divergence& divergence_seen) {
  // Checked before anything is written: a commit made now would become part of the user's
  // unfinished merge or rebase.
  if (auto op = git_operation_in_progress(repo)) {
    snapshot.last_error = fmt::format("paused: {} in progress in the vault", *op);
    return {};
  }
  std::optional<SyncFlags> flags = flags_of(env);
  // Local edits are committed before the fetch, so that the pull meets them as history it can
  // merge. Unreadable flags count as commit on.
  if (!flags || flags->commit) {
    if (auto paths = vault::list_changed_paths(repo); paths && !paths->empty()) {
      auto committed = vault::commit_local_changes(repo, summarize_changed_paths(*paths));
      // A failed commit is logged and the pass goes on. A success without an id means that no
      // commit was made, and last_commit_at stays as it was.
      if (!committed) {
        TV_WARN(kLog, "vault-sync: could not commit before pulling: {}", committed.error().to_string());
      } else if (*committed) {
        TV_INFO(kLog, "vault-sync: committed {} ({} file(s)) before pulling", short_commit_id(**committed),
                paths->size());
        snapshot.last_commit_at = now_rfc3339();
      }
    }
  }
  // Read after the local commit and before the pull, so the comparison later lists what the pull
  // brought in and not this machine's own edits.
  std::optional<std::string> head_before = status_head(repo);

  auto fetched = vault::fetch_origin(repo);
  // A fetch that returns false without an error also ends the pass, but leaves last_error as it
  // was.
  if (!fetched || !*fetched) {
    if (!fetched) snapshot.last_error = "fetch: " + fetched.error().to_string();
    (void)refresh_vault_sync_snapshot(repo, env, snapshot);
    return {};
  }

  std::vector<std::string> changed;
  vault::PullOutcome pulled = vault::integrate_remote(repo);
  auto moved_to = [&](const std::string& head) {
    snapshot.last_pull_at = now_rfc3339();
    snapshot.last_error.reset();
    divergence_seen.reset();
    // Without an earlier head there is nothing to compare with, and changed stays empty although
    // the branch moved.
    if (head_before) {
      auto paths = vault::changed_paths_between(repo, *head_before, head);
      if (paths) changed = std::move(*paths);
    }
  };
  switch (pulled.kind) {
    case vault::PullKind::up_to_date:
    case vault::PullKind::no_upstream:
      // last_error is kept here: finding nothing new to pull does not settle an earlier push
      // failure.
      snapshot.last_pull_at = now_rfc3339();
      break;
    case vault::PullKind::moved:
      moved_to(pulled.commit);
      TV_INFO(kLog, "vault-sync: fast-forwarded to {} — {} path(s) changed", short_commit_id(pulled.commit),
              changed.size());
      break;
    case vault::PullKind::merge_committed:
      moved_to(pulled.commit);
      TV_INFO(kLog, "vault-sync: merged {} — {} file(s) resolved by rule, {} path(s) changed",
              short_commit_id(pulled.commit), pulled.merge.resolved.size(), changed.size());
      break;
    case vault::PullKind::merge_conflicts: {
      // The remote was reached, so the pull time is set even though files are left over. Conflicts
      // in a.md and b.md give "2 file(s) need a person: a.md; b.md".
      snapshot.last_pull_at = now_rfc3339();
      std::vector<std::string> paths;
      for (const auto& [path, reason] : pulled.merge.conflicts) {
        TV_WARN(kLog, "vault-sync: {} needs a person — {}", path, reason);
        paths.push_back(path);
      }
      snapshot.last_error = fmt::format("{} file(s) need a person: {}", paths.size(), fmt::join(paths, "; "));
      break;
    }
    case vault::PullKind::failed: {
      // The reason for a blocked pull is preferred to the plain error. pulled.error must be set
      // whenever the kind is failed.
      std::string text =
          pulled.error->blocked ? pulled.error->blocked->message() : pulled.error->error.to_string();
      TV_WARN(kLog, "vault-sync: pull not done — {}", text);
      snapshot.last_error = "merge: " + text;
      break;
    }
  }
  (void)refresh_vault_sync_snapshot(repo, env, snapshot);
  return changed;
}

PushOutcome push_vault(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot) {
  auto pushed = vault::push_branch(repo);
  if (!pushed) {
    std::string text = pushed.error().to_string();
    // A refusal is told from other failures by these pieces of the error text. The difference
    // matters: a refused push gets a pull and a second try, a failed one does not.
    for (std::string_view marker :
         {"NotFastForward", "not present locally", "(fetch first)", "(non-fast-forward)"})
      if (text.find(marker) != std::string::npos) return PushOutcome{PushKind::refused, pushed.error()};
    return PushOutcome{PushKind::failed, pushed.error()};
  }
  if (!*pushed) return PushOutcome{PushKind::nothing_to_push, {}};
  TV_INFO(kLog, "vault-sync: pushed (remote caught up)");
  // One reading of the clock serves both the snapshot and the event, so the two times agree.
  std::string t = now_rfc3339();
  snapshot.last_push_at = t;
  snapshot.last_error.reset();
  emit(env, "vault-sync-pushed", "{\"pushed_at\":" + json_string(t) + "}");
  return PushOutcome{PushKind::pushed, {}};
}

// Pushes at most twice. If the first push is refused, the pass merges the remote and the second
// push succeeds, then last_push_failure_at is cleared and the merged paths are added to changed.
void push_with_retry(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot,
                     Divergence& divergence_seen, std::optional<Clock::time_point>& last_push_failure_at,
                     std::vector<std::string>& changed) {
  PushOutcome o = push_vault(repo, env, snapshot);
  if (o.kind == PushKind::refused) {
    TV_INFO(kLog, "vault-sync: push refused (remote moved) — pulling first");
    // Keep the paths of an earlier pull too, so that they are still re-indexed.
    for (auto& p : vault_sync_pass(repo, env, snapshot, divergence_seen)) changed.push_back(std::move(p));
    auto status = vault::read_repo_status(repo);
    // Conflicts left by the pull stop the second push and are reported as a failed one.
    if (status && status->conflicts > 0)
      o = PushOutcome{PushKind::failed, Error("pull before push left conflicts; not pushing")};
    else
      o = push_vault(repo, env, snapshot);
  }
  switch (o.kind) {
    // Nothing was sent, so an earlier failure time is neither cleared nor renewed.
    case PushKind::nothing_to_push:
      break;
    // A first refusal was replaced by the retry above, so this is the second.
    case PushKind::refused:
      snapshot.last_error = "push: refused twice — remote still ahead";
      last_push_failure_at = Clock::now();
      break;
    case PushKind::failed:
      snapshot.last_error = "push: " + o.error->to_string();
      last_push_failure_at = Clock::now();
      break;
    case PushKind::pushed:
      last_push_failure_at.reset();
      break;
  }
}

}  // namespace tavrin::workers::vault_sync
