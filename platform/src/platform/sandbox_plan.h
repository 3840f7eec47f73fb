// The agents' sandbox as a value: what bubblewrap mounts, in order, and what else it sets up
// (the network, the environment, the files handed in, where the session starts). It is worked
// out once from an AgentSandbox (the places a session may write, must not write and must not
// see) and what exists on the disk; rendering it to bubblewrap's arguments is a pure function.
// Tests read a plan as lines (sandbox_plan_lines), so a table of cases says exactly what a
// session sees.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform {

struct AgentSandbox;

// The kinds in the order they are mounted at one path: each later one lies over the earlier.
enum class SandboxMountKind {
  private_tmpfs,  // an empty tmpfs of the session's own (/tmp, the runtime folder)
  kept,           // bound back read-only inside a private folder, on the way to a place in use
  writable,       // bound writable over itself
  git_tmpfs,      // a tmpfs of the session's own in place of the repository's .git
  git_writable,   // a part of .git bound back writable (`source`)
  git_read_only,  // a part of .git bound back read-only (`source`: what a link names)
  git_copy,       // a copy of the session's own, from descriptor (see SandboxPlan::copies)
  pinned,         // a folder on the way to a cover, made a mount point so it cannot be renamed
  covered,        // an empty read-only tmpfs
  closed_file,    // the null device over a file or socket
  read_only,      // bound read-only over itself
};

struct SandboxMount {
  std::filesystem::path at;
  SandboxMountKind kind;
  std::filesystem::path source = {};  // git_writable, git_read_only: what is bound; git_copy: the file
  std::string perms = {};             // tmpfs and copies: the mode as bubblewrap takes it ("0700")
  bool operator==(const SandboxMount&) const = default;
};

// How the session reaches the network.
enum class SandboxNetworkKind {
  host,  // the machine's network as it is
};

struct SandboxNetwork {
  SandboxNetworkKind kind = SandboxNetworkKind::host;
  bool operator==(const SandboxNetwork&) const = default;
};

struct SandboxPlan {
  std::string program;               // bubblewrap
  std::string launcher;              // runs bubblewrap under Landlock's scoping; empty: bubblewrap directly
  std::vector<SandboxMount> mounts;  // outer first
  std::vector<std::filesystem::path> copies;  // opened for bubblewrap on descriptors 3, 4, … in order
  SandboxNetwork network;
  bool unattended = false;                                   // the unattended round's marker is bound in
  std::vector<std::string> unset_env;                        // in order, each once
  std::vector<std::pair<std::string, std::string>> set_env;  // in order, each name once (the last)
  std::filesystem::path chdir;                               // where the command starts
  bool operator==(const SandboxPlan&) const = default;
};

// The plan for a session that starts in `working_folder`. Only what exists is covered, under its
// link-free path (a mount point made for a missing folder would be made in the real file
// system); a folder that holds the working folder is left open, else the session would start in
// an empty folder. Each is covered once; what lies in a private folder and is not bound back is
// out of sight already. Reads the disk (what exists, modes, the .git folder's entries), never
// writes it.
SandboxPlan plan_sandbox(const AgentSandbox& sandbox, const std::filesystem::path& working_folder);

// The argv that runs `command` as `plan` says. When the plan hands files in, the argv starts with
// /bin/sh opening them for bubblewrap.
std::vector<std::string> bwrap_argv(const SandboxPlan& plan, const std::vector<std::string>& command);

// The plan as lines, one per mount and setting, in order: "tmpfs 1777 /tmp", "kept /tmp/a",
// "writable /vault", "git-tmpfs 0755 /vault/.git", "git-writable /vault/.git/refs",
// "git-read-only /vault/.git/config <- /real", "git-copy 0644 /vault/.git/HEAD", "pinned /vault/a",
// "covered 0700 /home/.ssh", "closed /run/bus", "read-only /vault/.quobel", "network host",
// "unattended", "unset TMUX", "set CODEX_HOME=/data/codex", "chdir /vault", "launcher
// /usr/bin/quobeld". ("<- source" only
// where the source differs from the path.)
std::vector<std::string> sandbox_plan_lines(const SandboxPlan& plan);

}  // namespace tavrin::platform
