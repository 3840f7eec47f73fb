// One synchronisation of the vault with its remote: commit pending changes, fetch, bring the
// remote branch in, push with one pull-and-retry, and record it all in the snapshot. Runs on
// the sync worker's thread only, one call at a time; never fails, problems end up in
// `last_error` or the log.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "workers/vault_sync/sync_status_slot.h"

namespace tavrin::services::vault {
struct VaultRepo;
}

namespace tavrin::workers::vault_sync {

using services::vault::VaultRepo;
using Clock = std::chrono::steady_clock;

struct SyncFlags {
  bool commit = true;
  bool push = false;
};

// What the pass needs from the service around it.
struct SyncEnv {
  // The two switches as configured now; none when the configuration cannot be read.
  std::function<std::optional<SyncFlags>()> read_flags;
  // Emits an event with a JSON object payload.
  std::function<void(const std::string& name, const std::string& payload_json)> emit;
};

// The switches read from the app's configuration.
std::optional<SyncFlags> read_configured_sync_flags();

using Divergence = std::optional<std::pair<std::string, std::string>>;

std::vector<std::string> vault_sync_pass(const VaultRepo& repo, const SyncEnv& env,
                                         VaultSyncSnapshot& snapshot, Divergence& divergence_seen);

enum class PushKind { pushed, nothing_to_push, refused, failed };
struct PushOutcome {
  PushKind kind = PushKind::nothing_to_push;
  std::optional<Error> error;
};

PushOutcome push_vault(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot);

// Pushes; when the remote moved on, pulls once (its changed paths replace `changed`) and pushes
// again. Records the result in the snapshot and `last_push_failure_at`.
void push_with_retry(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot,
                     Divergence& divergence_seen, std::optional<Clock::time_point>& last_push_failure_at,
                     std::vector<std::string>& changed);

// "vault-sync: {n} file(s) — {k} in Registry, {m} in Notes, {j} elsewhere".
std::string summarize_changed_paths(const std::vector<std::string>& paths);

std::string sync_outcome_text(bool push_enabled, const VaultSyncSnapshot& snapshot);

// Re-reads the switches and the repository status; the status error is returned, and ignored by
// every caller.
Result<> refresh_vault_sync_snapshot(const VaultRepo& repo, const SyncEnv& env, VaultSyncSnapshot& snapshot);

// "paused: {op} in progress in the vault" when the user's own git operation is under way.
std::optional<std::string> git_operation_in_progress(const VaultRepo& repo);

std::string now_rfc3339();
std::string short_commit_id(const std::string& id);

}  // namespace tavrin::workers::vault_sync
