// An agent's launch as words, which is what runs: environment pairs, folders put in front of
// PATH, the engine backend's variables and the program's arguments. On Linux it becomes a small
// sh script in which every value is one single-quoted word, so nothing from the configuration,
// the prompt or an agent can change what the shell does; `exec` leaves the agent itself as the
// pane's process.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "services/agent_command/command_text.h"

namespace tavrin::services {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct SessionLaunch {
  EnvPairs env;                          // the session's own markers
  std::vector<std::string> path_prefix;  // folders put in front of PATH, in order
  EnvPairs backend_env;                  // OLLAMA_HOST, ANTHROPIC_BASE_URL, CLAUDE_LOCAL_MODEL
  std::vector<std::string> argv;         // the program and its arguments
  bool no_input = false;                 // standard input from the null device
  // Run first in the session, with no input and its output dropped (the automation browser's
  // start, so that it runs inside the session's sandbox); when it succeeds,
  // `argv_when_first_succeeds` runs in place of `argv`. Empty: nothing runs first.
  std::vector<std::string> first{};
  std::vector<std::string> argv_when_first_succeeds{};
  friend bool operator==(const SessionLaunch&, const SessionLaunch&) = default;
};

// Whether a model name is one word an engine takes: 1 to 128 of A-Z a-z 0-9 . _ : / @ + -.
bool is_valid_model_name(std::string_view name);

// The permission mode when it is one word of ASCII letters; else "auto", with a warning.
std::string checked_permission_mode(std::string_view mode);

// Claude Code's words for the launch's backend: the Ollama launcher or the program, its backend
// variables, then `claude_args`. Fails with "the configured model name `<name>` is not a valid
// model name" when the backend's model is not one.
Result<SessionLaunch> claude_launch_words(const ClaudeLaunchSpec& spec,
                                          const std::vector<std::string>& claude_args);

// The session a person drives: `extra_args` after the program, and Ollama's "--" only when
// there are any.
Result<SessionLaunch> claude_interactive_launch(const ClaudeLaunchSpec& spec,
                                                const std::vector<std::string>& extra_args);

// The one-shot Codex run: exec without the git check, in `sandbox`, on `prompt`, with no input.
SessionLaunch codex_exec_launch(std::string_view program, std::string_view prompt, std::string_view sandbox);

// The unattended round: "--permission-mode" (checked), `extra_args`, then the prompt as it is.
Result<SessionLaunch> claude_round_launch(const ClaudeLaunchSpec& spec, std::string_view prompt,
                                          const std::vector<std::string>& extra_args);

// "#!/bin/sh", one `export NAME='value'` line per pair (env, then backend_env), the PATH line
// when there is a prefix, the first program when there is one (`if <first> </dev/null >/dev/null
// 2>&1; then exec <argv_when_first_succeeds>; fi`), then `exec` with every word single-quoted
// (and "</dev/null" without input). Fails for a variable name that is not a shell name.
Result<std::string> posix_launch_script(const SessionLaunch& launch);

// The same launch as one PowerShell line, for logs: the PATH prefix in front
// (`path_prefixed_command`), "$env:NAME = 'value'; " per pair with its single quotes doubled,
// "$null | " without input, then "&", the quoted program and the arguments, each bare when it is
// plain letters, digits and ._:/\=- and single-quoted otherwise.
std::string powershell_launch_line(const SessionLaunch& launch);

}  // namespace tavrin::services
