// The vault-sync status record, the process-wide slot its latest copy is published in, and the
// answer of a sync-now request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/describe.h"
#include "services/vault/repo_status.h"

namespace tavrin::workers::vault_sync {

struct VaultSyncSnapshot {
  bool commit_enabled = true;
  bool push_enabled = false;
  services::vault::VaultRepoStatus repo;
  std::optional<std::string> last_commit_at;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_pull_at;
  std::optional<std::string> last_error;
  friend bool operator==(const VaultSyncSnapshot&, const VaultSyncSnapshot&) = default;
};

template <class V>
void describe(V& v, VaultSyncSnapshot& r) {
  v.record("VaultSyncSnapshot");
  v(codec::field("commit_enabled", r.commit_enabled));
  v(codec::field("push_enabled", r.push_enabled));
  v(codec::field("repo", r.repo));
  v(codec::field("last_commit_at", r.last_commit_at));
  v(codec::field("last_push_at", r.last_push_at));
  v(codec::field("last_pull_at", r.last_pull_at));
  v(codec::field("last_error", r.last_error));
}

struct SyncNowReport {
  std::string outcome;
  VaultSyncSnapshot vault_sync;
};

template <class V>
void describe(V& v, SyncNowReport& r) {
  v.record("SyncNowReport");
  v(codec::field("outcome", r.outcome));
  v(codec::field("vault_sync", r.vault_sync));
}

Result<VaultSyncSnapshot> read_vault_sync_snapshot(std::string_view json);

// Replaces the published snapshot, waiting for readers to finish.
void publish_vault_sync_snapshot(const VaultSyncSnapshot& snapshot);

// The published snapshot; none before the first publication or while one is being written.
std::optional<VaultSyncSnapshot> vault_sync_snapshot();

}  // namespace tavrin::workers::vault_sync
