// The Codex CLI's round command: every setting is a `-c key=value` override on its command line
// (TOML values), so Codex's own configuration is never edited for a round. Pure text; the words
// built here are what runs (as one sh script, session_launch.h), and the same command as one
// PowerShell line is what logs show.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::integrations::agents {

using TextMap = std::map<std::string, std::string>;

// One server of a project's ".mcp.json".
struct McpServerSpec {
  std::string name;
  std::string command;
  std::vector<std::string> args;  // the string items of "args"
  TextMap env;                    // the string values of "env"
  friend bool operator==(const McpServerSpec&, const McpServerSpec&) = default;
};

// `text` as a TOML basic string: in double quotes, with \\, \", \t and \n escaped.
std::string toml_basic_string(std::string_view text);
// A TOML literal string ('text') when `prefer_literal` and the text holds neither ' nor a line
// feed; else toml_basic_string.
std::string toml_string(std::string_view text, bool prefer_literal);
// "[" + the items as literal-preferring toml_string, joined by "," + "]".
std::string toml_string_array(const std::vector<std::string>& items);

// Whether `key` can stand bare in a `-c` key path: ASCII letters, digits, "-" and "_", not empty.
bool is_bare_toml_key(std::string_view key);

// The round's own variables: TV_COMPLETION_SENTINEL when there is a sentinel, and
// TV_UNATTENDED_SESSION=1 when unattended.
TextMap codex_round_env(const std::optional<std::string>& sentinel, bool unattended);

// The fixed overrides (CLAUDE.md as the project document fallback, the Windows sandbox level,
// network on) and the writable roots when there are any.
std::vector<std::string> codex_base_overrides(const std::vector<std::string>& writable_roots);

// The four overrides that start `server` inside Codex: command, args, env (the server's with
// `round_env` over it, bare keys only, left out when empty) and tool approval. None, with a
// warning, when the server's name cannot be addressed by `-c`.
std::optional<std::vector<std::string>> mcp_server_overrides(const McpServerSpec& server,
                                                             const TextMap& round_env);

struct CodexCommand {
  std::string program;
  std::vector<std::string> overrides;  // the values of the -c options, as Codex reads them
  std::string prompt;                  // empty: no prompt word
};

// program -s workspace-write -a never, "-c" and each override, then the prompt when not empty.
std::vector<std::string> codex_command_argv(const CodexCommand& command);

// The PowerShell form: the program as it stands, each override as -c '<quoted>', the quoted
// prompt, after "$env:TV_UNATTENDED_SESSION = '1'; " (unattended),
// "$env:PSExecutionPolicyPreference = 'Bypass'; " and "$env:TV_COMPLETION_SENTINEL = '…'; "
// (with a sentinel).
std::string codex_powershell_line(const CodexCommand& command, const std::optional<std::string>& sentinel,
                                  bool unattended);

}  // namespace tavrin::integrations::agents
