// The sandbox of the agents' sessions on this machine, the same in both programs
// (platform/agent_sandbox.h makes it): empty over the folders the person's closed-folders.json
// closes, over the app's private folder with the person's stamp key, and over the login's
// keyring, session bus and tmux sockets; the list itself is read-only inside. An unattended round never
// starts outside it; a session a person drives (their own, a set-up step) starts without it only where it
// cannot run here, and says so in the log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/agent_sandbox.h"

namespace tavrin::client {

// `closed_folders_file`: the service's "closed-folders.json"; `home`: the home folder "~/" means.
// The private folder is made (0700) when missing, so it is covered from the first session on.
platform::AgentSandbox agent_session_sandbox(const std::filesystem::path& closed_folders_file,
                                             std::string_view home);

// Who watches the session.
enum class SessionWatch { unattended, person };

// The command that starts `shell` for a session in `working_folder`: inside the sandbox when it
// runs here. A missing list of closed folders is made empty first (an empty list closes the
// defaults), so that it is read-only inside too. Where the sandbox cannot run or the list cannot
// be made, an unattended session is refused ("the agents' sandbox cannot run here, so the round
// was not started: <why>") and a person's starts `shell` as it is. Blocking (the sandbox is
// tried first).
Result<std::vector<std::string>> sandboxed_session_command(const platform::AgentSandbox& sandbox,
                                                           const std::filesystem::path& working_folder,
                                                           const std::vector<std::string>& shell,
                                                           SessionWatch watch);

}  // namespace tavrin::client
