/*
 * Builds the command for one review turn, run by Claude Code or by Codex, in two matching forms: a
 * line quoted for a shell, and an argument list with its environment held apart. For Claude, the
 * program is looked up first, then the config picks backend, model and permission mode. The
 * session settings have to be prepared before the turn is assembled, because their flags become
 * part of the line through extra_args. The Codex turn needs no config or settings file.
 */
#include "services/naf_review/review_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"

namespace tavrin::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kNotInstalled = "Claude Code is not installed, so the review cannot run";
constexpr std::string_view kSettingsFile = "claude-session-settings.json";
// The tools the never-read hook looks at before each call.
constexpr std::string_view kHookMatcher = "Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit";

// Gives each write in this process its own number, so threads writing at the same time do not
// share a temporary file.
std::atomic<unsigned long> settings_writes{0};

// PowerShell also takes the curly quotes U+2018 to U+201B as single quotes, so they must be found
// too. `width` is set only on a match, to 1 or 3 bytes; the caller presets it to 1 for other
// bytes.
bool is_single_quote_at(std::string_view text, std::size_t i, std::size_t& width) {
  if (text[i] == '\'') {
    width = 1;
    return true;
  }
  // U+2018..U+201B are E2 80 98..9B in UTF-8.
  if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) {
      width = 3;
      return true;
    }
  }
  return false;
}

// The path is wrapped in single quotes without escaping, so a path that holds one gives no
// command, and the settings are then written without the hook.
std::optional<std::string> never_read_hook_command() {
  std::error_code ec;
  const fs::path self = platform::current_executable_path(ec);
  if (ec || self.string().find('\'') != std::string::npos) return std::nullopt;
  return "'" + self.string() + "' never-read-hook";
}

fs::path default_claude_dir() {
  // A variable that is set but empty counts as unset.
  if (const char* configured = std::getenv("CLAUDE_CONFIG_DIR"); configured && *configured) return configured;
  if (auto home = platform::home_dir()) return *home / ".claude";
  return fs::path(".claude");
}

// Writes the text to a sibling such as claude-session-settings.json.4121-0.tmp and renames it over
// the target, so a reader sees the old or the new file, not half of one. The sibling shares the
// target's folder because a rename does not work across file systems. A failed folder creation is
// not checked here: it shows when the stream does not open.
bool write_through_sibling(const fs::path& target, const std::string& text) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  const fs::path temp = target.string() + fmt::format(".{}-{}.tmp", ::getpid(), settings_writes.fetch_add(1));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // The explicit flush brings out write errors that the stream's destructor would swallow.
    if (!out || !(out << text) || !out.flush()) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

}  // namespace

// Backslashes are held back until the next character shows what they mean. Before a double quote,
// n of them become 2n+1, so one backslash and a quote come out as three backslashes and a quote.
// Before other characters they stay as they are. At the end they are doubled, so that a closing
// quote added afterwards is not escaped.
std::string windows_argument_escape(std::string_view text) {
  std::string out;
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out;
}

// Returns only the inside of the quoted text; the caller adds the outer single quotes. For a POSIX
// shell, it's becomes it'\''s: close, escaped quote, reopen. For PowerShell each quote is doubled
// first, then double quotes are escaped for the program's argument parsing, so say "it's" becomes
// say \"it''s\".
std::string shell_single_quote(std::string_view text, bool powershell) {
  std::string out;
  if (!powershell) {
    for (const char c : text) {
      if (c == '\'')
        out += "'\\''";
      else
        out.push_back(c);
    }
    return out;
  }
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 1;
    if (is_single_quote_at(text, i, width)) {
      out.append(text.substr(i, width));
      out.append(text.substr(i, width));
    } else {
      out.push_back(text[i]);
    }
    i += width;
  }
  return windows_argument_escape(out);
}

