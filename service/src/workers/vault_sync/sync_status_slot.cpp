/*
 * Keeps the latest sync snapshot in one slot for the whole process, so that readers need no handle
 * to the worker, and parses a snapshot from JSON.
 */
#include "workers/vault_sync/sync_status_slot.h"

#include "codec/json_read.h"
#include "utils/process_slot.h"

namespace tavrin::workers::vault_sync {

namespace {

utils::ProcessSlot<std::optional<VaultSyncSnapshot>>& published() {
  static utils::ProcessSlot<std::optional<VaultSyncSnapshot>> slot;
  return slot;
}

}  // namespace

Result<VaultSyncSnapshot> read_vault_sync_snapshot(std::string_view json) {
  return codec::from_json_text<VaultSyncSnapshot>(json);
}

void publish_vault_sync_snapshot(const VaultSyncSnapshot& snapshot) {
  published().set(snapshot);
}

std::optional<VaultSyncSnapshot> vault_sync_snapshot() {
  // Flattens two layers of optional: a slot being written and an empty slot both read as none.
  return published().try_get().value_or(std::nullopt);
}

void forget_vault_sync_snapshot() {
  published().set(std::nullopt);
}

}  // namespace tavrin::workers::vault_sync
