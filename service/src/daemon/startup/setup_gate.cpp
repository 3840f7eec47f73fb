#include "daemon/startup/setup_gate.h"

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "daemon/run/registry_startup.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/v4_migration_preview.h"
#include "services/registry_index/rebuild/index_builds.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace {

constexpr std::string_view kLog = "tavrin::cli::setup_gate";

// Opens the index for `registry` and builds it in full; none when it cannot be opened. A failed
// build is logged and the index is still returned, so incremental updates can use it.
std::optional<std::shared_ptr<services::RegistryIndex>> open_and_build(const fs::path& registry,
                                                                       const services::IndexEvents& events) {
  auto opened = services::open_registry_index(registry);
  if (!opened) return std::nullopt;
  auto index = std::make_shared<services::RegistryIndex>(std::move(*opened));
  if (auto built = services::full_build(*index, services::startup_progress(events)); !built)
    TV_WARN(kLog, "Post-onboarding index build failed: {}", built.error().to_string());
  return index;
}

}  // namespace

bool setup_gate_clear(const models::AppConfig& config, bool v4_pending) {
  return !config.tavrin_path.empty() && !models::config_lacks_v3_folder_marker(config) && !v4_pending &&
         config.active_identity_id.has_value();
}

bool poll_setup_gate(models::AppConfig& config) {
  services::invalidate_app_config_cache();
  auto loaded = services::load_app_config();
  config = loaded ? std::move(*loaded) : models::app_config_default();
  // The scan for a pending V4 migration reads notes; it is needed only when nothing else keeps
  // the gate closed.
  if (!setup_gate_clear(config, false)) return false;
  return setup_gate_clear(config, services::preview_v4_migration(config).needs_migration);
}

asio::awaitable<void> post_gate_startup(std::shared_ptr<daemon::DaemonState> state, PostGateSteps steps) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  models::AppConfig config;
  while (true) {
    timer.expires_after(steps.poll);
    co_await timer.async_wait(asio::use_awaitable);
    if (state->shutting_down.load()) co_return;
    auto poll_job = [&config]() -> Result<bool> { return poll_setup_gate(config); };
    auto cleared = co_await utils::spawn_blocking_and_wait(poll_job);
    const bool clear = cleared && *cleared;
    if (steps.on_poll) steps.on_poll(clear);
    if (clear) break;
  }

  const fs::path registry = models::app_config_registry_dir(config);
  const std::optional<std::string> identity = config.active_identity_id;
  steps.console("Setup gate cleared — building registry + starting workers.\n");

  // Arguments of awaited calls are named locals: g++ 12 destroys some temporaries of a co_await
  // expression twice.
  const services::IndexEvents events = daemon::index_events_for(*state);
  auto open_job = [&registry, &events]() -> Result<std::optional<std::shared_ptr<services::RegistryIndex>>> {
    return open_and_build(registry, events);
  };
  auto built = co_await utils::spawn_blocking_and_wait(open_job);
  if (built && *built && state->registry_index) {
    auto slot = co_await state->registry_index->write();
    *slot = std::move(**built);
  }

  if (steps.generate_entities) {
    auto generation = steps.generate_entities(state, registry, identity);
    co_await std::move(generation);
  }
  std::size_t started = 0;
  if (steps.start_workers) {
    auto start = steps.start_workers(config, registry, identity.value_or(""), state);
    started = co_await std::move(start);
  }
  state->setup_held = false;
  steps.console(fmt::format("Started {} background workers\n", started));
}

}  // namespace tavrin::daemon
