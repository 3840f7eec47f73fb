// The sandbox every agent session's shell runs in, so that what an agent cannot read is the
// kernel's doing and not its good will: a mount namespace made by bubblewrap ("bwrap", Debian's
// `bubblewrap`) with the real file system bound as it is, an empty tmpfs over each closed
// folder, the null device over each closed file (a socket), each file the agent must not change
// (the list of closed folders) bound read-only over itself, a process namespace of its own (no
// other process, command line or environment in sight) and the network as it is (loopback
// included). Both programs build their sessions' commands here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

struct AgentSandbox {
  std::string program;                               // bubblewrap
  std::vector<std::filesystem::path> empty_folders;  // an empty tmpfs over each
  std::vector<std::filesystem::path> closed_files;   // the null device over each
  std::vector<std::string> unset_env;                // variables that lead out of the sandbox
  // Bound read-only over itself, so that no session can write, replace or remove it and so
  // change what later sessions are closed out of.
  std::vector<std::filesystem::path> read_only_files;
};

// The bubblewrap program: QUOBEL_BWRAP when set (tests stand one in), else /usr/bin/bwrap. Never
// a PATH search: an agent can put a program of its own on the person's PATH.
std::string bubblewrap_program();

// Adds what this login holds that no agent may reach, whatever the person closed: the keyring's
// folder ($XDG_RUNTIME_DIR/keyring, $GNOME_KEYRING_CONTROL), the session bus's socket (each
// "unix:path=" of $DBUS_SESSION_BUS_ADDRESS, and $XDG_RUNTIME_DIR/bus) and tmux's socket
// folder ($TMUX_TMPDIR or /tmp, then "tmux-<uid>"; reaching its server would open a pane outside
// the sandbox), with the variables that name them.
void close_login_secrets(AgentSandbox& sandbox);

// The argv that runs `command` in the sandbox, starting in `working_folder`. Only what exists is
// covered, under its link-free path (a mount point made for a missing folder would be made in
// the real file system); a folder that holds the working folder is left open, else the session
// would start in an empty folder. Each is covered once; a read-only file inside an empty folder
// is out of sight already.
std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox,
                                        const std::filesystem::path& working_folder,
                                        const std::vector<std::string>& command);

// Makes each read-only file that does not exist yet, empty (0600, a missing folder 0700): a file
// left missing could be made from inside, where nothing would be bound over it. An existing entry
// is left as it is; a link to nothing fails, as does a file that could not be made.
Result<void> make_read_only_files(const AgentSandbox& sandbox);

// Whether the sandbox runs here: the same sandbox around "true". Fails (unavailable) with the
// reason: bubblewrap is not installed, or it could not start the sandbox (bubblewrap's own
// words, such as user namespaces being off). Blocking.
Result<void> probe_agent_sandbox(const AgentSandbox& sandbox, const std::filesystem::path& working_folder);

}  // namespace tavrin::platform
