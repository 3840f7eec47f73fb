// The agents' sandbox as this service builds it, for every engine run: a round's session in tmux,
// and the runs without a terminal (the troubleshooting summary, the review pass, the engine check,
// signing out), so that no engine ever runs outside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/agent_sandbox.h"

namespace tavrin::services {

// client::agent_session_sandbox over the home folder (and where the list of closed folders lay
// before it moved to the private folder), with the trees the service's own programs come from
// bound read-only (platform::trusted_program_trees), so that no round can change what runs
// outside it.
platform::AgentSandbox service_agent_sandbox();

// `argv` as it runs in that sandbox, starting in `folder` (the service's working folder when
// empty). Nobody watches these runs: where the sandbox cannot run, the run is refused
// (unavailable) with the reason, "the agents' sandbox cannot run here, so <what> was not run: …".
// `writable`: places besides the working folder and the engines' own folders the run may write
// (what an install writes into).
Result<std::vector<std::string>> sandboxed_engine_argv(
    const std::vector<std::string>& argv, const std::filesystem::path& folder, std::string_view what,
    const std::vector<std::filesystem::path>& writable = {});

}  // namespace tavrin::services
