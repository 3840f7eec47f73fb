// A round's own space: a tmpfs of bounded size (bytes and inodes), mounted over a folder inside a
// user and mount namespace that a small keeper process holds (this program, run with
// kLayerKeeperArgument). The keeper outlives the round's sandbox and the service that started it,
// so the round's layer is still there for its take-back, until the layer is removed and the
// keeper ended. The round's bubblewrap runs inside that namespace (layer_join_argv), where the
// space lies at the folder; every other process reads it through "/proc/<keeper>/root<folder>".
// A round that fills its space fills only its own: it is told "no space" (ENOSPC), and the
// person's disk is never touched.
//
// The keeper is known by a record it leaves in the folder as this side sees it (its pid, start
// time and namespaces), so that a later run of the service finds it again, and a process that
// took its pid since is never mistaken for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

struct LayerKeeper {
  pid_t pid = 0;
  std::uint64_t start = 0;    // its start time (clock ticks after boot, /proc/<pid>/stat)
  std::uint64_t user_ns = 0;  // the inodes of its user and mount namespaces
  std::uint64_t mount_ns = 0;
  friend bool operator==(const LayerKeeper&, const LayerKeeper&) = default;
};

// The hidden first arguments with which quobeld and quobel act as the keeper
// (`<program> --quobel-layer-keeper <folder> <bytes>`) and as the launcher that joins its
// namespace (`<program> --quobel-layer-join <pid> <start> <user ns> <mount ns> -- <command…>`).
inline constexpr std::string_view kLayerKeeperArgument = "--quobel-layer-keeper";
inline constexpr std::string_view kLayerJoinArgument = "--quobel-layer-join";
// The keeper's record in the folder, on this side.
inline constexpr std::string_view kLayerKeeperRecord = "keeper";

// The folders the keeper makes at the top of its space (0700): the overlay's "upper" and "work",
// and the round's private folders and engine home, so that everything the round writes lies in
// the one space: "tmp" (its /tmp), "var-tmp" (/var/tmp), "run" (its runtime folder), "shm"
// (/dev/shm) and "home" (its engine homes, made by the service from their templates).
inline constexpr std::string_view kLayerSpaceFolders[] = {"upper", "work", "tmp", "var-tmp",
                                                          "run",   "shm",  "home"};

// Starts the keeper of `folder` (an empty folder of this user's, made by the caller) with a tmpfs
// of `bytes` (and one inode for each KiB) mounted over it in the keeper's namespace, holding the
// folders of kLayerSpaceFolders; its record is then written in `folder`. `program` is this
// program's own file. Blocking (at most 20 s). Fails (unavailable) with the reason: the kernel
// makes no user namespace, or the keeper did not start.
Result<LayerKeeper> start_layer_keeper(const std::string& program, const std::filesystem::path& folder,
                                       std::uint64_t bytes);

// The keeper whose record `folder` holds, while that very process runs; none otherwise (no
// record, or the process has ended).
std::optional<LayerKeeper> layer_keeper_of(const std::filesystem::path& folder);

// The keeper as the record in `folder` says, whether or not it still runs: a sandbox that joined
// its namespace keeps that namespace (and so its inode number) its own while it runs.
std::optional<LayerKeeper> layer_keeper_record(const std::filesystem::path& folder);

// Where `path` (absolute) of the keeper's namespace is read from this side.
std::filesystem::path layer_keeper_view(const LayerKeeper& keeper, const std::filesystem::path& path);

// Ends the keeper of `folder` (SIGKILL); its space is freed once no sandbox holds it any more.
// Nothing when none runs. The record stays: the caller removes the folder.
void stop_layer_keeper(const std::filesystem::path& folder);

// The user namespaces `pid` lies in, its own first and then each one above it, up to (not
// including) this process's own; empty when they cannot be read. Namespaces are named by the
// inodes of their files.
std::vector<std::uint64_t> user_namespace_chain(pid_t pid);

// The argv that runs `command` inside the keeper's namespace.
std::vector<std::string> layer_join_argv(const std::string& program, const LayerKeeper& keeper,
                                         const std::vector<std::string>& command);

// With kLayerKeeperArgument or kLayerJoinArgument as the first argument: the keeper (runs until
// it is killed; 126 when it cannot set up its space, having said why on its standard output) or
// the join (126 when the keeper is gone or cannot be joined, 127 when the command cannot be run;
// else it becomes the command); else none. Called through sandbox_launcher_main.
std::optional<int> layer_keeper_main(int argc, char** argv);

}  // namespace tavrin::platform
