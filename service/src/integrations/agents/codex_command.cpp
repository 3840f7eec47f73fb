/*
 * Builds the text of a Codex launch in two layers. The TOML helpers write values,
 * codex_base_overrides and mcp_server_overrides turn them into key=value settings, and a
 * CodexCommand carries those to one of two forms: separate words for running, or one PowerShell
 * line. Quoting for the shell is added only in the second form, over the TOML quoting already
 * there. Apart from the warning for a server name, the functions touch nothing but their
 * arguments.
 */
#include "integrations/agents/codex_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "services/agent_command/command_text.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::codex";

// A value between single quotes of a PowerShell line that hands it to a native program.
std::string powershell_word(std::string_view text) {
  return "'" + services::shell_single_quote(text, true) + "'";
}

std::string powershell_env(std::string_view name, std::string_view value) {
  // The closing "; " lets assignments be put one after another in front of the program. A value
  // C:\it's becomes 'C:\it''s'.
  return fmt::format("$env:{} = '{}'; ", name, services::powershell_quotes_doubled(value));
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  // One pass over the input, so a backslash added by an escape is not itself escaped again.
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  out += '"';
  return out;
}

std::string toml_string(std::string_view text, bool prefer_literal) {
  // A TOML literal has no escapes: C:\A stays 'C:\A', but it's must become "it's" because the
  // quote would end the literal.
  if (prefer_literal && text.find_first_of("'\n") == std::string_view::npos) return fmt::format("'{}'", text);
  return toml_basic_string(text);
}

std::string toml_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += toml_string(items[i], true);
  }
  return out + "]";
}

bool is_bare_toml_key(std::string_view key) {
  // all_of is true for an empty range, hence the separate check for an empty key. A dot is
  // refused, as it would split the key path in two.
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

TextMap codex_round_env(const std::optional<std::string>& sentinel, bool unattended) {
  TextMap env;
  if (sentinel) env["TV_COMPLETION_SENTINEL"] = *sentinel;
  if (unattended) env["TV_UNATTENDED_SESSION"] = "1";
  return env;
}

std::vector<std::string> codex_base_overrides(const std::vector<std::string>& writable_roots) {
  std::vector<std::string> out = {
      "project_doc_fallback_filenames=" + toml_string_array({"CLAUDE.md"}),
      "windows.sandbox='unelevated'",
      "sandbox_workspace_write.network_access=true",
  };
  if (!writable_roots.empty())
    out.push_back("sandbox_workspace_write.writable_roots=" + toml_string_array(writable_roots));
  return out;
}

std::optional<std::vector<std::string>> mcp_server_overrides(const McpServerSpec& server,
                                                             const TextMap& round_env) {
  if (!is_bare_toml_key(server.name)) {
    TV_WARN(kLog, "codex: MCP server {:?} has a name -c cannot address \u2014 skipped", server.name);
    return std::nullopt;
  }
  const std::string p = "mcp_servers." + server.name;
  std::vector<std::string> out = {p + ".command=" + toml_string(server.command, true),
                                  p + ".args=" + toml_string_array(server.args)};
  // Works on a copy, with the round's values replacing the server's of the same name. The map is
  // sorted, so the entries come out in the same order each time.
  TextMap env = server.env;
  for (const auto& [key, value] : round_env) env[key] = value;
  std::string entries;
  for (const auto& [key, value] : env) {
    if (!is_bare_toml_key(key)) continue;
    // Tested on what was kept so far, so a skipped first key leaves no leading comma.
    if (!entries.empty()) entries += ',';
    entries += key + "=" + toml_string(value, true);
  }
  if (!entries.empty()) out.push_back(p + ".env={" + entries + "}");
  out.push_back(p + ".default_tools_approval_mode='approve'");
  return out;
}

std::vector<std::string> codex_command_argv(const CodexCommand& command) {
  std::vector<std::string> argv = {command.program, "-s", "workspace-write", "-a", "never"};
  for (const std::string& value : command.overrides) {
    argv.emplace_back("-c");
    argv.push_back(value);
  }
  // An empty word would still reach the program as an argument, so it is left out.
  if (!command.prompt.empty()) argv.push_back(command.prompt);
  return argv;
}

std::string codex_powershell_line(const CodexCommand& command, const std::optional<std::string>& sentinel,
                                  bool unattended) {
  std::string line;
  if (unattended) line += powershell_env("TV_UNATTENDED_SESSION", "1");
  line += powershell_env("PSExecutionPolicyPreference", "Bypass");
  if (sentinel) line += powershell_env("TV_COMPLETION_SENTINEL", *sentinel);
  // The assignments must stand before this, since a variable set later would not reach the
  // program. The program itself is not quoted.
  line += command.program + " -s workspace-write -a never";
  for (const std::string& value : command.overrides) line += " -c " + powershell_word(value);
  if (!command.prompt.empty()) line += " " + powershell_word(command.prompt);
  return line;
}

}  // namespace tavrin::integrations::agents
