/*
 * Builds the argv, environment and display line for one review turn of either agent. A Claude turn
 * starts in claude_review_command_line, which finds the program, copies the configuration into a
 * ClaudeLaunchSpec and prepares session settings holding the deny list and the hook, then leaves
 * the assembly to claude_review_turn. A Codex turn needs none of that and is put together in one
 * step. No agent is started here: the caller gets an AgentTurn to run.
 */
#include "services/other_editions/naf_review/review_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "platform/host.h"
#include "platform/program_lookup.h"
#include "services/agent_command/session_launch.h"
#include "services/config_service.h"

namespace tavrin::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kNotInstalled = "Claude Code is not installed, so the review cannot run";
// The tools the never-read hook looks at before each call.
constexpr std::string_view kHookMatcher = "Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit";

// Names this same executable as the hook, wrapped in single quotes. A single quote inside the path
// would end that quoting early, so such a path gives nullopt, as a failed lookup does, and the
// settings are then written without a hook. The path /opt/d gives '/opt/d' never-read-hook, while
// /opt/it's/d gives nothing.
std::optional<std::string> never_read_hook_command() {
  std::error_code ec;
  const fs::path self = platform::current_executable_path(ec);
  if (ec || self.string().find('\'') != std::string::npos) return std::nullopt;
  return "'" + self.string() + "' never-read-hook";
}

}  // namespace

// Built on the first call and returned by reference. The order of the entries shows in the JSON,
// which the test compares as one whole string.
const std::vector<std::string>& review_deny_list() {
  // "Bash" closes every shell command: the turn reads untrusted pages and must not act on them.
  static const std::vector<std::string> list = {"Edit",
                                                "Write",
                                                "NotebookEdit",
                                                "mcp__brimlo",
                                                "mcp__nestora",
                                                "Bash(brimlo tool:*)",
                                                "Bash(nestora tool:*)",
                                                "PowerShell(brimlod tool:*)",
                                                "PowerShell(nestorad tool:*)",
                                                "Bash(brimlod tool:*)",
                                                "Bash(nestorad tool:*)",
                                                "Bash"};
  return list;
}

static json review_settings() {
  return json{{"permissions", {{"deny", review_deny_list()}}}};
}

std::string review_settings_text() {
  return review_settings().dump();
}

std::string review_session_settings_text() {
  json settings = review_settings();
  if (auto command = never_read_hook_command()) {
    // json::array is spelled out because a bare brace list of string-keyed pairs would turn into
    // an object.
    json group = {{"hooks", json::array({{{"command", *command}, {"type", "command"}}})},
                  {"matcher", kHookMatcher}};
    settings["hooks"]["PreToolUse"] = json::array({std::move(group)});
  }
  return settings.dump();
}

Result<AgentTurn> claude_review_turn(const ClaudeLaunchSpec& options, std::string_view prompt,
                                     const SessionSettingsArgs& settings) {
  std::vector<std::string> claude_args = {"--permission-mode", options.permission_mode};
  claude_args.insert(claude_args.end(), settings.argv.begin(), settings.argv.end());
  claude_args.push_back("-p");
  claude_args.emplace_back(prompt);
  // The backend decides what stands ahead of these arguments: for Ollama the words begin ollama
  // launch claude --model, for the others with the claude program itself.
  auto words = claude_launch_words(options, claude_args);
  if (!words) return fail(words.error().flattened());
  AgentTurn turn;
  turn.line = print_mode_command_line(options);
  turn.argv = std::move(words->argv);
  turn.env = std::move(words->backend_env);
  return turn;
}

Result<AgentTurn> claude_review_command_line(std::string_view prompt, bool powershell,
                                             const ReviewEngineFacts& facts) {
  const auto program = platform::find_program_on_path("claude");
  if (!program) return fail(ErrorKind::unavailable, std::string(kNotInstalled));
  // A configuration that cannot be loaded does not stop the review; the turn is built from the
  // default AppConfig.
  const auto loaded = load_app_config();
  const models::AppConfig config = loaded ? *loaded : models::AppConfig{};
  ClaudeLaunchSpec options;
  // The quoted prompt serves only the display line. The argv gets the prompt as it stands, because
  // no shell will take quotes off it.
  options.quoted_prompt = shell_single_quote(prompt, powershell);
  options.program = program->string();
  options.backend = config.claude_backend;
  options.ollama_model = config.claude_ollama_model;
  options.swiftlm_model = config.claude_swiftlm_model;
  if (facts.ollama_program) options.ollama_program = facts.ollama_program->string();
  options.permission_mode = dreamer_permission_mode_or_auto(config);
  options.ollama_port = facts.ollama_port.value_or(kDefaultOllamaPort);
  const auto settings = prepare_claude_session_settings(
      review_session_settings_text(), true, facts.claude_dir.value_or(claude_user_settings_dir()));
  // One settings value feeds both forms: its line goes into the display line here, its argv into
  // the words that are run. Taking them from separate calls could let the two drift apart.
  options.extra_args = settings.line;
  return claude_review_turn(options, prompt, settings);
}

AgentTurn codex_review_turn(std::string_view program, std::string_view prompt, bool powershell) {
  AgentTurn turn;
  // Both forms must name the same sandbox mode, or the logged line would no longer describe what
  // ran.
  turn.line = codex_exec_command_line(program, prompt, "read-only", powershell);
  turn.argv = codex_exec_launch(program, prompt, "read-only").argv;
  return turn;
}

}  // namespace tavrin::services
