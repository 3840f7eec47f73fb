// Talking to an agent through its tmux pane: creating the session, starting the agent in it from
// a launch script and clearing its first-run prompts, typing a text so that it really lands in
// the agent's input before Enter is pressed, and reading the pane back. Blocking: every call
// runs tmux and waits, with pauses; call it where blocking is allowed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/agent_sandbox.h"
#include "services/agent_command/session_launch.h"

namespace tavrin::models {
enum class AgentHarnessKind;
}

namespace tavrin::integrations::agents {

// The shell of the tmux session `session` for `run` (a round or a person's session) as it starts
// in the agents' sandbox (client::sandboxed_command over this service's facts): with the session
// files folder (launch scripts, transcript records) in sight read-only in the private runtime
// folder, and the own folder of `session` (its sentinel; made when missing) writable, with the
// browser check's report folder for its session. Without a session, none is writable.
// `own_repository`: the session's own repository (session_repository.h), its .git inside;
// `layer`: a round's layer of the vault, its work tree inside; with its keeper, the session's own
// folder is a folder of the round's space; `own_start`: the objects its repository starts from,
// where they lie outside it. Its network's doors are the session's own
// (services::service_sandbox_facts), with `engine`'s proxies (none: the configured engine's).
// `planned`, when given, is set to the sandbox's plan (none where the shell starts without one).
Result<std::vector<std::string>> sandboxed_session_shell(
    client::SandboxedRun run, std::string_view session, const std::filesystem::path& working_folder,
    const std::vector<std::string>& shell, const std::optional<std::filesystem::path>& own_repository = {},
    const std::optional<platform::SandboxLayer>& layer = {},
    std::optional<models::AgentHarnessKind> engine = std::nullopt,
    std::optional<platform::SandboxPlan>* planned = nullptr,
    const std::optional<std::filesystem::path>& own_start = {});

// Creates the detached session `session` in `working_folder`, its shell in the agents' sandbox,
// with TV_CONFIG_DIR (the configuration file's folder), CLAUDE_CODE_ENABLE_CFC=false and
// BAC_SHOW_TAB=1 in its environment; a tmux that refuses "-e" is tried once more without them.
// On a server that runs already (perhaps another service's) the shell gets this service's
// environment whole (own_environment_command). Then turns on mouse, extended keys and
// passthrough and records `engine` in the session's kSessionEngineOption, where a failure is
// only logged. Prepares Claude Code's ".claude.json" for the folder first, and the session's own
// repository when the folder lies in one (watched until the session ends), with a round's layer. Where the
// sandbox cannot run, a round is refused (unavailable) and a person's session starts without it. A name in
// use fails busy.
Result<void> new_round_tmux_session(const std::string& program, const std::string& session,
                                    const std::string& working_folder,
                                    client::SandboxedRun run = client::SandboxedRun::round,
                                    std::optional<models::AgentHarnessKind> engine = std::nullopt);

// `command` run with the environment `own_environment` ("NAME=value" texts) although tmux starts
// it with `server_environment` (its global environment's lines): "/usr/bin/env" with "-u" for each
// variable only the server has and each of ours that the server lacks or holds otherwise, then
// the command; the command as it is when nothing differs. TERM, TMUX and TMUX_PANE stay the
// pane's. No shell reads any of it.
std::vector<std::string> own_environment_command(const std::vector<std::string>& server_environment,
                                                 const std::vector<std::string>& own_environment,
                                                 const std::vector<std::string>& command);

// The pauses of the first-run watch; the defaults are the service's.
struct FirstRunTiming {
  std::chrono::milliseconds settle{3000};   // before the first look
  std::chrono::milliseconds poll{1200};     // between looks
  std::chrono::milliseconds window{20000};  // the whole watch, at most
  int quiet_looks = 6;                      // looks in a row with nothing to answer end it
};

// Writes the launch as "<session>.launch.sh" in the session files folder, types only
// "sh '<script>'" and Enter into the session, then answers the agent's first-run prompts (those
// of the engine the session records, else the configured one's), at most one per look; a project MCP server
// prompt is declined.
Result<void> send_launch_line(const std::string& program, const std::string& session,
                              const services::SessionLaunch& launch, const FirstRunTiming& timing = {});

// Types `text` (cleaned of terminal controls) into the session as one bracketed paste and
// presses Enter once it shows in the pane; clears the input and tries again, three times in all.
// `tmux` is the argv every call starts from (the program and its server).
Result<void> send_text(const std::vector<std::string>& tmux, std::string_view session, std::string_view text);
Result<void> send_text(std::string_view session, std::string_view text);

// The pane's visible text, invalid UTF-8 replaced; fails with "Failed to capture tmux pane" when
// tmux cannot be run and with "capture-pane failed for <session>: …" when it refuses.
Result<std::string> capture_pane_text(const std::vector<std::string>& tmux, std::string_view session);

// The pane's visible text; empty on any failure.
std::string capture_pane_plain(const std::vector<std::string>& tmux, std::string_view session);
std::string capture_pane_plain(const std::string& program, std::string_view session);

// The pane's text with its colour and style codes; only for this vault's sessions.
Result<std::string> capture_pane_escaped(std::string_view session);

// The first line of `text` (without a carriage return), its first 24 characters, trimmed.
std::string typed_text_probe(std::string_view text);
// Non-overlapping occurrences of `needle` in `haystack`; 0 for an empty needle.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

}  // namespace tavrin::integrations::agents
