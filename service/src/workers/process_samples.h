// Samples of the memory and processor use of the service and of the processes that work for
// it (the Ollama, SwiftLM and speech-engine servers and the MCP servers of the agents), one per
// process, for the resource log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {
struct ProcessResourceSample;
}

namespace tavrin::workers {

// ---- the app's processes: the service and every program under the service's folder ----------

// One process as a snapshot shows it.
struct AppProcessEntry {
  int pid = 0;
  std::string exe;                     // the program's path (/proc/<pid>/exe); empty when unknown
  std::vector<std::string> args;       // its command line, program name first
  std::optional<std::uint32_t> uid{};  // its real user; none when unknown
};

struct ProcessSample {
  std::string name;                   // the role: "daemon", "wirrel", "ollama", ..., else the program's stem
  std::uint64_t working_set_mib = 0;  // resident memory
  std::uint64_t private_mib = 0;      // its own memory, resident or swapped out
  double cpu_percent = 0.0;           // since the previous sample; 100 is one core
  std::uint64_t cpu_seconds = 0;      // processor time so far
  std::uint32_t pid = 0;
};

// True when the lower-cased `exe` lies below `folder_lower` ("/" or "\" after the prefix).
bool exe_under_folder(std::string_view exe, std::string_view folder_lower);
// The role name of a kept process; none when it has no usable name.
std::optional<std::string> app_process_role(bool is_self, std::string_view exe,
                                            const std::vector<std::string>& args);

// The processor times of the previous pass, by pid; replaced whole by every pass.
struct AppProcessTable {
  std::mutex mu;
  std::map<int, std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> previous;
};

// One pass over a snapshot: the service (`self_pid`) and the processes whose program lies below
// `self_folder_lower`, each with `resource` of its pid (none leaves it out). Another service run
// of the same install (its first argument "daemon": another vault's, or another person's) and
// another user's processes are not this service's and are left out.
std::vector<ProcessSample> sample_app_processes_in(
    AppProcessTable& table, int self_pid, std::optional<std::string> self_folder_lower,
    const std::vector<AppProcessEntry>& snapshot, std::chrono::steady_clock::time_point now,
    const std::function<std::optional<platform::ProcessResourceSample>(int)>& resource);

// Every process of /proc with its program and command line.
std::vector<AppProcessEntry> app_process_snapshot();

// The pass over /proc for the running service (or the process `self_pid`), against the
// process-wide table. Blocking; never fails.
std::vector<ProcessSample> sample_app_processes();
std::vector<ProcessSample> sample_app_processes(int self_pid);

// ---- the resource log's rows ------------------------------------------------------------------

struct ResourceSample {
  std::string name;  // "daemon" for the service itself, else the label of process_label
  std::uint32_t pid = 0;
  std::uint64_t rss_mb = 0;
  std::uint64_t footprint_mb = 0;  // resident plus swapped out
  double cpu_pct = 0.0;            // percent of one core since the previous sample of the pid
  std::uint64_t cpu_secs = 0;      // processor time used so far
};

// "ollama", "SwiftLM" or "wirrel" when the program's path holds "/ollama", "/SwiftLM" or
// "/wirrel" (in that order), else "mcp-server" when the command line holds "mcp-server"; none
// for any other process.
std::optional<std::string> process_label(std::string_view program, std::string_view command_line);

// Takes the samples; keeps each process's processor time between calls for cpu_pct, which is
// 0 at a process's first sample. Used by one task at a time.
class ProcessSampler {
 public:
  explicit ProcessSampler(int self_pid);

  // The service first, then the other programs under its folder, then the same user's
  // labelled processes elsewhere (an Ollama installed on its own), in /proc's order. Blocking.
  std::vector<ResourceSample> sample();

  // One sample from raw figures, updating the kept processor time; for sample() and tests.
  ResourceSample make_sample(std::string name, int pid, std::uint64_t rss_kb, std::uint64_t swap_kb,
                             std::uint64_t cpu_ticks, std::uint64_t ticks_per_second,
                             std::chrono::steady_clock::time_point now);

 private:
  struct Previous {
    std::uint64_t cpu_ticks = 0;
    std::chrono::steady_clock::time_point at;
  };
  int self_pid_;
  std::map<int, Previous> previous_;
};

// Swap in use in MB, or none when the system does not tell.
std::optional<std::uint64_t> read_swap_used_mb();

}  // namespace tavrin::workers
