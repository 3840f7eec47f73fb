// Starting a Codex CLI session in tmux: a round (with its completion sentinel) or a person's own
// session (no prompt, no sentinel). The project is trusted and given the skills first, the
// automation Chrome is started for the agent's browser tools, and Codex runs sandboxed to the
// workspace with every setting passed as a `-c` override. Blocking: run it where blocking is
// allowed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "integrations/agents/codex_command.h"

namespace tavrin::integrations::agents {

inline constexpr std::string_view kCodexNotInstalled =
    "Codex CLI is not installed, so the round was not started. Install it (`npm i -g @openai/codex`) and "
    "sign in "
    "with `codex login`.";
inline constexpr std::string_view kCodexSignedOut =
    "Codex is not signed in, so the round was not started. Run `codex login` and sign in with your ChatGPT "
    "account.";

// What the agent is told when the app started and confirmed its automation Chrome (574 bytes).
extern const std::string_view kCodexBrowserNote;

// The servers of <project>/.mcp.json in key order, those with a string "command" only. None,
// logged, when the file is missing, unreadable or not JSON.
std::vector<McpServerSpec> read_mcp_servers(const std::filesystem::path& project);

// Whether `server` is this service's own MCP server: its program is the running service's
// executable and its only argument "mcp-server". The vault's ".mcp.json" is synced and agents
// can write it, and Codex would run its servers unasked, so no other server is started.
bool is_app_mcp_server(const McpServerSpec& server);

// The folders the round may write besides the project: the sentinel's folder, the browser
// tool's folder in the home, the vault's cache, the logs and the scratch folder. The
// configuration folder is not among them: a round could otherwise change the settings of the
// next one outside its sandbox.
std::vector<std::string> codex_writable_roots(const std::optional<std::string>& sentinel);

// Starts Codex in the new session `session` working on `project` and answers the session's
// name once the launch is typed and Codex's folder-trust question answered. Refuses, before
// anything else, with kCodexNotInstalled or kCodexSignedOut; then fails with the multiplexer's
// or the session creation's error, or the typing's (the session then stays).
Result<std::string> start_codex_round_session(const std::string& session, std::string prompt,
                                              const std::filesystem::path& project,
                                              const std::optional<std::filesystem::path>& sentinel,
                                              bool unattended);

}  // namespace tavrin::integrations::agents
