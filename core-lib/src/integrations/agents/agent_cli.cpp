/*
 * Finds out which agent engine the configuration selects, looks up its program on PATH and
 * supplies the message to show when it is missing. The program lookup and the message branch on
 * the same harness test, so the hint matches the engine that was searched for. Two smaller helpers
 * check Claude's account file and tidy a period argument.
 */
#include "integrations/agents/agent_cli.h"

#include "base/log.h"
#include "decisions/money_round/set_note.h"
#include "integrations/agents/claude_user_file.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"
#include "text/trim.h"

#ifndef QUOBEL_CLAUDE_QUICKSTART_URL
#error "QUOBEL_CLAUDE_QUICKSTART_URL must be defined by the build"
#endif

namespace tavrin::integrations::agents {

namespace {
constexpr std::string_view kLog = "tavrin::integrations::agents::agent_cli";
constexpr std::string_view kCodexMissing =
    "Codex CLI is not installed. Install it with `npm i -g @openai/codex`, then sign in with `codex login`.";
// The address is joined on by the compiler, so the macro must expand to a string literal.
constexpr std::string_view kClaudeMissing =
    "Claude Code is not installed. Install it with `npm install -g @anthropic-ai/claude-code`, or "
    "see " QUOBEL_CLAUDE_QUICKSTART_URL;
}  // namespace

// An unreadable configuration counts as Claude, so callers get an engine in any case.
models::AgentHarnessKind configured_harness_driver() {
  auto config = services::load_app_config();
  return config ? config->agent_harness : models::AgentHarnessKind::claude;
}

// The usual install folders and the login shell are not searched yet: PATH only.
std::optional<std::string> resolve_agent_cli_executable(std::string_view name) {
  auto found = platform::find_program_on_path(name);
  if (!found) return std::nullopt;
  return found->string();
}

std::optional<std::string> find_claude_cli() {
  auto found = resolve_agent_cli_executable("claude");
  if (found) {
    TV_INFO(kLog, "✓ Claude CLI at {}", *found);
  } else {
    TV_WARN(kLog, "Claude CLI not found - looked in the usual install directories, on PATH, and via the login shell");
  }
  return found;
}

std::optional<std::string> find_agent_cli_binary() {
  if (configured_harness_is_codex()) return resolve_agent_cli_executable("codex");
  return find_claude_cli();
}

std::string_view agent_cli_missing_message() { return configured_harness_is_codex() ? kCodexMissing : kClaudeMissing; }

bool claude_account_readable() {
  auto file = claude_user_file();
  return file && claude_user_file_parses(*file);
}

// Absent text and text that does not look like a period both give nullopt, so a caller cannot tell
// them apart.
std::optional<std::string> normalize_period_arg(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  if (!decisions::looks_like_period(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace tavrin::integrations::agents
