/*
 * Turns raw process figures into named samples. A pass reads the service itself, then walks the
 * running processes, keeps those with a label and the same user, and passes each through
 * make_sample. The processor share needs the previous pass, so the tick counts are kept by process
 * id between calls and replaced as a whole at the end of a pass.
 */
#include "workers/process_samples.h"

#include <unistd.h>

#include <array>

#include "platform/process_usage.h"
#include "platform/tcp_listeners.h"

namespace tavrin::workers {

std::optional<std::string> process_label(std::string_view program, std::string_view command_line) {
  static constexpr std::array<std::string_view, 3> kPrograms{"ollama", "SwiftLM", "wirrel"};
  // Matches anywhere in the path, folders included: "/opt/ollama/bin/tool" is labelled "ollama"
  // too.
  for (std::string_view label : kPrograms)
    if (program.find("/" + std::string(label)) != std::string_view::npos) return std::string(label);
  if (command_line.find("mcp-server") != std::string_view::npos) return std::string("mcp-server");
  return std::nullopt;
}

ProcessSampler::ProcessSampler(int self_pid) : self_pid_(self_pid) {}

ResourceSample ProcessSampler::make_sample(std::string name, int pid, std::uint64_t rss_kb, std::uint64_t swap_kb,
                                           std::uint64_t cpu_ticks, std::uint64_t ticks_per_second,
                                           std::chrono::steady_clock::time_point now) {
  ResourceSample s;
  s.name = std::move(name);
  s.pid = static_cast<std::uint32_t>(pid);
  s.rss_mb = rss_kb / 1024;
  // Summed before dividing, so the remainders count: 1536 KB resident and 512 KB swapped give 2
  // MB, where dividing each first would give 1.
  s.footprint_mb = (rss_kb + swap_kb) / 1024;
  // Falls back to 100 when the tick rate is given as zero, which would otherwise divide by zero.
  const std::uint64_t per_second = ticks_per_second ? ticks_per_second : 100;
  s.cpu_secs = cpu_ticks / per_second;
  auto it = previous_.find(pid);
  // A lower tick count would wrap around in the unsigned subtraction, and equal times would divide
  // by zero. In both cases the share stays 0.
  if (it != previous_.end() && cpu_ticks >= it->second.cpu_ticks && now > it->second.at) {
    const double busy = static_cast<double>(cpu_ticks - it->second.cpu_ticks) / static_cast<double>(per_second);
    const double wall = std::chrono::duration<double>(now - it->second.at).count();
    s.cpu_pct = busy * 100.0 / wall;
  }
  previous_[pid] = Previous{cpu_ticks, now};
  return s;
}

std::vector<ResourceSample> ProcessSampler::sample() {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t ticks = platform::cpu_ticks_per_second();
  std::vector<ResourceSample> out;
  std::map<int, Previous> seen;
  auto take = [&](std::string name, int pid, const platform::ProcessUsage& u) {
    out.push_back(make_sample(std::move(name), pid, u.rss_kb, u.swap_kb, u.cpu_ticks, ticks, now));
    // make_sample has just stored the new figures, so this copies the current ones into the map
    // that replaces previous_.
    seen[pid] = previous_[pid];
  };
  if (auto self = platform::read_process_usage(self_pid_)) take("daemon", self_pid_, *self);
  const auto own_uid = static_cast<std::uint32_t>(::getuid());
  for (int pid : platform::running_process_ids()) {
    // Already taken above; a second sample at the same time would list it twice.
    if (pid == self_pid_) continue;
    auto program = platform::process_program(pid);
    if (!program) continue;  // gone, or another user's
    auto label = process_label(*program, platform::process_command_line(pid));
    if (!label) continue;
    auto usage = platform::read_process_usage(pid);
    // The process may have ended since its program was read, and a readable program does not prove
    // the same owner, so both are checked here.
    if (!usage || usage->uid != own_uid) continue;
    take(std::move(*label), pid, *usage);
  }
  // Processes that ended are forgotten, so a reused id starts afresh.
  previous_ = std::move(seen);
  return out;
}

std::optional<std::uint64_t> read_swap_used_mb() {
  auto kb = platform::swap_used_kb();
  if (!kb) return std::nullopt;
  return *kb / 1024;
}

}  // namespace tavrin::workers
