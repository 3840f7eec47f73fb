/*
 * Turns the service's parts into inputs for the sync worker and keeps the worker alive in a
 * coroutine. The start runs on the blocking pool because it opens the repository and reads its
 * status. The worker then lives in the coroutine's frame, so destroying the frame stops it and
 * joins its threads.
 */
#include "workers/vault_sync/sync_task.h"

#include "base/log.h"
#include "utils/async/blocking_bridge.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/worker_task.h"

namespace tavrin::workers::vault_sync {
namespace {
constexpr std::string_view kLog = "tavrin::workers::vault_sync";
}

Result<std::unique_ptr<VaultSyncWorker>> start_vault_sync_worker(boost::asio::io_context& io,
                                                                 const std::filesystem::path& vault_root,
                                                                 EmitEvent emit,
                                                                 std::shared_ptr<RegistryIndexSlot> slot) {
  if (vault_root.empty()) return fail("no vault folder is configured");
  WorkerInputs in;
  in.vault_root = vault_root;
  in.env.emit = emit;
  // Without a slot `in.reindex` stays empty, and the worker skips indexing.
  if (slot)
    in.reindex = [&io, slot, vault_root, emit](std::vector<std::string> changed) {
      spawn_reindex_pulled_paths(io, std::move(changed), vault_root, slot, emit);
    };
  return VaultSyncWorker::start(std::move(in));
}

boost::asio::awaitable<void> run_vault_sync_task(boost::asio::io_context& io,
                                                 std::filesystem::path vault_root, EmitEvent emit,
                                                 std::shared_ptr<RegistryIndexSlot> slot) {
  // Capturing by reference relies on this frame staying suspended until the call returns.
  auto started = co_await utils::spawn_blocking_and_wait(
      [&] { return start_vault_sync_worker(io, vault_root, std::move(emit), std::move(slot)); });
  // Comes before the result is looked at, so that a failed start is ended too.
  end_sync_worker_start();
  if (!started) {
    TV_ERROR(kLog, "vault-sync: worker did not start: {}", started.error().to_string());
    co_return;
  }
  std::unique_ptr<VaultSyncWorker> worker = std::move(*started);
  co_await wait_until_runtime_ends();
}

}  // namespace tavrin::workers::vault_sync
