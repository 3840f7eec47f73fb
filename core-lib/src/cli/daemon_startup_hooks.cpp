/*
 * Gives the start-up steps bodies that do no work and report success, zero or an empty list. The
 * gate hook is the one whose result depends on an argument.
 */
#include "cli/daemon_startup_hooks.h"

namespace tavrin::cli {

Result<> bootstrap_fresh_install_hook(models::AppConfig&) { return {}; }

void migrate_vault_config_dir_hook(const std::string&) {}

void run_startup_migrations_hook(const std::filesystem::path&, std::uint16_t) {}

void start_caption_requeue_hook() {}

// With `pre_onboarding` true the result is hold, otherwise go_on; the configuration and the force
// flag have no influence, and no error is returned.
Result<GateOutcome> migration_gate_hook(const models::AppConfig&, bool pre_onboarding, bool) {
  return pre_onboarding ? GateOutcome::hold : GateOutcome::go_on;
}

void start_post_gate_startup_hook(std::shared_ptr<daemon::DaemonState>) {}

Result<std::size_t> seed_demo_voice_memos_hook(const std::string&, const std::string&) { return 0; }

Result<std::size_t> prune_retired_demo_photos_hook(const std::string&, const std::string&) { return 0; }

std::vector<std::shared_ptr<void>> start_background_workers_hook(const models::AppConfig&,
                                                                 const std::filesystem::path&, const std::string&,
                                                                 std::shared_ptr<daemon::DaemonState>) {
  return {};
}

// The co_return makes this a coroutine, which completes when awaited without using the limit.
boost::asio::awaitable<void> reap_browser_verify_sessions_hook(std::chrono::milliseconds) { co_return; }

}  // namespace tavrin::cli
