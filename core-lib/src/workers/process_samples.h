// Samples of the memory and processor use of the service and of the processes that work for
// it (the Ollama, SwiftLM and speech-engine servers and the MCP servers of the agents), one per
// process, for the resource log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::workers {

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

  // The service first, then the same user's labelled processes in /proc's order. Blocking.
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
