// Which agent engine the configuration chooses, and whether it can run: its program on this
// machine, and for Claude Code the account file that shows it was signed in once.
#pragma once

#include <optional>
#include <string>

namespace tavrin::integrations::agents {

// True when the configuration chooses the Codex CLI; Claude Code when it cannot be read.
bool configured_harness_is_codex();

// The configured engine's program ("claude" or "codex") on PATH; none when it is not installed.
std::optional<std::string> resolve_agent_cli_blocking();

// Whether Claude Code's account file (".claude.json" in the home folder) reads as JSON.
bool claude_account_readable();

}  // namespace tavrin::integrations::agents
