// A person's own agent session ("qbl-yours-…"): the configured agent started in the vault with
// no task, waiting at its prompt. None of a round's unattended machinery: no sentinel, no
// unattended marker, no hook that turns permission requests down (they wait for the person), no
// session id; the sweeper never answers its dialogs. Blocking: run it where blocking is allowed.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavrin::integrations::agents {

// Starts the session and answers its name once the launch is typed and the agent's first-run
// prompts answered. `claude_program` is the Claude Code program the service was given (it may
// be empty or gone; Claude Code is then looked up). With the Codex CLI configured the session
// is Codex's, with its refusals. Claude Code whose first run is not done is refused before any
// session exists; the multiplexer's, the creation's and the typing's errors are returned (after
// creation the session stays).
Result<std::string> start_interactive_session(const std::string& claude_program,
                                              const std::filesystem::path& working_folder);

}  // namespace tavrin::integrations::agents
