/*
 * Wires the vault-sync worker to the service through two callbacks: one parses the worker's
 * payload text and emits it as an event, the other spawns a re-index of the changed paths.
 */
#include "daemon/jobs/vault_sync_start.h"

#include <nlohmann/json.hpp>

#include "daemon/state.h"
#include "workers/vault_sync/reindex_pulled.h"

namespace tavrin::daemon {
using namespace workers::vault_sync;

Result<std::unique_ptr<VaultSyncWorker>> start_vault_sync_worker(boost::asio::io_context& io,
                                                                 std::shared_ptr<DaemonState> state,
                                                                 const std::filesystem::path& vault_root) {
  WorkerInputs in;
  in.vault_root = vault_root;
  in.env.emit = [emitter = state->emitter](const std::string& name, const std::string& payload) {
    if (emitter) emitter->emit(name, nlohmann::json::parse(payload, nullptr, false));
  };
  // Without an index slot the callback stays unset. It copies in.env.emit, so that must be
  // assigned first.
  if (auto slot = state->registry_index)
    in.reindex = [&io, slot, vault_root, emit = in.env.emit](std::vector<std::string> changed) {
      spawn_reindex_pulled_paths(io, std::move(changed), vault_root, slot, emit);
    };
  return VaultSyncWorker::start(std::move(in));
}

}  // namespace tavrin::daemon
