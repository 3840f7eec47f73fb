/*
 * Finds the Claude or Codex program on the machine and prepares what goes with it: PATH folders,
 * session environment and install message. Lookups build on each other: a local wrapper asks the
 * services layer, resolve_agent_cli_executable adds the Codex shim step, and find_claude_cli adds
 * logging. The configured engine is asked for on each call that depends on it. The only changing
 * state kept between calls is the path in locate_claude_cli_cached, behind a mutex. What cannot be
 * found comes back as an empty optional or a fallback value, not as an exception.
 */
#include "integrations/agents/agent_cli.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "client/engine_homes.h"
#include "decisions/money_round/set_note.h"
#include "integrations/agents/claude_user_file.h"
#include "platform/host.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/node_runtime/node_runtime.h"
#include "services/prerequisites/prerequisite_hints.h"
#include "services/prerequisites/program_lookup.h"
#include "text/case.h"
#include "text/trim.h"

#ifndef QUOBEL_CLAUDE_QUICKSTART_URL
#error "QUOBEL_CLAUDE_QUICKSTART_URL must be defined by the build"
#endif

namespace tavrin::integrations::agents {

namespace {
constexpr std::string_view kLog = "tavrin::integrations::agents::agent_cli";
constexpr std::string_view kClaudeQuickstart = QUOBEL_CLAUDE_QUICKSTART_URL;

namespace fs = std::filesystem;

std::optional<fs::path> find_program_executable(std::string_view name) {
  // The services:: qualifier is needed: without it the call would name this wrapper, not the
  // lookup it wraps.
  auto found = services::find_program_executable(name);
  if (!found.is_found()) return std::nullopt;
  return fs::path(found.path);
}

}  // namespace

models::AgentHarnessKind configured_harness_driver() {
  auto config = services::load_app_config();
  return config ? config->agent_harness : models::AgentHarnessKind::claude;
}

std::optional<std::string> resolve_agent_cli_executable(std::string_view name) {
  auto found = find_program_executable(name);
  if (!found) return std::nullopt;
  // Only the exact name "codex" goes through the shim step; other programs are returned as found.
  if (name != "codex") return found->string();
  return follow_codex_npm_shim(found->string());
}

std::string follow_codex_npm_shim(const std::string& found) {
  // The lowered copy serves the suffix test alone, so "codex.CMD" matches while the path returned
  // keeps its spelling. Only the suffix is tested; the caller has already limited this to Codex.
  const std::string lower = text::to_lower(found);
  if (lower.size() < 4 || !lower.ends_with(".cmd")) return found;
  const fs::path shim(found);
  // A bare "codex.cmd" names no folder, so there is nowhere to look for npm's packages.
  if (!shim.has_parent_path()) return found;
  const fs::path packages =
      shim.parent_path() / "node_modules" / "@openai" / "codex" / "node_modules" / "@openai";
  std::error_code ec;
  // With an error code the iterator does not throw: a missing packages folder ends the loop at
  // once and the shim is returned.
  for (fs::directory_iterator it(packages, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code per package, so one without a "vendor" folder is passed over and the
    // outer loop goes on.
    std::error_code vendor_ec;
    for (fs::directory_iterator target(it->path() / "vendor", vendor_ec); !vendor_ec && target != end;
         target.increment(vendor_ec)) {
      const fs::path candidate = target->path() / "bin" / "codex.exe";
      std::error_code exists_ec;
      if (fs::exists(candidate, exists_ec)) return candidate.string();
    }
  }
  return found;
}

std::optional<std::string> git_bash_dir() {
  auto found = find_program_executable("git-bash");
  if (!found || !found->has_parent_path() || found->parent_path().empty()) return std::nullopt;
  return found->parent_path().string();
}

std::vector<std::pair<std::string, std::string>> agent_session_path_value(client::EngineHomeKind kind) {
  return services::engine_session_environment(client::EngineHomeUse::work, kind);
}

std::optional<std::string> service_exe_dir() {
  std::error_code ec;
  const fs::path exe = platform::current_executable_path(ec);
  if (ec || !exe.has_parent_path() || exe.parent_path().empty()) return std::nullopt;
  return exe.parent_path().string();
}

// The order decides which program wins on PATH, and a repeated folder keeps its earliest place.
// With the service in /opt/q, the program at /opt/q/claude and Node.js in /opt/n, the result
// starts with /opt/q, /opt/n.
std::vector<std::string> agent_path_prefix(const std::string& program) {
  std::vector<std::optional<std::string>> folders = {service_exe_dir()};
  // A program given as a bare name has no folder to add.
  if (fs::path(program).has_parent_path()) folders.push_back(fs::path(program).parent_path().string());
  if (auto runtime = services::app_node_runtime_dir())
    folders.push_back(services::node_exe_in(*runtime).parent_path().string());
  folders.push_back(git_bash_dir());
  std::vector<std::string> prefix;
  for (auto& folder : folders)
    if (folder && !folder->empty() && std::find(prefix.begin(), prefix.end(), *folder) == prefix.end())
      prefix.push_back(std::move(*folder));
  return prefix;
}

std::optional<std::string> find_claude_cli() {
  auto found = resolve_agent_cli_executable("claude");
  if (found) {
    TV_INFO(kLog, "✓ Claude CLI at {}", *found);
  } else {
    TV_WARN(
        kLog,
        "Claude CLI not found - looked in the usual install directories, on PATH, and via the login shell");
  }
  return found;
}

std::string locate_claude_cli_cached(const std::string& configured) {
  std::error_code ec;
  // The error code keeps the check from throwing; a path that cannot be examined counts as not
  // there.
  if (!configured.empty() && fs::is_regular_file(configured, ec)) return configured;
  // Kept while it stands: a program removed or moved since (an update, a reinstall) is looked
  // for again, not spawned from where it was.
  static std::mutex mutex;
  // One value for the whole process, whatever `configured` a caller passes.
  static std::optional<std::string> found;
  std::string program;
  {
    // Held during the search as well, so callers arriving together wait for one lookup instead of
    // each starting their own.
    std::lock_guard lock(mutex);
    // A failed search leaves `found` empty, so the next call searches again; a miss is never
    // remembered.
    if (!found || !fs::is_regular_file(*found, ec)) found = find_claude_cli();
    if (!found) return configured;
    // Copied under the lock, because another thread may replace `found` once it is released.
    program = *found;
  }
  TV_INFO(kLog, "Claude Code resolved at spawn: {} (the daemon started with {})", program, configured);
  return program;
}

std::optional<std::string> find_agent_cli_binary() {
  if (configured_harness_is_codex()) return resolve_agent_cli_executable("codex");
  return find_claude_cli();
}

std::string agent_cli_missing_message() {
  // The command GET /prerequisites offers for the same engine, so the two never differ.
  const bool codex = configured_harness_is_codex();
  std::error_code ec;
  const fs::path own = platform::current_executable_path(ec);
  // Without a usable path of its own, the service passes none to the hint.
  const std::optional<std::string> own_path =
      ec || own.empty() ? std::nullopt : std::optional<std::string>(own.string());
  const auto hint =
      services::prerequisite_install_hint(codex ? "codex" : "claude", false, false, true, own_path);
  if (codex)
    return fmt::format("Codex CLI is not installed. Install it with `{}`, then sign in with `codex login`.",
                       hint.command);
  return fmt::format("Claude Code is not installed. Install it with `{}`, or see {}", hint.command,
                     kClaudeQuickstart);
}

bool claude_account_readable() {
  // The file looked at is the one belonging to the home used for rounds. Having no such path and
  // having a file that does not parse both give false.
  auto file = claude_user_file(client::EngineHomeKind::round);
  return file && claude_user_file_parses(*file);
}

std::optional<std::string> normalize_period_arg(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  if (!decisions::looks_like_period(trimmed)) return std::nullopt;
  // `trimmed` is a view into the caller's text, so the result is a copy. Trimming touches only the
  // ends: " 2024-Q3 " passes, "2024-Q3 extra" does not.
  return std::string(trimmed);
}

}  // namespace tavrin::integrations::agents
