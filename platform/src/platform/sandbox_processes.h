// The processes of agents' sandboxes as the kernel knows them, whatever the multiplexer they run
// in says: a process is known by its id and its start time (so that one that took the id since
// is never mistaken for it), and a round's sandbox by the user namespace of its layer's keeper
// (layer_keeper.h), which every process of that sandbox lies in or below while it runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct ProcessStamp {
  pid_t pid = 0;
  std::uint64_t start = 0;  // clock ticks after boot, /proc/<pid>/stat
  friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// The start time in a text of /proc/<pid>/stat (its 22nd field, after the command's name in
// parentheses, which may hold anything); none when it does not read or the process is a zombie.
std::optional<std::uint64_t> stat_start_ticks(std::string_view stat);

// The stamp of `pid` while it runs (a zombie has ended); none otherwise.
std::optional<ProcessStamp> process_stamp(pid_t pid);

// Whether the very process `stamp` names still runs.
bool stamp_runs(const ProcessStamp& stamp);

// The running processes that lie in one of the user namespaces `held` (inodes) or below one
// (user_namespace_chain), each with the namespace it is found under, except those of `except` (a
// keeper holding its own namespace is no process of its sandbox). One pass over /proc; a process
// that is not ours to read is not seen.
struct HeldNamespaceProcess {
  ProcessStamp process;
  std::uint64_t user_ns = 0;
};
std::vector<HeldNamespaceProcess> processes_in_user_namespaces(const std::set<std::uint64_t>& held,
                                                               const std::vector<ProcessStamp>& except);

// Ends (SIGKILL) each process `processes` names that is still that very process, through a
// process descriptor, so that an id taken since is never signalled. How many were ended.
std::size_t end_processes(const std::vector<ProcessStamp>& processes);

}  // namespace tavrin::platform
