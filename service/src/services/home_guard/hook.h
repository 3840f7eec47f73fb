// The never-read hook: the agent runs `quobeld never-read-hook` before each file or shell tool
// call, hands it the call as JSON on standard input, and refuses the call when the hook prints
// a deny decision. Nothing is printed when the call may go ahead.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/naf_home_guard/naf_home_guard.h"

namespace tavrin::services {

// The decision line (compact JSON, no newline) for the tool call `input`, or nothing.
// Input that is not JSON is refused. File and search paths are judged as written and again with
// their symbolic links followed, so a link inside the vault cannot lead into a closed folder.
std::optional<std::string> never_read_decision(std::string_view input,
                                               const std::vector<decisions::ProtectedFolder>& closed,
                                               std::string_view home);

// The same with the closed folders and home folder of this machine. `project_dir` (the agent's
// project folder) scopes the check when given and not empty, else the call's `cwd`.
std::optional<std::string> run_never_read_hook(std::string_view input,
                                               const std::optional<std::string>& project_dir);

// The body of the `never-read-hook` subcommand: reads all of `in`, takes the project folder from
// CLAUDE_PROJECT_DIR, writes the decision line and a newline to `out` when there is one, and
// answers the exit code, always 0.
int run_never_read_hook(std::istream& in, std::ostream& out);

}  // namespace tavrin::services
