#include "integrations/agents/agent_cli.h"

#include "codec/json_read.h"
#include "platform/host.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"
#include "utils/file_io.h"

namespace tavrin::integrations::agents {

bool configured_harness_is_codex() {
  auto config = services::load_app_config();
  return config && config->agent_harness == models::AgentHarnessKind::codex;
}

std::optional<std::string> resolve_agent_cli_blocking() {
  auto found = platform::find_program_on_path(configured_harness_is_codex() ? "codex" : "claude");
  if (!found) return std::nullopt;
  return found->string();
}

bool claude_account_readable() {
  auto home = platform::home_dir();
  if (!home) return false;
  auto text = utils::file_io::read_text(*home / ".claude.json");
  return text && codec::parse_json(*text).has_value();
}

}  // namespace tavrin::integrations::agents
