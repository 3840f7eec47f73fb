// Step sessions: short tmux sessions the application starts itself to run one set-up command
// (installing the engine, signing it in, its first-run questions) in a shell a person can watch.
// The line is typed into the shell followed by "; exit", so the session ends with the command.
// tmux owns the sessions; the application keeps no record of them and asks tmux instead.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/engine_homes.h"
#include "desktop/dispatcher.h"
#include "desktop/pty/tmux_runner.h"

namespace tavrin::desktop::sessions {

// Whether a capture of the pane shows the shell's prompt: its last line that is not blank, with
// trailing white space removed, contains "PS " and ends with ">". The shell is started with the
// prompt "PS <folder>> ", so a command typed before it would be lost is never typed.
bool capture_shows_prompt(std::string_view capture);

// How often the prompt is looked for, and the pauses between tries.
inline constexpr int kPromptCaptures = 90;
inline constexpr std::chrono::milliseconds kPromptPause{500};
inline constexpr int kPrepareTries = 3;
inline constexpr std::chrono::milliseconds kPreparePause{1500};

// The line this application itself types for a step session, asked afresh on each start: for
// the install step the install command of a fresh tool list (none when nothing is missing), the
// sign-in line, the first-run line. None for any other name.
struct AppStepLines {
  std::function<std::optional<std::string>()> install;
  bool codex = false;
};
std::optional<std::string> app_step_line(std::string_view name, const AppStepLines& lines);

// What the step's engine does in its homes (client/engine_homes.h): the sign-in step changes the
// sign-in the app holds; the install step installs the engine into the app's programs folder
// (Claude Code's installer with that folder as its home, `install-engine codex` with npm's
// prefix there); the first-run step works in the rounds' homes, as does any other.
client::EngineHomeUse step_engine_home(std::string_view name, bool codex);

// What a start needs from the world; the application's own is shell_step_io.
struct StepIo {
  // tmux with these arguments (after the server's).
  std::function<Result<TmuxOutput>(const std::vector<std::string>&)> tmux;
  // POST /claude/prepare; the failure's text.
  std::function<Result<void>()> prepare;
  std::function<void(std::chrono::milliseconds)> pause;
  // The folder rule for the workspace; its refusal is the start's error.
  std::function<Result<std::filesystem::path>(const std::optional<std::string>&)> folder;
  // The line the application would type for a name.
  std::function<std::optional<std::string>(std::string_view name)> app_line;
  // The command that runs `shell` for the step `name` in `folder`: in the agents' sandbox where
  // it runs here (client/agent_sandbox.h), as the service's sessions do, with the engine in the
  // homes of step_engine_home, in a network of its own whose proxy admits the engine's hosts (and
  // the package registry's for the install).
  std::function<Result<std::vector<std::string>>(std::string_view name, const std::filesystem::path& folder,
                                                 const std::vector<std::string>& shell)>
      sandbox;
};
StepIo shell_step_io(Shell& shell);

// `step_start`: checks the name and that `line` is byte for byte the one the application types
// for it ("that command did not come from this app" otherwise: nothing runs), resolves the
// folder, asks the service to pre-answer the engine's first-run prompts (3 tries), ends any
// session of that name, starts one running a plain bash with the prompt "PS <folder>> " in the
// agents' sandbox (the engine's own first run and sign-in run there like its rounds), waits
// for the prompt (90 captures), types "{line}; exit" and Enter. Logs under "step".
Result<void> start_step_session(std::string_view name, std::string_view line,
                                const std::optional<std::string>& workspace, const StepIo& io);

// `step_start`, `step_end`, `step_alive`, `session_end`, `sessions_overview` and `takes_seen` (a
// notice of a round's take seen: POST /dreamer/takes/seen).
CommandTable sessions_command_table();

// What the service's reply to POST /dreamer/sessions/kill (or /dreamer/takes/seen) means: nothing for `ok`
// true; else the request's failure, the JSON reader's message, the reply's `error` text, or kDaemonRefused.
inline constexpr std::string_view kDaemonRefused = "the daemon refused";
Result<void> session_end_outcome(const Result<std::string>& posted);

}  // namespace tavrin::desktop::sessions
