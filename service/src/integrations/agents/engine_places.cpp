/*
 * Gathers the engines' folders and files for this process and passes them to the vault guard in
 * one call. A place that is unknown or not absolute is left out, since a relative path would
 * depend on the working directory.
 */
#include "integrations/agents/engine_places.h"

#include "client/engine_homes.h"
#include "integrations/agents/claude_user_file.h"
#include "integrations/agents/codex_account.h"
#include "services/agent_command/session_settings.h"
#include "services/home_guard/engine_homes.h"
#include "services/vault_guard.h"

namespace tavrin::integrations::agents {

EnginePlaces engine_places() {
  EnginePlaces homes;
  // The app's engine homes, whole: rounds write Claude Code's and Codex's there.
  if (auto app = services::app_engine_homes(); app && app->root.is_absolute())
    homes.folders.push_back(app->root);
  if (auto claude = services::claude_user_settings_dir(); claude.is_absolute())
    homes.folders.push_back(claude);
  // Each engine home kind may add a Codex folder and a Claude Code file, independently of each
  // other; repeated paths are not filtered out.
  for (client::EngineHomeKind kind : client::kEngineHomeKinds) {
    if (auto codex = codex_home_dir(kind); codex && codex->is_absolute()) homes.folders.push_back(*codex);
    if (auto file = claude_user_file(kind); file && file->is_absolute()) homes.files.push_back(*file);
  }
  return homes;
}

void guard_engine_places() {
  auto places = engine_places();
  services::guard_round_writable_places(std::move(places.folders), std::move(places.files));
}

}  // namespace tavrin::integrations::agents
