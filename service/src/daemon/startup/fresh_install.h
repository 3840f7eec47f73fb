// The fresh-install bootstrap: on the first start with an empty configuration the service gives
// itself a data folder (<home>/Quobel, or a free folder beside it), a personal identity named
// after the user, and an iCloud source for that identity, and records
// "fresh_install_bootstrap" so that it never runs twice.
//
// When the start-up sequence calls it: right after loading the configuration and setting the
// working folder, before the legacy dot-folder fix-up and the banner, with the loaded
// configuration. A failure stops the start. The caller keeps `declined_vault_folder` of the
// outcome in the service's state, from where the status record reports it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "models/app_config.h"
#include "utils/console.h"

namespace tavrin::daemon {

inline constexpr std::string_view kFreshInstallMigration = "fresh_install_bootstrap";

struct FreshInstallInputs {
  std::optional<std::filesystem::path> home;  // the user's profile folder
  std::string user_name;
  std::string now;  // RFC 3339 UTC text with "+00:00"
};

// The inputs of this machine and moment.
FreshInstallInputs fresh_install_inputs();

struct BootstrapOutcome {
  bool ran = false;
  std::optional<std::string> declined_vault_folder;  // the proposed folder, when it was passed over
};

// Both folders empty, no active identity, and the bootstrap not yet recorded.
bool needs_fresh_install_bootstrap(const models::AppConfig& config);

// "ana" -> "ana-personal"; display name "Ana (Personal)" (only an ASCII a-z first letter is
// raised).
std::string personal_identity_id(const std::string& user_name);
std::string personal_display_name(const std::string& user_name);

// Changes `config` in place and saves it. Errors: "Could not resolve home directory"; no free
// data folder beside a taken <home>/Quobel; "Failed to persist fresh-install bootstrap" over the
// save error. A failure to scaffold the folder is printed as a warning only.
Result<BootstrapOutcome> run_fresh_install_bootstrap(models::AppConfig& config,
                                                     const FreshInstallInputs& inputs,
                                                     const utils::ConsoleWrite& console);

}  // namespace tavrin::daemon
