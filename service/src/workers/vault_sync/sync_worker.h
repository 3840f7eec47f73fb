// The vault-sync worker: keeps the vault committed and, with pushing on, in step with "origin".
// It serves, one at a time, file changes (from the watcher thread), a 5-second tick, a 5-minute
// pull timer, pull requests and sync-now requests, and publishes its snapshot after each.
// Runs on a thread of its own; stopping it closes its sync-now queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "workers/vault_sync/sync_pass.h"

namespace tavrin::workers::vault_sync {

struct WorkerInputs {
  std::filesystem::path vault_root;
  SyncEnv env;
  // Starts re-indexing the notes a pull changed (vault-relative paths) and returns at once;
  // none: pulled notes are not indexed.
  std::function<void(std::vector<std::string> changed)> reindex;
  std::chrono::milliseconds tick{std::chrono::seconds(5)};
  std::chrono::milliseconds pull_period{std::chrono::minutes(5)};
  // A commit waits for this long without changes, but never longer than `commit_deadline`
  // after the first uncommitted change: a vault written to every few seconds still gets saved.
  std::chrono::milliseconds quiet{std::chrono::seconds(10)};
  std::chrono::milliseconds commit_deadline{std::chrono::minutes(2)};
};

class VaultSyncWorker {
 public:
  // Opens the repository, sets up its files, publishes a first snapshot and starts the worker
  // and watcher threads; fails when the repository or its status cannot be read.
  static Result<std::unique_ptr<VaultSyncWorker>> start(WorkerInputs inputs);
  ~VaultSyncWorker();
  VaultSyncWorker(const VaultSyncWorker&) = delete;
  VaultSyncWorker& operator=(const VaultSyncWorker&) = delete;

  struct State;

 private:
  explicit VaultSyncWorker(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Asks the running worker for a pass; served by its next wake-up or its next tick.
void request_vault_pull();

}  // namespace tavrin::workers::vault_sync
