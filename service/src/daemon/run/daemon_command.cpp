#include "daemon/run/daemon_command.h"

#include <fmt/core.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "codec/debug_text.h"
#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "daemon/dreamer_trigger/note_delivery.h"
#include "daemon/jobs/retry_assets.h"
#include "daemon/routes/transcription_links.h"
#include "daemon/run/background_workers.h"
#include "daemon/run/console_control.h"
#include "daemon/run/entity_generation_job.h"
#include "daemon/run/registry_startup.h"
#include "daemon/run/run_context.h"
#include "daemon/run/startup_hooks.h"
#include "daemon/run/watch_loop.h"
#include "daemon/runtime_watch/runtime_watch.h"
#include "daemon/server/start_http_api.h"
#include "daemon/startup/migration_gate.h"
#include "daemon/state.h"
#include "daemon/status/build_facts.h"
#include "integrations/agents/engine_places.h"
#include "integrations/agents/session_repository.h"
#include "models/derived_settings.h"
#include "platform/open_file_limit.h"
#include "services/config_service.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/legacy/index_move.h"
#include "services/vault_cache_dir.h"
#include "services/vault_guard.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"
#include "utils/console.h"
#include "utils/doors/session_doors.h"
#include "workers/vault_sync/sync_now.h"

namespace asio = boost::asio;

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::cli::daemon";
constexpr std::string_view kProductName = "Quobel";

template <class... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
  utils::console_print(fmt::format(format, std::forward<Args>(args)...));
}

void enter_working_folder() {
  const auto dir = agent_cwd_dir();
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (!ec) return;
  std::error_code ignored;
  TV_WARN(kLog, "Could not set daemon working directory to {} ({}) — children will inherit {}", dir.string(),
          ec.message(), std::filesystem::current_path(ignored).string());
}

// Opens the registry index; before onboarding says that it is skipped and clears the start-up
// stage instead.
asio::awaitable<Result<>> open_index_or_skip(daemon::DaemonState& state, bool pre_onboarding,
                                             const std::filesystem::path& registry_dir) {
  if (!pre_onboarding) co_return co_await daemon::startup_registry_index(state, registry_dir);
  say("Skipping registry index (pre-onboarding)\n");
  co_await daemon::set_startup_stage(state, std::nullopt);
  co_return Result<>{};
}

// Seeds the active identity's demo data, if it has any; failures only warn.
asio::awaitable<void> seed_demo_data(daemon::DaemonState& state, const models::AppConfig& config,
                                     const std::optional<std::string>& identity) {
  if (!identity) co_return;
  auto it = std::find_if(config.identities.begin(), config.identities.end(),
                         [&](const models::Identity& i) { return i.id == *identity; });
  if (it == config.identities.end() || !it->demo_dataset_root) co_return;
  auto slot = co_await state.registry_index->read();
  const services::RegistryIndex* index = *slot ? (*slot)->get() : nullptr;
  if (auto seeded = seed_demo_voice_memos_hook(*it->demo_dataset_root, *identity, index); !seeded)
    TV_WARN(kLog, "Demo voice seed failed: {}", seeded.error().to_string());
  else if (*seeded > 0)
    say("Seeded {} demo voice memos\n", *seeded);
  if (auto pruned = prune_retired_demo_photos_hook(*it->demo_dataset_root, *identity, index); !pruned)
    TV_WARN(kLog, "Demo photo prune failed: {}", pruned.error().to_string());
  else if (*pruned > 0)
    say("Pruned {} retired demo photos\n", *pruned);
}

// The key of the vault's cache folder ("<cache>/vaults/<key>"), which the sessions' doors are
// named by as well; none when the cache is no vault's own.
std::string doors_vault_key() {
  const std::filesystem::path cache = services::vault_cache_dir();
  return cache.parent_path().filename() == "vaults" ? cache.filename().string() : std::string();
}

// Event streams and connections each hold a descriptor, and the usual soft limit of 1,024 lets
// only a few hundred in beside the index, logs and engines; the hard limit is the real bound.
void raise_open_files() {
  auto raised = platform::raise_open_file_limit();
  if (!raised) {
    TV_WARN(kLog, "Open files: the soft limit stays as it was: {}", raised.error().to_string());
  } else if (raised->soft != raised->soft_before) {
    TV_INFO(kLog, "Open files: soft limit raised from {} to the hard limit {}", raised->soft_before,
            raised->hard);
  } else {
    TV_INFO(kLog, "Open files: soft limit {}, hard limit {}", raised->soft, raised->hard);
  }
}

}  // namespace

