/*
 * Keeps the latest sync status in one process-wide slot, which publishing replaces and readers
 * copy out under a shared lock without waiting for a writer.
 */
#include "workers/vault_sync/sync_status_slot.h"

#include <mutex>
#include <shared_mutex>

#include "codec/json_read.h"

namespace tavrin::workers::vault_sync {

namespace {

struct SnapshotSlot {
  std::shared_mutex mu;
  std::optional<VaultSyncSnapshot> value;
};

SnapshotSlot& slot() {
  static SnapshotSlot s;
  return s;
}

}  // namespace

Result<VaultSyncSnapshot> read_vault_sync_snapshot(std::string_view json) {
  return codec::from_json_text<VaultSyncSnapshot>(json);
}

void publish_vault_sync_snapshot(const VaultSyncSnapshot& snapshot) {
  // Copying before the lock keeps the string allocations out of the time readers are turned away.
  VaultSyncSnapshot copy = snapshot;
  std::unique_lock lock(slot().mu);
  slot().value = std::move(copy);
}

std::optional<VaultSyncSnapshot> vault_sync_snapshot() {
  std::shared_lock lock(slot().mu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return slot().value;
}

}  // namespace tavrin::workers::vault_sync
