/*
 * Tells processes apart by pid and start time together, both taken from /proc, so that a pid the
 * kernel has handed out again does not match an old stamp. Stat text becomes a stamp, the
 * namespace scan returns stamps with the namespace they matched, and ending reads each stamp
 * afresh before it signals. Nothing is remembered between calls: a stamp tells what was true when
 * it was read.
 */
#include "platform/sandbox_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/file_beneath.h"
#include "platform/layer_keeper.h"
#include "platform/owned_fd.h"
#include "platform/process_usage.h"

namespace tavrin::platform {

std::optional<std::uint64_t> stat_start_ticks(std::string_view stat) {
  // The last parenthesis ends the name, because the name itself may hold some: "42 (a) (b) R S) S
  // 1" goes on at " S 1".
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // Fields 3 onwards follow the name: the state is the 3rd, the start time the 22nd.
  for (int field = 3; !rest.empty(); ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    // A zombie keeps its pid and start time until it is reaped, so without this a killed process
    // would still match its stamp.
    if (field == 3 && word == "Z") return std::nullopt;
    if (field == 22) {
      std::uint64_t value = 0;
      auto [at, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (word.empty() || ec != std::errc() || at != word.data() + word.size()) return std::nullopt;
      return value;
    }
    // Checked after field 22, so a start time that ends the text is still read.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<ProcessStamp> process_stamp(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const OwnedFd proc(::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return std::nullopt;
  const FileRead read = read_file_beneath(proc.get(), "stat", {.limit = 4096});
  if (read.fault != FileFault::none) return std::nullopt;
  const auto start = stat_start_ticks(read.bytes);
  if (!start) return std::nullopt;
  return ProcessStamp{pid, *start};
}

bool stamp_runs(const ProcessStamp& stamp) {
  const auto now = process_stamp(stamp.pid);
  return now && *now == stamp;
}

std::vector<HeldNamespaceProcess> processes_in_user_namespaces(const std::set<std::uint64_t>& held,
                                                               const std::vector<ProcessStamp>& except) {
  std::vector<HeldNamespaceProcess> out;
  if (held.empty()) return out;
  const pid_t self = ::getpid();
  for (const int pid : running_process_ids()) {
    if (pid == self) continue;
    for (const std::uint64_t ns : user_namespace_chain(pid)) {
      if (!held.contains(ns)) continue;
      const auto stamp = process_stamp(pid);
      if (stamp && std::find(except.begin(), except.end(), *stamp) == except.end())
        out.push_back({*stamp, ns});
      // The first held namespace in the chain decides, so a process is listed at most once even
      // when several of its chain are held.
      break;
    }
  }
  return out;
}

std::size_t end_processes(const std::vector<ProcessStamp>& processes) {
  std::size_t ended = 0;
  for (const ProcessStamp& p : processes) {
    const OwnedFd fd(static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0)));
    // Opened first, looked at after: the descriptor holds the very process the stamp was read of.
    if (!fd || !stamp_runs(p)) continue;
    // Counts signals delivered, not exits: a process may still be seen for a moment afterwards.
    if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) == 0) ++ended;
  }
  return ended;
}

}  // namespace tavrin::platform
