// Which agent engine the configuration chooses and where its program is, the install hint when
// it is missing, whether Claude Code's account file reads, and the period argument of a round.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_features.h"

namespace tavrin::client {
enum class EngineHomeKind;
}

namespace tavrin::integrations::agents {

// The configured engine; Claude Code when the configuration cannot be loaded.
models::AgentHarnessKind configured_harness_driver();
inline bool configured_harness_is_codex() {
  return configured_harness_driver() == models::AgentHarnessKind::codex;
}

// A program by name: beside the running service first, then on PATH; none when neither has it.
// For "codex" found as npm's ".cmd" shim, the native program below npm's folder instead
// (`follow_codex_npm_shim`).
std::optional<std::string> resolve_agent_cli_executable(std::string_view name);

// For a Codex found as "<npm>/codex.cmd" (any letter case): the first
// "<npm>/node_modules/@openai/codex/node_modules/@openai/<package>/vendor/<target>/bin/codex.exe"
// that exists, in listing order; the shim itself when none does. Any other path unchanged.
std::string follow_codex_npm_shim(const std::string& found);

// The folder of the Git Bash program; none when it is not found (always, off Windows).
std::optional<std::string> git_bash_dir();

// The environment an agent session's launch sets, in order: the app's own engine homes for runs
// of `kind` (CLAUDE_CONFIG_DIR, CODEX_HOME, the engines' cache and state), never the person's.
std::vector<std::pair<std::string, std::string>> agent_session_path_value(client::EngineHomeKind kind);

// The folder of the running service's executable; none when it cannot be had.
std::optional<std::string> service_exe_dir();

// The folders an agent session puts in front of PATH, each once, in order: the service's own
// (so the agent's `quobeld tool …` is this service), the agent program's, the app's Node.js
// runtime's and Git Bash's, each when known.
std::vector<std::string> agent_path_prefix(const std::string& program);

// Claude Code's program. Logs "✓ Claude CLI at <path>" when found, else the warning
// "Claude CLI not found - looked in the usual install directories, on PATH, and via the login shell".
std::optional<std::string> find_claude_cli();

// Claude Code's program for a session: `configured` when it names an existing file, else the
// program found on the machine (kept for the next call while that file stands, else looked up
// again), else `configured` unchanged.
std::string locate_claude_cli_cached(const std::string& configured);

// The configured engine's program: the Codex CLI's for codex, else Claude Code's. Blocking.
std::optional<std::string> find_agent_cli_binary();

// What callers answer when find_agent_cli_binary finds nothing: the configured engine's
// install command, the one GET /prerequisites offers (Claude Code's when the configuration
// cannot be loaded).
std::string agent_cli_missing_message();

// Whether Claude Code's account file (".claude.json" in the home folder) reads as JSON.
bool claude_account_readable();

// The period of a round's argument: the text trimmed of white space when it is a period slug
// (YYYY, YYYY-MM or YYYY-Qn); none otherwise.
std::optional<std::string> normalize_period_arg(std::optional<std::string_view> text);

}  // namespace tavrin::integrations::agents