std::string dreamer_permission_mode_or_auto(const models::AppConfig& config) {
  const auto& mode = config.dreamer_permission_mode;
  // A mode of only white space counts as absent; any other is returned untrimmed.
  if (mode && mode->find_first_not_of(" \t\n\r\f\v") != std::string::npos) return *mode;
  return "auto";
}

// The tail starts with a space and extra_args brings its own, so the pieces join without
// separators. For Ollama the "--" ends the launcher's options and what follows is meant for
// claude, as in: ollama launch claude --model m -- --permission-mode auto.
std::string claude_round_command_line(const ClaudeCommandOptions& o) {
  const std::string tail = fmt::format(" --permission-mode {}{} '{}'", o.permission_mode, o.extra_args, o.quoted_prompt);
  switch (o.backend) {
    case models::ClaudeBackend::ollama_local:
    case models::ClaudeBackend::ollama_cloud: {
      const std::string ollama = o.ollama_program ? "\"" + *o.ollama_program + "\"" : std::string("ollama");
      return fmt::format("OLLAMA_HOST=127.0.0.1:{} {} launch claude --model {} --{}", o.ollama_port, ollama,
                         o.ollama_model, tail);
    }
    case models::ClaudeBackend::swiftlm_local:
      return fmt::format("ANTHROPIC_BASE_URL='{}' CLAUDE_LOCAL_MODEL='{}' {}{}", o.local_address, o.swiftlm_model,
                         o.program, tail);
    case models::ClaudeBackend::anthropic:
      break;
  }
  return o.program + tail;
}

std::string print_mode_command_line(const ClaudeCommandOptions& options) {
  std::string line = claude_round_command_line(options);
  const std::string needle = "'" + options.quoted_prompt + "'";
  // Searches from the end because the prompt comes last, while the settings in front of it are
  // quoted text as well. "-p " then lands directly before the prompt's opening quote.
  const auto at = line.rfind(needle);
  if (at != std::string::npos) line.insert(at, "-p ");
  return line;
}

std::string codex_exec_command_line(std::string_view program, std::string_view prompt, std::string_view sandbox,
                                    bool powershell) {
  std::string line = fmt::format("{} exec --skip-git-repo-check -s {}", program, sandbox);
  if (powershell) line += " -c '" + shell_single_quote("windows.sandbox='unelevated'", true) + "'";
  line += " '" + shell_single_quote(prompt, powershell) + "'";
  // Both forms give the program an empty standard input, so it does not wait for more text.
  return powershell ? "$null | " + line : line + " </dev/null";
}

const std::vector<std::string>& review_deny_list() {
  // "Bash" closes every shell command: the turn reads untrusted pages and must not act on them.
  static const std::vector<std::string> list = {
      "Edit",                     "Write",                     "NotebookEdit",          "mcp__brimlo",
      "mcp__nestora",             "Bash(brimlo tool:*)",       "Bash(nestora tool:*)",  "PowerShell(brimlod tool:*)",
      "PowerShell(nestorad tool:*)", "Bash(brimlod tool:*)",   "Bash(nestorad tool:*)", "Bash"};
  return list;
}

std::string review_settings_text() { return json{{"permissions", {{"deny", review_deny_list()}}}}.dump(); }

// Adds the hook to the settings and stores them in claude_dir. Hooks already listed under
// PreToolUse are kept, but a "hooks" or "PreToolUse" of the wrong type is replaced. Text that is
// not a JSON object is not written at all.
SessionSettingsArgs prepare_claude_session_settings(std::string_view settings_text, bool powershell,
                                                    const fs::path& claude_dir) {
  const fs::path file = claude_dir / kSettingsFile;
  json settings = json::parse(settings_text, nullptr, false);
  bool written = false;
  if (settings.is_object()) {
    if (auto command = never_read_hook_command()) {
      json group = {{"hooks", json::array({{{"command", *command}, {"type", "command"}}})}, {"matcher", kHookMatcher}};
      if (!settings.contains("hooks") || !settings["hooks"].is_object()) settings["hooks"] = json::object();
      if (!settings["hooks"].contains("PreToolUse") || !settings["hooks"]["PreToolUse"].is_array())
        settings["hooks"]["PreToolUse"] = json::array();
      settings["hooks"]["PreToolUse"].push_back(std::move(group));
    }
    written = write_through_sibling(file, settings.dump(2));
  }
  // When no file was written, the settings text itself becomes the argument, so the deny list
  // still reaches the session, though without the hook.
  const std::string value = written ? file.string() : std::string(settings_text);
  return {.line = " --setting-sources project,local --settings '" + shell_single_quote(value, powershell) + "'",
          .argv = {"--setting-sources", "project,local", "--settings", value}};
}

