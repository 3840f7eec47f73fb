#include "daemon/startup/fresh_install.h"

#include <fmt/format.h>

#include "daemon/startup/startup_fixups.h"
#include "daemon/startup/vault_folder_choice.h"
#include "models/derived_settings.h"
#include "models/source_folders.h"
#include "services/config_service.h"
#include "services/vault_layout/vault_structure.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon {
namespace fs = std::filesystem;

namespace {
// g++ 12 warns falsely (-Warray-bounds) about the string move inside context() here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
Error persist_failure(Error cause) {
  cause.context("Failed to persist fresh-install bootstrap");
  return cause;
}
#pragma GCC diagnostic pop

}  // namespace

FreshInstallInputs fresh_install_inputs() {
  return {utils::daemon_home_dir(), bootstrap_user_name(), timefmt::config_timestamp_text(timefmt::now())};
}

bool needs_fresh_install_bootstrap(const models::AppConfig& config) {
  return models::app_config_vault_dir(config).empty() && !config.active_identity_id.has_value() &&
         !models::app_config_has_migration(config, kFreshInstallMigration);
}

std::string personal_identity_id(const std::string& user_name) {
  return user_name + "-personal";
}

std::string personal_display_name(const std::string& user_name) {
  std::string name = user_name;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " (Personal)";
}

Result<BootstrapOutcome> run_fresh_install_bootstrap(models::AppConfig& config,
                                                     const FreshInstallInputs& inputs,
                                                     const utils::ConsoleWrite& console) {
  BootstrapOutcome outcome;
  if (!needs_fresh_install_bootstrap(config)) return outcome;
  if (!inputs.home) return fail("Could not resolve home directory");

  const VaultFolderChoice choice = choose_vault_folder(*inputs.home / std::string(utils::kProductFolderName));
  if (choice.kind == VaultFolderKind::NoFreeFolder)
    return fail(fmt::format(
        "Could not choose a data folder: {} is not one of our vaults, and every folder from \"{} 2\" to \"{} "
        "99\" "
        "beside it is taken",
        choice.proposed.string(), choice.proposed.filename().string(), choice.proposed.filename().string()));
  if (choice.kind == VaultFolderKind::Alternative) {
    console(
        fmt::format("  NOTE:     {} already exists and is not one of our vaults — leaving it untouched and "
                    "using {} instead\n",
                    choice.proposed.string(), choice.chosen.string()));
    outcome.declined_vault_folder = choice.proposed.string();
  }
  const fs::path& folder = choice.chosen;

  const std::string identity_id = personal_identity_id(inputs.user_name);
  const std::string display_name = personal_display_name(inputs.user_name);
  console("Fresh install detected — bootstrapping defaults:\n");
  console(fmt::format("  folder:   {}\n", folder.string()));
  console(fmt::format("  identity: {} ({})\n", identity_id, display_name));

  // Changed on a copy, so a failed save leaves the caller's configuration as it was.
  models::AppConfig next = config;
  next.tavrin_path = folder.string();
  next.identities.push_back({identity_id, display_name, inputs.now, true, std::nullopt});
  next.active_identity_id = identity_id;
  if (!models::has_icloud_source(next.cloud_sources, identity_id))
    next.cloud_sources.push_back(models::new_icloud_source(identity_id + "-icloud", identity_id, inputs.now));
  next.selected_assets.clear();
  models::app_config_mark_migration_done(next, kFreshInstallMigration);

  if (auto saved = services::config_save_and_cache(next); !saved)
    return fail(persist_failure(std::move(saved.error())));
  config = std::move(next);

  if (auto made = services::create_vault_structure(folder, false); !made)
    console(fmt::format("Warning: failed to scaffold data folder: {}\n", made.error().to_string()));
  console("Bootstrap complete.\n");
  console("\n");
  outcome.ran = true;
  return outcome;
}

}  // namespace tavrin::daemon
