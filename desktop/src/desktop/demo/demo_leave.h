// Leaving the made-up household: its window brings the person's own window forward and closes
// its whole copy of the application. Only a copy started for the demo vault may do this, so the
// command can never close the person's own application.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/dispatcher.h"
#include "desktop/vault_windows.h"

namespace tavrin::desktop {

inline constexpr std::string_view kNotDemoWindowText =
    "money_demo_leave: this window is not the made-up household";

// What leaving looks at and reaches out to; the tests replace it.
struct DemoLeaveSteps {
  // The vault chosen with --vault, none in the primary copy.
  std::optional<std::filesystem::path> chosen_vault;
  std::filesystem::path default_vault;
  std::function<std::vector<VaultWindowRecord>()> windows;
  std::function<void(const VaultWindowRecord&)> raise;
  // Ends this copy; called last.
  std::function<void()> quit;
};
// This copy's chosen vault, the default vault, the live window registry, raising through the
// window's control socket, and quit_application posted to the main thread of `shell`.
DemoLeaveSteps system_demo_leave_steps(Shell& shell);

// Whether `vault`'s config.json names only the made-up identities the service seeds a demo vault
// with (at least one). A missing, unreadable or foreign configuration is not the demo's.
bool config_names_only_demo_identities(const std::filesystem::path& vault);

// Refuses unless this copy serves a chosen vault that is not the default one, holds the demo
// marker and names only the demo identities; then logs, raises the first primary window of the
// registry (when there is one) and quits.
Result<void> leave_demo_household(const DemoLeaveSteps& steps);

// `money_demo_leave`.
CommandTable demo_leave_command_table();

}  // namespace tavrin::desktop
