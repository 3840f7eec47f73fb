/*
 * Adapts the start-up and stop steps to what their callers need. Quick steps run in place, longer
 * ones go through the blocking bridge while the caller waits, and background ones are spawned
 * detached on the current runtime. Where a step has its own outcome type, the hook reduces it to
 * the Result the caller expects and passes the error on. The session reaping at stop combines two
 * of these ways: it posts blocking work and then polls for its end up to a limit.
 */
#include "daemon/run/startup_hooks.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

#include "daemon/run/background_workers.h"
#include "daemon/run/entity_generation_job.h"
#include "daemon/run/run_context.h"
#include "daemon/startup/caption_retry.h"
#include "daemon/startup/demo_photo_prune.h"
#include "daemon/startup/fresh_install.h"
#include "daemon/startup/migration_gate.h"
#include "daemon/startup/setup_gate.h"
#include "daemon/startup/startup_fixups.h"
#include "daemon/startup/startup_migrations.h"
#include "daemon/verify/browser_session_watch.h"
#include "models/derived_settings.h"
#include "services/demo_dataset/voice_seed.h"
#include "services/vault_guard.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"
#include "utils/console.h"

namespace tavrin::daemon {

Result<std::optional<std::string>> bootstrap_fresh_install_hook(models::AppConfig& config) {
  auto outcome = run_fresh_install_bootstrap(config, fresh_install_inputs(), utils::stderr_console());
  if (!outcome) return fail(std::move(outcome.error()));
  return std::move(outcome->declined_vault_folder);
}

void migrate_vault_config_dir_hook(const std::string& tavrin_path) {
  migrate_vault_config_dir_best_effort(tavrin_path);
}

void run_startup_migrations_hook(const std::filesystem::path& registry_dir, std::uint16_t port) {
  // Capturing by reference works because run_blocking returns after the lambda has finished, so
  // the arguments outlive it.
  utils::run_blocking(
      [&] { run_startup_migrations(registry_dir, port, total_ram_gb(), utils::stderr_console()); });
}

void start_caption_requeue_hook() {
  if (utils::Runtime* runtime = utils::Runtime::current())
    boost::asio::co_spawn(runtime->io(), run_caption_retry_migrations(), boost::asio::detached);
}

Result<GateDecision> migration_gate_hook(const models::AppConfig&, bool pre_onboarding, bool force_migrate) {
  return utils::run_blocking(
      [&] { return pass_migration_gate(force_migrate, pre_onboarding, utils::stderr_console()); });
}

void start_post_gate_startup_hook(std::shared_ptr<daemon::DaemonState> state) {
  utils::Runtime* runtime = utils::Runtime::current();
  // Without a current runtime there is nothing to spawn on, and the deferred start-up is silently
  // not begun.
  if (!runtime) return;
  PostGateSteps steps;
  steps.generate_entities = [](std::shared_ptr<daemon::DaemonState> s, std::filesystem::path,
                               std::optional<std::string>) -> boost::asio::awaitable<void> {
    // The job gets a plain reference; `s` sits in this coroutine's frame and keeps the state alive
    // until the job ends.
    co_await run_entity_generation_job(*s);
  };
  // Configuration, registry path and identity arrive by value, so the coroutine owns them however
  // late it runs. The answer is the number of entries start_background_workers returns.
  steps.start_workers = [](models::AppConfig config, std::filesystem::path registry, std::string identity,
                           std::shared_ptr<daemon::DaemonState> s) -> boost::asio::awaitable<std::size_t> {
    // The set-up may have chosen the vault only now.
    services::guard_vault_folders(config);
    // The folders are guarded before this line because the workers start on that same
    // configuration.
    co_return start_background_workers(config, registry, identity, std::move(s)).size();
  };
  boost::asio::co_spawn(runtime->io(), post_gate_startup(std::move(state), std::move(steps)),
                        boost::asio::detached);
}

Result<std::size_t> seed_demo_voice_memos_hook(const std::string& demo_root, const std::string& identity,
                                               const services::RegistryIndex* index) {
  return utils::run_blocking([&] { return services::seed_demo_voice_memos(demo_root, identity, index); });
}

Result<std::size_t> prune_retired_demo_photos_hook(const std::string& demo_root, const std::string& identity,
                                                   const services::RegistryIndex* index) {
  // Checked before the lambda dereferences the pointer; no index counts as nothing pruned, not as
  // an error.
  if (!index) return 0;
  auto removed = utils::run_blocking([&] { return prune_retired_demo_photos(demo_root, identity, *index); });
  if (!removed) return fail(std::move(removed.error()));
  return static_cast<std::size_t>(*removed);
}

boost::asio::awaitable<void> reap_browser_verify_sessions_hook(std::chrono::milliseconds limit) {
  // On a blocking worker of its own: a multiplexer that hangs must not hold the stop past `limit`.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The lambda holds its own share of `done`: after a timeout this coroutine is gone, and the
  // worker still has a flag to set.
  boost::asio::post(utils::blocking_pool(), [done] {
    utils::BlockingWorkScope counted;
    verify::reap_browser_verify_sessions_on_shutdown(*verify::agent_multiplexer());
    done->store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  // Polls every 20 ms, so the wait can overrun `limit` by about one pause: with a limit of 50 ms
  // the checks fall near 0, 20, 40 and 60 ms, and the last one ends it.
  while (!done->load() && std::chrono::steady_clock::now() < deadline) {
    pause.expires_after(std::chrono::milliseconds(20));
    // as_tuple turns a cancelled wait into a returned error code, so the loop goes on to its own
    // conditions instead of throwing.
    co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

}  // namespace tavrin::daemon
