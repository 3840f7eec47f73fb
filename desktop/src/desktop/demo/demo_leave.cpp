/*
 * Closes the demo's copy of the application after proving that it is the demo's, and first brings
 * a primary window forward. The page command builds the real steps from the shell and hands them
 * to leave_demo_household, which makes every check before its first side effect. A refusal
 * therefore leaves the log, the windows and the process as they were.
 */
#include "desktop/demo/demo_leave.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "decisions/demo_household/demo_identity.h"
#include "decisions/vault_window/vault_window_key.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
  if (decisions::vault_window_key(a.string()) == decisions::vault_window_key(b.string())) return true;
  // A link or another spelling of the default vault is still the person's own.
  std::error_code ec;
  // With an error code, equivalent returns false for a missing folder instead of throwing, so a
  // failed lookup counts as two different folders.
  return fs::equivalent(a, b, ec);
}

CommandResult money_demo_leave_command(const CommandArgs&, Shell& shell) {
  if (auto left = leave_demo_household(system_demo_leave_steps(shell)); !left)
    return page_error(left.error());
  // The page expects JSON text from a handler; `null` says that it worked and has nothing to
  // report.
  return std::string("null");
}

}  // namespace

DemoLeaveSteps system_demo_leave_steps(Shell& shell) {
  // The two paths are read now, the window list only when `windows` is called. Quitting is posted
  // because the command runs as a task, and `shell` is held by reference, so it must outlive the
  // posted call.
  return {startup_vault(), default_vault_dir(), [] { return live_vault_windows(); },
          [](const VaultWindowRecord& r) { system_window_host().raise(r); },
          [&shell] { shell.post_to_main([&shell] { quit_application(shell); }); }};
}

bool config_names_only_demo_identities(const fs::path& vault) {
  auto config = config_file_object(vault / ".quobel" / "config.json");
  if (!config) return false;
  auto identities = config->find("identities");
  // all_of is true for an empty list, so a configuration without identities has to be refused
  // before it.
  if (identities == config->end() || !identities->is_array() || identities->empty()) return false;
  return std::all_of(identities->begin(), identities->end(), [](const nlohmann::json& identity) {
    if (!identity.is_object()) return false;
    auto id = identity.find("id");
    // get_ref throws on a value that is not a string, so the type is tested first.
    if (id == identity.end() || !id->is_string()) return false;
    const auto& text = id->get_ref<const std::string&>();
    return text == decisions::demo::kDemoHouseholdSlug || text == decisions::demo::kDemoPersonId;
  });
}

Result<void> leave_demo_household(const DemoLeaveSteps& steps) {
  // The marker alone is not enough: agents and a sync write the vault, so a planted marker must
  // not make the person's own window quit.
  const bool demo_window = steps.chosen_vault && !same_folder(*steps.chosen_vault, steps.default_vault) &&
                           gui_vault_has_demo_household(*steps.chosen_vault) &&
                           config_names_only_demo_identities(*steps.chosen_vault);
  if (!demo_window) return fail(ErrorKind::invalid_input, std::string(kNotDemoWindowText));
  append_app_log("demo", "leaving the made-up household; its window closes");
  auto windows = steps.windows();
  // The first primary in registry order wins, even if several are listed.
  auto primary = std::find_if(windows.begin(), windows.end(), [](const auto& r) { return r.primary; });
  if (primary != windows.end()) steps.raise(*primary);
  steps.quit();
  return {};
}

CommandTable demo_leave_command_table() {
  return {{"money_demo_leave", {Runs::task, money_demo_leave_command}}};
}

}  // namespace tavrin::desktop
