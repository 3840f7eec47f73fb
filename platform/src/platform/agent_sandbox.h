// The sandbox every agent session's shell runs in, so that what an agent cannot read, write or
// reach is the kernel's doing and not its good will: a mount namespace made by bubblewrap
// ("bwrap", Debian's `bubblewrap`) in which the whole file system is read-only and only the
// places the session works in are writable again (its working folder, the engine's own state and
// install folders, the session's own files, a private /tmp and $XDG_RUNTIME_DIR), an empty
// read-only tmpfs over each closed folder, the null device over each closed file (a socket, the
// X cookie), the repository's .git the session's own repository (see git_folder),
// each file or folder the agent must not change inside a writable place bound read-only over
// itself, a process namespace of its own (no other process, command line or environment in
// sight), a user namespace in which no further one can be made, no capability even for root, and
// the network as it is (loopback included) or one of its own (`network`). Where the kernel has
// Landlock's scoping (ABI 6), the
// whole sandbox starts under it, so abstract unix sockets (a session bus, X11) and signals to
// processes outside are out of reach too.
//
// Nothing inside can move what the sandbox covers out from under it: every folder on the way to
// a covered or read-only path that lies in a writable place is a mount point inside, and a mount
// point can be neither renamed, replaced nor removed. Both programs build their sessions'
// commands here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/landlock.h"
#include "platform/sandbox_plan.h"

namespace tavrin::platform {

struct AgentSandbox {
  std::string program;                               // bubblewrap
  std::vector<std::filesystem::path> empty_folders;  // an empty read-only tmpfs over each
  std::vector<std::filesystem::path> closed_files;   // the null device over each
  std::vector<std::string> unset_env;                // variables that lead out of the sandbox
  // Variables set inside, in order (a later one of a name wins): the homes the session's engine
  // uses, whatever this program's environment names.
  std::vector<std::pair<std::string, std::string>> set_env;
  // Bound read-only over itself (a file or a folder) where it lies in a writable place, so that
  // no session can write, replace or remove it and so change what later sessions or the programs
  // outside do. Elsewhere the file system is read-only already.
  std::vector<std::filesystem::path> read_only_files;
  // The same for folders: made (0700) when missing, so that nothing inside can make them.
  std::vector<std::filesystem::path> read_only_folders;
  // An empty tmpfs of the session's own over each (/tmp, the runtime folder); inside each, the
  // first folder on the way to a place of `work_folders` or `writable_folders` (or the working
  // folder) is bound back, read-only.
  std::vector<std::filesystem::path> private_folders;
  // Each private folder's size in bytes: a round that fills its /tmp fills only that. 0: the
  // kernel's default (half the machine's memory).
  std::uint64_t private_folder_bytes = 0;
  // What the session needs in sight besides its working folder (its home, its configuration, the
  // session files, its PATH, this program): kept reachable through the private folders.
  std::vector<std::filesystem::path> work_folders;
  // Bound writable over themselves, where they exist (a folder or a file): the engine's own state
  // and install folders, the session's own files. The working folder is writable too. None that
  // holds a folder of `never_writable` is: a session working in the home folder gets it read-only.
  std::vector<std::filesystem::path> writable_folders;
  std::vector<std::filesystem::path> never_writable;
  // The working folder is only read (a run that answers on its output, as the review pass does):
  // it stays as read-only as the rest of the file system.
  bool working_folder_read_only = false;
  // The .git folder of the repository the session works in, and the session's own repository
  // that stands in for it: with one, .git inside is the session's own repository, writable (its
  // commits, references, index, logs and the objects it starts from, none borrowed from the
  // vault's store), with what says how git behaves inside bound read-only over itself
  // (kOwnRepositoryFixed); so nothing the session does to git reaches the
  // person's repository, whose settings and hooks git outside runs. Without one, .git is
  // read-only inside.
  std::optional<std::filesystem::path> git_folder;
  std::optional<std::filesystem::path> own_repository;
  // An unattended round's layer of the vault (SandboxLayer): its writes go to a folder of its own.
  std::optional<SandboxLayer> layer;
  // A round's own space (platform/layer_keeper.h), its root as the layer's keeper sees it: every
  // place it writes besides its layer is a folder of it (`space_places`: each private folder, so
  // none is a tmpfs of its own, /dev/shm, its engine homes, its own folder), and so is the own
  // repository when it lies below `space`. A private folder or writable place named here is
  // bound from the space; /dev is then read-only.
  std::optional<std::filesystem::path> space;
  std::vector<SpacePlace> space_places;
  // The objects the own repository starts from, where they lie outside its space: bound
  // read-only at ".git/objects/start", which the repository names as its alternate.
  std::optional<std::filesystem::path> own_repository_start;
  // Whether the session is a round nobody watches: the marker (kUnattendedRoundMarker) is bound
  // in, where nothing inside can remove, rename or cover it.
  bool unattended = false;
  // The program that applies the Landlock scoping and then runs bubblewrap (this program's own
  // file, run with kScopeLauncherArgument); empty where the kernel has no scoping or this
  // program cannot act as the launcher (see sandbox_launcher_main).
  std::string launcher;
  // The machine's network, or one of the session's own (platform/sandbox_plan.h).
  SandboxNetwork network;
  // The temporary folder the session inherits ($TMPDIR of the program that starts it): left
  // unset inside where the session cannot write it. Taken from the environment by
  // close_login_secrets, so that the plan depends on nothing but this value and the disk.
  std::optional<std::filesystem::path> temp_folder;
};

// This program's own file, which acts as the network launcher inside its sandboxes
// (platform/network_launcher.h); empty when it cannot be named or is gone.
std::string network_launcher_program();

// The bubblewrap program: QUOBEL_BWRAP when set (tests stand one in), else /usr/bin/bwrap. Never
// a PATH search: an agent can put a program of its own on the person's PATH.
std::string bubblewrap_program();

// Adds what this login holds that no agent may reach, whatever the person closed: the keyring's
// folder ($XDG_RUNTIME_DIR/keyring, $GNOME_KEYRING_CONTROL), the session bus's socket (each
// "unix:path=" of $DBUS_SESSION_BUS_ADDRESS), every tmux socket folder of the user
// ("tmux-<uid>" in /tmp and $TMUX_TMPDIR, the folder of $TMUX's socket and each such folder with
// a socket listed in /proc/net/unix: reaching a tmux server would open a pane outside the
// sandbox), the X cookie (~/.Xauthority, $XAUTHORITY), /tmp, /var/tmp and the runtime folders
// ($XDG_RUNTIME_DIR, /run/user/<uid>) made private, the home, configuration and data folders
// never writable whole, the variables that lead out, and the Landlock launcher where the kernel
// has the scoping.
void close_login_secrets(AgentSandbox& sandbox);

// The argv that runs `command` in the sandbox, starting in `working_folder`: the plan of
// platform/sandbox_plan.h (plan_sandbox), rendered (bwrap_argv).
std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox,
                                        const std::filesystem::path& working_folder,
                                        const std::vector<std::string>& command);

