// Call sites of the `daemon` start-up steps whose bodies belong to other modules: the start-up
// policies (daemon/startup: fresh-install bootstrap, legacy dot-folder fix-up, start-up
// migrations, migration gate, deferred start-up behind the setup gate, caption re-queue, demo
// photo prune), the demo voice seed (services/demo_dataset/voice_seed), and the reaping of the
// browser self-check's sessions (daemon/verify/browser_session_watch).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "daemon/state.h"
#include "models/app_config.h"

namespace tavrin::daemon {

// Step 3: on a first start with an empty configuration, gives the service a data folder and an
// identity and saves them. Answers the folder it passed over because it held something else, for
// the status record. Errors stop the start.
Result<std::optional<std::string>> bootstrap_fresh_install_hook(models::AppConfig& config);

// Step 4: renames a legacy data dot-folder in the data folder; only logs.
void migrate_vault_config_dir_hook(const std::string& tavrin_path);

// Step 14: the start-up configuration migrations; none of them stops the start. Blocks the
// calling worker while they run (the runtime keeps serving).
void run_startup_migrations_hook(const std::filesystem::path& registry_dir, std::uint16_t port);

// Step 15: the caption re-queue repairs (daemon/startup/caption_retry.h), started in the
// background and never awaited; must be called on a runtime worker.
void start_caption_requeue_hook();

// go_on or hold (daemon/startup/migration_gate.h).
enum class GateDecision;

// Step 17: holds before onboarding or while migrations are pending; with `force_migrate` a
// pending V4 migration runs first (its failure stops the start).
Result<GateDecision> migration_gate_hook(const models::AppConfig& config, bool pre_onboarding,
                                         bool force_migrate);

// Step 17, held: the background task that waits for the setup gate and then brings up the
// index, entities and workers. Must be called on a runtime worker.
void start_post_gate_startup_hook(std::shared_ptr<daemon::DaemonState> state);

// Step 17, demo data: seeds demo voice memos and prunes retired demo photos; each gives a count
// or an error. Both run on the blocking pool; the prune needs the open index (null: 0).
Result<std::size_t> seed_demo_voice_memos_hook(const std::string& demo_root, const std::string& identity,
                                               const services::RegistryIndex* index);
Result<std::size_t> prune_retired_demo_photos_hook(const std::string& demo_root, const std::string& identity,
                                                   const services::RegistryIndex* index);

// At stop: ends this vault's browser self-check sessions on a blocking worker, waiting for it at
// most `limit` (the worker carries on past it).
boost::asio::awaitable<void> reap_browser_verify_sessions_hook(std::chrono::milliseconds limit);

}  // namespace tavrin::daemon