// The settings only feed argv here; the line already has them through options.extra_args. The
// caller must therefore fill extra_args from the same settings and quoted_prompt from the same
// prompt, or the two forms differ.
AgentTurn claude_review_turn(const ClaudeCommandOptions& options, std::string_view prompt,
                             const SessionSettingsArgs& settings) {
  AgentTurn turn;
  turn.line = print_mode_command_line(options);
  std::vector<std::string> claude_args = {"--permission-mode", options.permission_mode};
  claude_args.insert(claude_args.end(), settings.argv.begin(), settings.argv.end());
  claude_args.push_back("-p");
  claude_args.emplace_back(prompt);
  switch (options.backend) {
    case models::ClaudeBackend::ollama_local:
    case models::ClaudeBackend::ollama_cloud:
      turn.argv = {options.ollama_program.value_or("ollama"), "launch", "claude", "--model", options.ollama_model, "--"};
      turn.env = {{"OLLAMA_HOST", fmt::format("127.0.0.1:{}", options.ollama_port)}};
      break;
    case models::ClaudeBackend::swiftlm_local:
      turn.argv = {options.program};
      turn.env = {{"ANTHROPIC_BASE_URL", options.local_address}, {"CLAUDE_LOCAL_MODEL", options.swiftlm_model}};
      break;
    case models::ClaudeBackend::anthropic:
      turn.argv = {options.program};
      break;
  }
  turn.argv.insert(turn.argv.end(), claude_args.begin(), claude_args.end());
  return turn;
}

std::expected<AgentTurn, std::string> claude_review_command_line(std::string_view prompt, bool powershell,
                                                                 const ReviewEngineFacts& facts) {
  const auto program = platform::find_program_on_path("claude");
  // Checked before the backend is known, so a turn launched through Ollama also needs claude on
  // the path.
  if (!program) return std::unexpected(std::string(kNotInstalled));
  const auto loaded = load_app_config();
  // A config that cannot be loaded does not stop the review; the defaults apply.
  const models::AppConfig config = loaded ? *loaded : models::AppConfig{};
  ClaudeCommandOptions options;
  options.quoted_prompt = shell_single_quote(prompt, powershell);
  options.program = program->string();
  options.backend = config.claude_backend;
  options.ollama_model = config.claude_ollama_model;
  options.swiftlm_model = config.claude_swiftlm_model;
  if (facts.ollama_program) options.ollama_program = facts.ollama_program->string();
  options.permission_mode = dreamer_permission_mode_or_auto(config);
  options.ollama_port = facts.ollama_port.value_or(kDefaultOllamaPort);
  const auto settings =
      prepare_claude_session_settings(review_settings_text(), powershell, facts.claude_dir.value_or(default_claude_dir()));
  options.extra_args = settings.line;
  return claude_review_turn(options, prompt, settings);
}

AgentTurn codex_review_turn(std::string_view program, std::string_view prompt, bool powershell) {
  AgentTurn turn;
  turn.line = codex_exec_command_line(program, prompt, "read-only", powershell);
  // The prompt goes in unquoted as a single element, unlike in the line.
  turn.argv = {std::string(program), "exec", "--skip-git-repo-check", "-s", "read-only", std::string(prompt)};
  return turn;
}

}  // namespace tavrin::services
