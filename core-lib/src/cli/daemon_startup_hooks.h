// Call sites of the `daemon` start-up steps whose bodies belong to modules not in this build
// yet: fresh-install bootstrap, legacy dot-folder fix-up, start-up migrations and the migration
// gate, the deferred start-up behind the setup gate, caption re-queue repairs, demo data, the
// background workers and the browser self-check sessions. Each does the least that keeps the
// start correct and says what it stands for.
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

namespace tavrin::cli {

// Step 3: on a first start with an empty configuration, gives the service a data folder and an
// identity and saves them. Errors stop the start. Not built: changes nothing.
Result<> bootstrap_fresh_install_hook(models::AppConfig& config);

// Step 4: renames a legacy data dot-folder in the data folder; only logs. Not built: nothing.
void migrate_vault_config_dir_hook(const std::string& tavrin_path);

// Step 14: the start-up configuration migrations; none of them stops the start. Not built.
void run_startup_migrations_hook(const std::filesystem::path& registry_dir, std::uint16_t port);

// Step 15: the caption re-queue repairs, started in the background. Not built.
void start_caption_requeue_hook();

enum class GateOutcome { go_on, hold };

// Step 17: holds before onboarding or while migrations are pending; with `force_migrate` a
// pending V4 migration runs first (its failure stops the start). Until the gate is built
// nothing is ever pending, so only pre-onboarding holds.
Result<GateOutcome> migration_gate_hook(const models::AppConfig& config, bool pre_onboarding, bool force_migrate);

// Step 17, held: the background task that waits for the setup gate and then brings up the
// index, entities and workers. Not built: nothing starts.
void start_post_gate_startup_hook(std::shared_ptr<daemon::DaemonState> state);

// Step 17, demo data: seeds demo voice memos and prunes retired demo photos; each gives a count
// or an error. Not built: 0.
Result<std::size_t> seed_demo_voice_memos_hook(const std::string& demo_root, const std::string& identity);
Result<std::size_t> prune_retired_demo_photos_hook(const std::string& demo_root, const std::string& identity);

// Step 17: starts the background workers and returns their task handles. Not built: none.
std::vector<std::shared_ptr<void>> start_background_workers_hook(const models::AppConfig& config,
                                                                 const std::filesystem::path& registry_dir,
                                                                 const std::string& identity,
                                                                 std::shared_ptr<daemon::DaemonState> state);

// At stop: closes the terminal sessions the browser self-check opened, waiting at most `limit`.
// Not built: returns at once.
boost::asio::awaitable<void> reap_browser_verify_sessions_hook(std::chrono::milliseconds limit);

}  // namespace tavrin::cli