std::string daemon_banner(std::string_view product, bool pre_onboarding, const std::string& tavrin_path,
                          const std::optional<std::string>& identity, const std::string& registry_dir,
                          bool once) {
  std::string text = fmt::format("{} Daemon\n", product);
  if (pre_onboarding) {
    text += fmt::format("Pre-onboarding: tavrin_path={} identity={}\n", tavrin_path,
                        codec::debug_option(identity));
    text += "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n";
  } else {
    text += fmt::format("Registry: {}\n", registry_dir);
    text += fmt::format("Identity: {}\n", identity.value_or(""));
    text += fmt::format("Mode: {}\n", once ? "one-shot" : "continuous");
  }
  return text + "\n";
}

asio::awaitable<Result<>> run_daemon_command(const RunOptions& command) {
  utils::Runtime* runtime = utils::Runtime::current();
  if (!runtime) co_return fail("The daemon command must run on the service runtime");
  // A reader of our console output that goes away must not end the service.
  utils::ignore_broken_pipes();
  raise_open_files();

  auto loaded = services::load_app_config();
  if (!loaded) co_return fail(std::move(loaded.error()).context("Failed to load config"));
  models::AppConfig config = std::move(*loaded);
  // Two services on one vault would both note the same recordings and transcribe them twice:
  // a live service of this vault keeps it, and this one starts nothing, not even its port file.
  if (!command.once)
    if (auto running = co_await daemon::find_running_daemon();
        running && running->second.pid != static_cast<std::uint32_t>(::getpid()))
      co_return fail(
          fmt::format("Another Quobel service (pid {}) already serves this vault on http://127.0.0.1:{}; "
                      "not starting a second one",
                      running->second.pid, running->first));
  // Older versions kept the index in the base cache folder; it moves before anything opens it.
  services::move_legacy_index_into_vault_cache();

  // Every child process (agents, engines, tools) starts in the agents' working folder.
  enter_working_folder();

  std::optional<std::string> declined_vault_folder;
  if (models::app_config_vault_dir(config).empty()) {
    // Fresh-install bootstrap: data folder, personal identity, iCloud source.
    auto boot = bootstrap_fresh_install_hook(config);
    if (!boot) co_return fail(std::move(boot.error()));
    declined_vault_folder = std::move(*boot);
  }
  // Legacy data dot-folder fix-up; only logs.
  migrate_vault_config_dir_hook(config.tavrin_path);
  // Rounds write the engines' homes too: what the service reads or rewrites there passes
  // through no link a round left.
  integrations::agents::guard_engine_places();
  services::guard_vault_folders(config);
  // What a killed write left half-done is only ever a temporary file; none belongs to anyone.
  auto swept = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<std::size_t> { return services::sweep_vault_temporaries(config); });
  if (swept && *swept)
    TV_INFO(kLog, "Removed {} temporary files that interrupted writes left in the vault", *swept);

  const auto registry_dir = models::app_config_registry_dir(config);
  const auto identity = load_active_identity_id();
  const bool pre_onboarding = config.tavrin_path.empty() || !identity;

  say("{}", daemon_banner(kProductName, pre_onboarding, config.tavrin_path, identity, registry_dir.string(),
                          command.once));

  auto state = daemon::daemon_state_new();
  state->declined_vault_folder = std::move(declined_vault_folder);
  TV_WARN(kLog, "[DAEMON_START] pid={} brand=quobel version={} commit={} registry_path={}", ::getpid(),
          build_facts().version, build_facts().git_commit, registry_dir.string());

  if (command.once) {
    if (auto opened = co_await open_index_or_skip(*state, pre_onboarding, registry_dir); !opened)
      co_return opened;
    if (!pre_onboarding) co_await run_entity_generation_job(*state);
    say("\nDone.\n");
    co_return Result<>{};
  }

  daemon::server::set_transcription_links({.open_start = services::start_open_transcription_lookup,
                                           .open_lookup = services::finish_open_transcription_lookup});
  daemon::install_retry_step();
  // The doors are this vault's: another vault's service never opens them, nor takes their port.
  utils::SessionDoors& doors = utils::SessionDoors::of_this_program();
  doors.belong_to(doors_vault_key(), services::vault_cache_key_folder().value_or(std::filesystem::path()));
  // What runs for vaults that are gone left behind (a test's above all) goes first.
  utils::remove_left_over_doors();
  // The sessions an earlier run left are known from their records before any door of theirs
  // opens: a call through one is always that session's, served as its record says.
  auto restore = []() -> Result<std::size_t> { return integrations::agents::restore_vault_sessions(); };
  const auto restored = co_await utils::spawn_blocking_and_wait(std::move(restore));
  // Sessions an earlier run left running reach the API on its port alone.
  const auto earlier_port = doors.earlier_api_port();
  auto served = daemon::server::start_http_api(runtime->io(), state, command.port, {}, earlier_port);
  if (!served) co_return fail(std::move(served.error()));
  const std::uint16_t port = served->port;
  // The sessions' own networks reach the API through their doors to this port; those an earlier
  // run left running find theirs open again now, in their own folders, and the folders of
  // sessions no record holds go.
  doors.set_api_port(port);
  const std::size_t again = restored.value_or(0);
  auto reopen = [again]() -> Result<void> {
    integrations::agents::open_held_session_doors();
    integrations::agents::close_unheld_session_doors();
    if (again > 0)
      TV_INFO(kLog, "{} session(s) of an earlier run watched again, their network doors open", again);
    return {};
  };
  (void)co_await utils::spawn_blocking_and_wait(std::move(reopen));
  daemon::start_runtime_watch(runtime->io());

  // The path is fixed now: the vault (and with it the cache folder) may change while we run,
  // and the stop must remove the file this run wrote.
  const auto port_file = daemon::daemon_port_file_path();
  // Announced before the workers run: a sync asked for in between waits for its worker.
  workers::vault_sync::begin_sync_worker_start();
  if (auto written = daemon::write_port_file(port_file, port); !written)
    co_return fail(std::move(written.error()).context("Failed to write port file"));
  set_runtime_watch_port(port);
  say("HTTP API + photo server listening on http://127.0.0.1:{}\n", port);

  StopActions stop{[port_file, port] { daemon::remove_port_file(port_file, port); }, {}};
  // Listening from here rather than after the rest of the start-up: a stop signal that comes
  // while the index builds still removes the port file and ends the process cleanly.
  asio::co_spawn(runtime->io(), run_console_control_handler(state, stop), asio::detached);
  // The person's notes held for a next round before this start go on waiting for it.
  asio::co_spawn(runtime->io(),
                 dreamer_trigger::resume_held_notes(state, dreamer_trigger::service_trigger_env()),
                 asio::detached);

  if (auto opened = co_await open_index_or_skip(*state, pre_onboarding, registry_dir); !opened)
    co_return opened;

  // Start-up configuration migrations; none of them stops the start.
  run_startup_migrations_hook(registry_dir, port);
  // Caption re-queue repairs, in the background.
  start_caption_requeue_hook();

  models::AppConfig startup_config = config;
  if (auto reloaded = services::load_app_config()) startup_config = std::move(*reloaded);
  services::guard_vault_folders(startup_config);

  std::vector<std::shared_ptr<void>> handles{served->task};
  auto gate = migration_gate_hook(startup_config, pre_onboarding, command.force_migrate);
  if (!gate) co_return fail(std::move(gate.error()));
  if (*gate == GateDecision::go_on) {
    co_await run_entity_generation_job(*state);
    co_await seed_demo_data(*state, startup_config, identity);
    auto workers = start_background_workers(startup_config, registry_dir, identity.value_or(""), state);
    workers::vault_sync::end_sync_worker_start();
    say("Started {} background workers\n", workers.size());
    handles.insert(handles.end(), workers.begin(), workers.end());
  } else {
    workers::vault_sync::end_sync_worker_start();
    say("Migrations still pending — holding entity generation + workers.\n");
    say("HTTP API + photo server remain live so the app can drive the wizard.\n");
    // Deferred start-up: waits for the setup gate, then index, entities and workers.
    state->setup_held = true;
    start_post_gate_startup_hook(state);
  }

  if (command.idle_shutdown)
    asio::co_spawn(runtime->io(), run_idle_shutdown(state, *command.idle_shutdown, stop), asio::detached);

  say("\nWatching for changes (Ctrl+C to stop)...\n");
  WatchLoopInputs watch{std::move(state), stop.remove_port_file, std::chrono::seconds(60),
                        std::move(handles)};
  watch.index_caught_up = !pre_onboarding;
  co_return co_await run_watch_loop(std::move(watch));
}

}  // namespace tavrin::daemon
