#include "integrations/agents/engine_places.h"

#include "integrations/agents/claude_user_file.h"
#include "integrations/agents/codex_account.h"
#include "services/agent_command/session_settings.h"

namespace tavrin::integrations::agents {

EnginePlaces engine_places() {
  EnginePlaces homes;
  if (auto claude = services::claude_user_settings_dir(); claude.is_absolute())
    homes.folders.push_back(claude);
  if (auto codex = codex_home_dir(); codex && codex->is_absolute()) homes.folders.push_back(*codex);
  if (auto file = claude_user_file(); file && file->is_absolute()) homes.files.push_back(*file);
  return homes;
}

}  // namespace tavrin::integrations::agents
