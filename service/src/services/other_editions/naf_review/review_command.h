// The one-shot agent turn of the pre-send review: Claude Code in print mode or the Codex CLI,
// with every way of changing files closed. Each turn is built twice: as the shell command line
// (what logs and the agent-session code show, services/agent_command) and as the argv and
// environment that actually run it, so nothing in the prompt or the configuration is ever read
// by a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "models/app_config.h"
#include "services/agent_command/command_text.h"
#include "services/agent_command/session_settings.h"

namespace tavrin::services {

// The tools a review turn may not use: the file-editing tools, any shell command, the growth
// editions' MCP servers and their command-line `tool` subcommand.
const std::vector<std::string>& review_deny_list();
// {"permissions":{"deny":[…]}} as compact JSON.
std::string review_settings_text();

// The review settings with the never-read hook that keeps closed folders closed (when the
// service's own path can name it), as compact JSON.
std::string review_session_settings_text();

// What the caller knows of the machine's engines; the review falls back where it knows nothing.
struct ReviewEngineFacts {
  std::optional<std::filesystem::path> ollama_program;  // the Ollama bundled beside the service
  std::optional<std::uint16_t> ollama_port;             // the Ollama server in use
  std::optional<std::filesystem::path>
      claude_dir;  // the person's Claude settings, else $CLAUDE_CONFIG_DIR or ~/.claude
};

// One agent turn, ready to run.
struct AgentTurn {
  std::string line;                                      // for logs and the session code
  std::vector<std::string> argv;                         // what is run, with no shell
  std::vector<std::pair<std::string, std::string>> env;  // set over the inherited environment
  friend bool operator==(const AgentTurn&, const AgentTurn&) = default;
};

// The read-only Claude Code review turn on `prompt`; "Claude Code is not installed, so the
// review cannot run" when no claude program is on PATH.
Result<AgentTurn> claude_review_command_line(std::string_view prompt, bool powershell,
                                             const ReviewEngineFacts& facts = {});

// The same turn from options already filled (the prompt unquoted, `settings` the extra args).
// Fails when the configured model name is not one.
Result<AgentTurn> claude_review_turn(const ClaudeLaunchSpec& options, std::string_view prompt,
                                     const SessionSettingsArgs& settings);

// The read-only Codex turn on `prompt` with `program`.
AgentTurn codex_review_turn(std::string_view program, std::string_view prompt, bool powershell);

}  // namespace tavrin::services
