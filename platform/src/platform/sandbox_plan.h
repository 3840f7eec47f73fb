// The agents' sandbox as a value: what bubblewrap mounts, in order, and what else it sets up
// (the network, the environment, the files handed in, where the session starts). It is worked
// out once from an AgentSandbox (the places a session may write, must not write and must not
// see) and what exists on the disk; rendering it to bubblewrap's arguments is a pure function.
// Tests read a plan as lines (sandbox_plan_lines), so a table of cases says exactly what a
// session sees.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/layer_keeper.h"
#include "platform/network_launcher.h"

namespace tavrin::platform {

struct AgentSandbox;

// In a session's own repository (AgentSandbox::own_repository): what is bound read-only over
// itself, written by the service: its settings, hooks and excludes.
inline constexpr std::array<std::string_view, 3> kOwnRepositoryFixed = {"config", "hooks", "info"};
// Where the objects an own repository starts from are bound read-only in it, when they lie
// outside it (AgentSandbox::own_repository_start); the repository names the folder as its
// alternate.
inline constexpr std::string_view kOwnRepositoryStart = "objects/start";

// The kinds in the order they are mounted at one path: each later one lies over the earlier.
enum class SandboxMountKind {
  private_tmpfs,  // an empty tmpfs of the session's own (/tmp, the runtime folder)
  space,          // a folder of the round's own space (`source`) bound writable in its place
  kept,           // bound back read-only inside a private folder, on the way to a place in use
  writable,       // bound writable over itself
  layer,          // an overlay of the folder (its lower) whose writes go to `source` (its upper)
  repository,     // the session's own repository (`source`) bound writable over .git
  git_read_only,  // bound read-only over a part of .git: `source`, the vault's objects or a part
                  // of the session's own repository
  pinned,         // a folder on the way to a cover, made a mount point so it cannot be renamed
  covered,        // an empty read-only tmpfs
  closed_file,    // the null device over a file or socket
  read_only,      // bound read-only over itself
  doors,          // the network's doors bound in (`source`), read-only unless `perms` is "rw"
};

struct SandboxMount {
  std::filesystem::path at;
  SandboxMountKind kind;
  std::filesystem::path source = {};  // repository, git_read_only: what is bound
  std::string perms = {};             // tmpfs: the mode as bubblewrap takes it ("0700")
  std::filesystem::path work = {};    // layer: the overlay's own work folder, beside its upper
  std::uint64_t size = 0;             // private_tmpfs: its size in bytes; 0: the kernel's default
  bool operator==(const SandboxMount&) const = default;
};

// An unattended round's layer of the vault (services/round_take/round_layer.h): `lower`, the vault's
// work tree, is seen inside as an overlay whose writes go to `upper` (`work`: the overlay's own
// folder beside it), so nothing the round writes reaches the folder outside, while what the
// person writes there meanwhile reaches the round. Every other cover lies over the overlay. No
// folder inside it is pinned: the overlay refuses to rename a folder the lower holds (EXDEV).
// `shared`: folders inside it bound read-only as the person's own over the overlay, the question
// cards' folders, so the person's answers reach the round while it runs (a file the person
// replaces under a layer would stay the old one inside). The round's cards reach them through
// the service, which files only cards there.
// `keeper`: the upper and work folders lie in a space of the round's own (platform/layer_keeper.h),
// at these paths inside the keeper's namespace, where bubblewrap then runs.
struct SandboxLayer {
  std::filesystem::path lower;
  std::filesystem::path upper;
  std::filesystem::path work;
  std::vector<std::filesystem::path> shared = {};
  std::optional<LayerKeeper> keeper = {};
  bool operator==(const SandboxLayer&) const = default;
};

// A place a round writes that lies in its own space (AgentSandbox::space): `at` inside is bound
// from the space's folder `folder` (a path below the space's root).
struct SpacePlace {
  std::filesystem::path at;
  std::string folder;
  bool operator==(const SpacePlace&) const = default;
};

// How the session reaches the network.
enum class SandboxNetworkKind {
  host,  // the machine's network as it is
  own,   // a network namespace of its own: loopback only, and the bridges of `launch`
};

// Where a session with a network of its own sees the folder of its doors (the unix sockets its
// bridges connect to): a mount point in its private /tmp, short enough for a socket's address.
inline constexpr std::string_view kNetworkDoorsInside = "/tmp/.quobel-network";

struct SandboxNetwork {
  SandboxNetworkKind kind = SandboxNetworkKind::host;
  // own: the doors' folder outside, bound in at kNetworkDoorsInside (read-only, unless the
  // session makes a door of its own there for a way in).
  std::filesystem::path doors = {};
  bool doors_writable = false;
  // own: what the network launcher starts first (sockets named inside) and the ports allowed.
  NetworkLaunch launch = {};
  // own: the program that acts as the network launcher (this program's own file).
  std::string launcher = {};
  // Set inside (the engine proxy's address), in order.
  std::vector<std::pair<std::string, std::string>> env = {};
  bool operator==(const SandboxNetwork&) const = default;
};

struct SandboxPlan {
  std::string program;   // bubblewrap
  std::string launcher;  // runs bubblewrap under Landlock's scoping; empty: bubblewrap directly
  // The layer's space of the round's own: bubblewrap runs in its keeper's namespace, joined by
  // `joiner` (this program's own file), as the user and group ids it has here.
  std::optional<LayerKeeper> keeper;
  std::string joiner;
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<SandboxMount> mounts;  // outer first
  // /dev read-only once it is set up: a round's /dev/shm is a folder of its space, and nothing else
  // there holds what it writes.
  bool dev_read_only = false;
  SandboxNetwork network;
  bool unattended = false;                                   // the unattended round's marker is bound in
  std::vector<std::string> unset_env;                        // in order, each once
  std::vector<std::pair<std::string, std::string>> set_env;  // in order, each name once (the last)
  std::filesystem::path chdir;                               // where the command starts
  // What the session is kept from that no mount shows: each closed, read-only or private place
  // of the sandbox that was not there when the plan was made (as given, and link-free as far as
  // it exists), and the spelling through a link of each that was (its mount is at the link-free
  // path). Bubblewrap is told nothing of them; what a session hands back is judged with them as
  // with the mounts (a rule made from the plan reads both).
  std::vector<std::filesystem::path> kept_unmounted;
  bool operator==(const SandboxPlan&) const = default;
};

// The plan for a session that starts in `working_folder`. Only what exists is covered, under its
// link-free path (a mount point made for a missing folder would be made in the real file
// system); a folder that holds the working folder is left open, else the session would start in
// an empty folder. Each is covered once; what lies in a private folder and is not bound back is
// out of sight already. Reads the disk (what exists, modes), never writes it.
SandboxPlan plan_sandbox(const AgentSandbox& sandbox, const std::filesystem::path& working_folder);

// The argv that runs `command` as `plan` says.
std::vector<std::string> bwrap_argv(const SandboxPlan& plan, const std::vector<std::string>& command);

// `argv` (bwrap_argv's) without the covers of folders gone since the plan was made: bubblewrap
// would fail making a mount point for one in the read-only root, and what is not there holds
// nothing to hide. Run by the scope launcher just before it becomes bubblewrap.
std::vector<std::string> without_vanished_covers(std::vector<std::string> argv);

// The plan as lines, one per mount and setting, in order: "tmpfs 1777 /tmp", "kept /tmp/a",
// "writable /vault", "layer /vault <- /run/sessions/s.layer/upper", "repository /vault/.git <-
// /run/sessions/s.git", "git-read-only /vault/.git/config <- /run/sessions/s.git/config", "pinned /vault/a",
// "covered 0700 /home/.ssh", "closed /run/bus", "read-only /vault/.quobel",
// "doors /tmp/.quobel-network <- /run/user/1000/quobel-network-7", "network host" or "network
// own", "bridge 3128 /tmp/.quobel-network/engine-proxy.sock", "connect 9222", "sockets /x",
// "space /tmp <- /data/round-layers/s.layer/tmp", "dev read-only",
// "setenv HTTPS_PROXY=http://127.0.0.1:3128", "unattended", "unset TMUX", "set
// CODEX_HOME=/data/codex", "chdir /vault", "launcher /usr/bin/quobeld", "joined 4711 as 1000:1000".
// ("<- source" only where the source differs from the path; a tmpfs of a bounded size reads
// "tmpfs 1777 /tmp (16777216 bytes)".)
std::vector<std::string> sandbox_plan_lines(const SandboxPlan& plan);

}  // namespace tavrin::platform
