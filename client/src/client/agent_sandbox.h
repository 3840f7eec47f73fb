// The sandbox of the agents' sessions on this machine, the same in both programs
// (platform/agent_sandbox.h makes it): read-only but for the working folder and the engines' own
// folders, empty over the folders the person's closed-folders.json closes, over the app's
// private folder with the person's stamp key and that list, over the login keyring's files and
// the login's keyring, session bus, X cookie and tmux sockets, with the configuration read-only,
// the vault's .git writable only where a commit writes, and an unattended round marked where it
// cannot unmark itself.
// An unattended round never starts outside it, nor where it leaves an abstract session bus open;
// a session a person drives (their own, a set-up step) starts without it only where it cannot run
// here, and says so in the log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/agent_sandbox.h"

namespace tavrin::client {

// `former_closed_folders_file`: where the program kept "closed-folders.json" before it moved to
// the private folder (taken over once, see settled_closed_folders_file); `home`: the home folder
// "~/" means. The private folder is made (0700) when missing, so it is covered from the first
// session on.
platform::AgentSandbox agent_session_sandbox(const std::filesystem::path& former_closed_folders_file,
                                             std::string_view home);

// Who watches the session.
enum class SessionWatch { unattended, person };

// The command that starts `shell` for a session in `working_folder`: inside the sandbox when it
// runs here, with the git settings and hooks of the repository it works in read-only, and with
// the unattended round's marker for an unattended one. Where the sandbox cannot run, an
// unattended session is refused ("the agents' sandbox cannot run here, so the round was not
// started: <why>") and a person's starts `shell` as it is; where it runs but leaves an abstract
// session bus open (no Landlock scoping), an unattended one is refused the same way and a
// person's starts in it. Blocking (the sandbox is tried first).
Result<std::vector<std::string>> sandboxed_session_command(const platform::AgentSandbox& sandbox,
                                                           const std::filesystem::path& working_folder,
                                                           const std::vector<std::string>& shell,
                                                           SessionWatch watch);

}  // namespace tavrin::client
