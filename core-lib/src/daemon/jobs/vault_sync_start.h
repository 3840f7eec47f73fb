// Starting the vault-sync worker inside the running service: its events go out on the service's
// bus and the notes a pull changed are re-indexed into the service's registry index slot.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "workers/vault_sync/sync_worker.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::daemon {

struct DaemonState;

// The switches come from the configuration, read again on every tick. `io` runs the re-index
// tasks and must outlive the worker. Fails as VaultSyncWorker::start does.
Result<std::unique_ptr<workers::vault_sync::VaultSyncWorker>> start_vault_sync_worker(
    boost::asio::io_context& io, std::shared_ptr<DaemonState> state, const std::filesystem::path& vault_root);

}  // namespace tavrin::daemon
