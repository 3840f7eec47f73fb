// The vault-sync status record, the process-wide slot its latest copy is published in, and the
// answer of a sync-now request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/describe.h"
#include "services/vault/sync_status_record.h"

namespace tavrin::workers::vault_sync {

// The record itself is the vault layer's, shared with the status route's reader.
using services::vault::VaultSyncSnapshot;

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

// Takes the published snapshot back, as before the first publication: for a process that runs
// one service after another (tests), whose next one has synced nothing yet.
void forget_vault_sync_snapshot();

}  // namespace tavrin::workers::vault_sync
