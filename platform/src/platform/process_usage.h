// Memory and processor use of processes on this machine, read from /proc: for the service's
// own resource log. Another user's processes may be hidden from us; they then count as gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct ProcessUsage {
  std::uint32_t uid = 0;        // the real user
  std::uint64_t rss_kb = 0;     // VmRSS: resident memory
  std::uint64_t swap_kb = 0;    // VmSwap: memory swapped out
  std::uint64_t anon_kb = 0;    // RssAnon: resident memory of its own (no files, no shared memory)
  std::uint64_t cpu_ticks = 0;  // user plus system time, in clock ticks
};

// None when the process is gone or not ours to read. A kernel thread, which has no memory
// lines, reads as 0 kB.
std::optional<ProcessUsage> read_process_usage(int pid);
// The same from the texts of /proc/<pid>/status and /proc/<pid>/stat; none when the stat line
// does not read.
std::optional<ProcessUsage> parse_process_usage(std::string_view status, std::string_view stat);

// What the list of helper processes shows of one process.
struct ProcessResourceSample {
  std::uint64_t working_set_bytes = 0;  // resident memory
  std::uint64_t private_bytes = 0;      // its own memory, resident or swapped out
  std::uint64_t cpu_time_100ns = 0;     // user plus system time, in 100-nanosecond units
  bool operator==(const ProcessResourceSample&) const = default;
};

// None when the process is gone (a reaped child too) or not ours to read.
std::optional<ProcessResourceSample> process_resource_sample(int pid);
ProcessResourceSample resource_sample_of(const ProcessUsage& usage, std::uint64_t ticks_per_second);

// Clock ticks per second, the unit of cpu_ticks.
std::uint64_t cpu_ticks_per_second();

// The ids of every process /proc lists, in its order.
std::vector<int> running_process_ids();

// The process's arguments, its program name first; empty when it is gone or shows none.
std::vector<std::string> process_arguments(int pid);
// The same joined by blanks.
std::string process_command_line(int pid);

// Swap in use (SwapTotal minus SwapFree) in kB, from /proc/meminfo; none when it cannot be read.
std::optional<std::uint64_t> swap_used_kb();
std::optional<std::uint64_t> parse_swap_used_kb(std::string_view meminfo);

}  // namespace tavrin::platform