// Makes each read-only file that does not exist yet, empty (0600, a missing folder 0700), and each
// read-only folder (0700): one left missing could be made from inside, where nothing would be
// bound over it. An existing entry is left as it is; a link to nothing fails, as does an entry
// that could not be made.
Result<void> make_read_only_files(const AgentSandbox& sandbox);

// Whether the sandbox runs here: the same sandbox around "true". Fails (unavailable) with the
// reason: bubblewrap is not installed, a network of its own is asked for and socat is not
// installed or this program cannot start it, or bubblewrap could not start the sandbox (its own
// words, such as user namespaces being off). Blocking.
Result<void> probe_agent_sandbox(const AgentSandbox& sandbox, const std::filesystem::path& working_folder);

// The folders the probe below makes in the rounds' layers folder: "<this>-<random>". One a
// probe cut off left (its keeper still holding a space) is the session sweeper's to end.
inline constexpr std::string_view kLayerProbeFolder = ".layer-probe";

// Whether bubblewrap `program` can mount a round's layer here (an overlay in the sandbox's user
// namespace, which needs Linux 5.11 or later, its upper on the file system of `folder`, where the
// layers are made): tried once per program and folder around "true" on folders of its own in
// `folder`, the answer kept. Fails (unavailable) with the reason in words for the person. Blocking.
Result<void> probe_sandbox_layer(const std::string& program, const std::filesystem::path& folder);

// What `sandbox` cannot close on this machine, as a reason to refuse unattended rounds: a
// session bus on an abstract address where the kernel has no Landlock scoping (the bus would
// lead to the person's keyring). None when nothing is left open.
std::optional<std::string> agent_sandbox_gap(const AgentSandbox& sandbox);

// The hidden first argument with which quobeld and quobel act as the launcher:
// `<program> --quobel-scope-launcher -- <bubblewrap> <arguments…>`.
inline constexpr std::string_view kScopeLauncherArgument = "--quobel-scope-launcher";

// Called first in the main of each program that starts sessions (quobeld, quobel), the one entry
// of both launchers. With kScopeLauncherArgument as the first argument it is the scope launcher,
// and returns its exit code (126 when the scoping cannot be applied, 127 when the program cannot
// be run, having said why; else it never returns: no new privileges, the Landlock scoping of
// abstract unix sockets and signals, then the program after "--" in place of this process). With
// kNetworkLauncherArgument it is the network launcher (network_launcher_main). Else it notes
// that this program can be the scope launcher (close_login_secrets names it only then) and
// returns none.
std::optional<int> sandbox_launcher_main(int argc, char** argv);

// Where an unattended round's marker is bound: inside, the null device; outside, nothing.
inline constexpr std::string_view kUnattendedRoundMarker = "/tmp/.quobel-unattended-round";

// Whether this process runs inside an unattended round's sandbox: the marker is there and is the
// null device (which no one without the right to make devices can fake outside).
bool in_unattended_round_sandbox();

// Where every sandbox binds the null device, so that a program of ours run inside one (the app's
// own command in a set-up step's shell) knows it is in one: no further namespace can be made
// there, and what it starts is held by the sandbox it is in.
inline constexpr std::string_view kSandboxMarker = "/tmp/.quobel-sandbox";

// Whether this process runs inside one of the agents' sandboxes, the same way.
bool in_agent_sandbox();

}  // namespace tavrin::platform
