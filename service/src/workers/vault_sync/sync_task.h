// The "vault_sync" worker as a task of the service: the worker itself runs on threads of its
// own (sync_worker.h); the task starts it with the service's bus and index slot and holds it for
// as long as the runtime lives.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "workers/vault_sync/reindex_pulled.h"
#include "workers/vault_sync/sync_worker.h"

namespace tavrin::workers::vault_sync {

// Starts the worker for `vault_root`: its events go out through `emit`, and the notes a pull
// changed are re-indexed into `slot` by tasks on `io` (no slot: not indexed). `io` must outlive
// the worker. Fails as VaultSyncWorker::start does, and for an empty `vault_root` (which would
// otherwise make a repository of the working folder).
Result<std::unique_ptr<VaultSyncWorker>> start_vault_sync_worker(boost::asio::io_context& io,
                                                                 const std::filesystem::path& vault_root,
                                                                 EmitEvent emit,
                                                                 std::shared_ptr<RegistryIndexSlot> slot);

// The task: starts the worker on the blocking pool and then ends the worker start its caller
// began (begin_sync_worker_start, sync_now.h); a failure to start is logged at error level
// ("vault-sync: worker did not start: ...") and ends the task. Otherwise the task holds the
// worker until the runtime is destroyed, which stops it.
boost::asio::awaitable<void> run_vault_sync_task(boost::asio::io_context& io,
                                                 std::filesystem::path vault_root, EmitEvent emit,
                                                 std::shared_ptr<RegistryIndexSlot> slot);

}  // namespace tavrin::workers::vault_sync
