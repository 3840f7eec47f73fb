#include "workers/process_samples.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform/process_usage.h"
#include "platform/tcp_listeners.h"
#include "text/case.h"

namespace tavrin::workers {

std::optional<std::string> process_label(std::string_view program, std::string_view command_line) {
  static constexpr std::array<std::string_view, 3> kPrograms{"ollama", "SwiftLM", "wirrel"};
  for (std::string_view label : kPrograms)
    if (program.find("/" + std::string(label)) != std::string_view::npos) return std::string(label);
  if (command_line.find("mcp-server") != std::string_view::npos) return std::string("mcp-server");
  return std::nullopt;
}

bool exe_under_folder(std::string_view exe, std::string_view folder_lower) {
  if (folder_lower.empty()) return false;
  const std::string lower = text::ascii_lower(exe);
  if (lower.size() <= folder_lower.size() || !lower.starts_with(folder_lower)) return false;
  const char next = lower[folder_lower.size()];
  return next == '/' || next == '\\';
}

std::optional<std::string> app_process_role(bool is_self, std::string_view exe,
                                            const std::vector<std::string>& args) {
  if (is_self) return std::string("daemon");
  std::string command(exe);
  std::replace(command.begin(), command.end(), '\\', '/');
  command += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) command += ' ';
    command += args[i];
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMarks{
      {{"/SwiftLM", "SwiftLM"}, {"/wirrel", "wirrel"}, {"/ollama", "ollama"}}};
  for (const auto& [mark, role] : kMarks)
    if (command.find(mark) != std::string::npos) return std::string(role);
  if (command.find("mcp-server") != std::string::npos) return std::string("mcp-server");
  std::string_view head(command);
  head = head.substr(0, head.find(" -"));
  if (const std::size_t slash = head.rfind('/'); slash != std::string_view::npos)
    head.remove_prefix(slash + 1);
  const std::size_t word_start = head.find_first_not_of(" \t\n\r\v\f");
  if (word_start != std::string_view::npos) {
    std::string_view word = head.substr(word_start);
    word = word.substr(0, word.find_first_of(" \t\n\r\v\f"));
    for (std::string_view role : {"wirrel", "daemon", "ollama", "SwiftLM", "mcp-server"})
      if (word == role) return std::string(role);
  }
  // The program's file stem, its last extension dropped.
  std::string_view name(exe);
  if (const std::size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos)
    name.remove_prefix(sep + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  return std::string(name);
}

std::vector<ProcessSample> sample_app_processes_in(
    AppProcessTable& table, int self_pid, std::optional<std::string> self_folder_lower,
    const std::vector<AppProcessEntry>& snapshot, std::chrono::steady_clock::time_point now,
    const std::function<std::optional<platform::ProcessResourceSample>(int)>& resource) {
  std::vector<ProcessSample> out;
  const auto own_uid = static_cast<std::uint32_t>(::getuid());
  std::lock_guard lock(table.mu);
  auto previous = std::move(table.previous);
  table.previous.clear();
  for (const AppProcessEntry& p : snapshot) {
    const bool is_self = p.pid == self_pid;
    if (!is_self && (!self_folder_lower || !exe_under_folder(p.exe, *self_folder_lower))) continue;
    if (!is_self && ((p.uid && *p.uid != own_uid) || (p.args.size() > 1 && p.args[1] == "daemon"))) continue;
    auto figures = resource(p.pid);
    if (!figures) continue;
    auto role = app_process_role(is_self, p.exe, p.args);
    if (!role) continue;
    ProcessSample sample;
    sample.name = std::move(*role);
    sample.working_set_mib = figures->working_set_bytes >> 20;
    sample.private_mib = figures->private_bytes >> 20;
    sample.cpu_seconds = figures->cpu_time_100ns / 10'000'000;
    sample.pid = static_cast<std::uint32_t>(p.pid);
    if (auto it = previous.find(p.pid); it != previous.end() && figures->cpu_time_100ns >= it->second.first) {
      const double elapsed = std::chrono::duration<double>(now - it->second.second).count();
      if (elapsed > 0)
        sample.cpu_percent =
            static_cast<double>(figures->cpu_time_100ns - it->second.first) / 10'000'000.0 / elapsed * 100.0;
    }
    table.previous[p.pid] = {figures->cpu_time_100ns, now};
    out.push_back(std::move(sample));
  }
  return out;
}

std::vector<AppProcessEntry> app_process_snapshot() {
  std::vector<AppProcessEntry> out;
  for (int pid : platform::running_process_ids()) {
    AppProcessEntry entry;
    entry.pid = pid;
    entry.exe = platform::process_program(pid).value_or("");
    entry.args = platform::process_arguments(pid);
    if (auto usage = platform::read_process_usage(pid)) entry.uid = usage->uid;
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<ProcessSample> sample_app_processes(int self_pid) {
  static AppProcessTable table;
  std::optional<std::string> folder;
  if (auto program = platform::process_program(self_pid)) {
    std::string_view exe(*program);
    if (exe.ends_with(" (deleted)")) exe.remove_suffix(10);
    const std::size_t slash = exe.rfind('/');
    if (slash != std::string_view::npos && slash > 0) folder = text::ascii_lower(exe.substr(0, slash));
  }
  auto snapshot = app_process_snapshot();
  const auto now = std::chrono::steady_clock::now();
  return sample_app_processes_in(table, self_pid, std::move(folder), snapshot, now,
                                 [](int pid) { return platform::process_resource_sample(pid); });
}

std::vector<ProcessSample> sample_app_processes() {
  return sample_app_processes(static_cast<int>(::getpid()));
}

ProcessSampler::ProcessSampler(int self_pid) : self_pid_(self_pid) {}

ResourceSample ProcessSampler::make_sample(std::string name, int pid, std::uint64_t rss_kb,
                                           std::uint64_t swap_kb, std::uint64_t cpu_ticks,
                                           std::uint64_t ticks_per_second,
                                           std::chrono::steady_clock::time_point now) {
  ResourceSample s;
  s.name = std::move(name);
  s.pid = static_cast<std::uint32_t>(pid);
  s.rss_mb = rss_kb / 1024;
  s.footprint_mb = (rss_kb + swap_kb) / 1024;
  const std::uint64_t per_second = ticks_per_second ? ticks_per_second : 100;
  s.cpu_secs = cpu_ticks / per_second;
  auto it = previous_.find(pid);
  if (it != previous_.end() && cpu_ticks >= it->second.cpu_ticks && now > it->second.at) {
    const double busy =
        static_cast<double>(cpu_ticks - it->second.cpu_ticks) / static_cast<double>(per_second);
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
  std::set<int> listed;
  // The app's own processes; the service first.
  auto app = sample_app_processes(self_pid_);
  std::stable_partition(app.begin(), app.end(),
                        [this](const ProcessSample& p) { return static_cast<int>(p.pid) == self_pid_; });
  for (ProcessSample& p : app) {
    ResourceSample row;
    row.name = std::move(p.name);
    row.pid = p.pid;
    row.rss_mb = p.working_set_mib;
    row.cpu_pct = p.cpu_percent;
    row.cpu_secs = p.cpu_seconds;
    const auto usage = platform::read_process_usage(static_cast<int>(p.pid));
    row.footprint_mb = usage ? (usage->rss_kb + usage->swap_kb) / 1024 : p.working_set_mib;
    listed.insert(static_cast<int>(p.pid));
    out.push_back(std::move(row));
  }
  // The labelled helpers installed elsewhere, with their processor share kept here.
  std::map<int, Previous> seen;
  const auto own_uid = static_cast<std::uint32_t>(::getuid());
  for (int pid : platform::running_process_ids()) {
    if (pid == self_pid_ || listed.contains(pid)) continue;
    auto program = platform::process_program(pid);
    if (!program) continue;  // gone, or another user's
    auto label = process_label(*program, platform::process_command_line(pid));
    if (!label) continue;
    auto usage = platform::read_process_usage(pid);
    if (!usage || usage->uid != own_uid) continue;
    out.push_back(
        make_sample(std::move(*label), pid, usage->rss_kb, usage->swap_kb, usage->cpu_ticks, ticks, now));
    seen[pid] = previous_[pid];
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
