#include "desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/app_log.h"
#include "desktop/daemon_owned.h"
#include "desktop/demo/build_stamp.h"
#include "desktop/first_run_files.h"
#include "desktop/gtk_shell.h"
#include "desktop/local_socket.h"
#include "desktop/process_control.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "text/case.h"
#include "utils/files/atomic_write.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

std::optional<std::int64_t> own_install_time() {
  struct statx sx {};
  if (::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0)
    return std::nullopt;
  return sx.stx_btime.tv_sec;
}

}  // namespace

std::optional<fs::path> running_json_path() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "running.json";
}

void write_running_record() {
  auto path = running_json_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  nlohmann::json record;
  record["build"] = kBuildStamp;
  record["pid"] = static_cast<std::uint32_t>(::getpid());
  // Best effort: without the record a second start only cannot tell which build runs.
  (void)utils::atomic_write_file_blocking(*path, record.dump());
}

std::optional<std::string> recorded_build_for(std::string_view text, std::uint32_t pid) {
  const auto record = codec::parse_json(text).value_or(nlohmann::json());
  if (!record.is_object()) return std::nullopt;
  auto p = record.find("pid");
  auto b = record.find("build");
  if (p == record.end() || b == record.end() || !b->is_string()) return std::nullopt;
  if (!p->is_number_unsigned() || p->get<std::uint64_t>() > 4294967295ULL) return std::nullopt;
  if (p->get<std::uint64_t>() != pid) return std::nullopt;
  return b->get<std::string>();
}

bool path_has_old_copy_marker(std::string_view text) {
  std::string l = text::ascii_lower(text);
  auto at = l.rfind(".old-");
  if (at == std::string::npos || at == 0) return false;
  std::string_view rest = std::string_view(l).substr(at + 5);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    std::uint32_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    std::string stat = read_whole_file(entry.path() / "stat").value_or("");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    std::uint32_t ppid = 0;
    if (!(fields >> state >> ppid)) continue;
    ProcessEntry e;
    e.pid = pid;
    e.ppid = ppid;
    if (auto image = process_image(pid)) e.exe_name = image->first.filename().string();
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return out;
}

std::string_view decision_name(LaunchDecision d) {
  switch (d) {
    case LaunchDecision::CarryOn:
      return "CarryOn";
    case LaunchDecision::Defer:
      return "Defer";
    case LaunchDecision::TakeOver:
      return "TakeOver";
  }
  return "Defer";
}

std::optional<ProcessEntry> find_other_copy(const std::vector<ProcessEntry>& processes,
                                            std::string_view own_name, std::uint32_t own_pid) {
  std::string want = text::ascii_lower(own_name);
  std::vector<ProcessEntry> candidates;
  for (const auto& p : processes)
    if (!p.exe_name.empty() && text::ascii_lower(p.exe_name) == want) candidates.push_back(p);
  auto is_candidate = [&](std::uint32_t pid) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.pid == pid; });
  };
  for (const auto& c : candidates) {
    if (c.pid == own_pid || c.ppid == own_pid || is_candidate(c.ppid)) continue;
    return c;
  }
  return std::nullopt;
}

LaunchDecision decide_launch(const OtherCopyFacts& facts) {
  if (facts.recorded_build)
    return is_older_than_this_build(*facts.recorded_build) ? LaunchDecision::TakeOver : LaunchDecision::Defer;
  if (facts.image_marked) return LaunchDecision::TakeOver;
  if (facts.started_at && facts.installed_at)
    return *facts.started_at + 60 < *facts.installed_at ? LaunchDecision::TakeOver : LaunchDecision::Defer;
  return LaunchDecision::Defer;
}

void single_instance_guard() {
  auto own_pid = static_cast<std::uint32_t>(::getpid());
  auto own = process_image(own_pid);
  if (!own || own->first.filename().empty()) {
    write_running_record();
    return;
  }
  auto other = find_other_copy(list_processes(), own->first.filename().string(), own_pid);
  if (!other) {
    write_running_record();
    return;
  }
  OtherCopyFacts facts;
  if (auto path = running_json_path())
    facts.recorded_build = recorded_build_for(read_whole_file(*path).value_or(""), other->pid);
  facts.started_at = process_started_at(other->pid);
  if (auto image = process_image(other->pid))
    facts.image_marked = image->second || path_has_old_copy_marker(image->first.filename().string());
  facts.installed_at = own_install_time();
  LaunchDecision decision = decide_launch(facts);
  append_app_log("launch",
                 fmt::format("another copy is running (pid {}, build {}): {}", other->pid,
                             facts.recorded_build.value_or("not recorded"), decision_name(decision)));
  if (decision != LaunchDecision::TakeOver) {
    if (auto control = control_socket_path(other->pid)) ask_local_socket(*control, "raise");
    std::exit(0);
  }

  // Hold the older copy by a handle, checked to be the process we judged (same user, same start),
  // so a reused process id is never ended.
  ProcessHandle older(other->pid);
  bool ours = older.valid() && process_uid(other->pid) == ::getuid() &&
              process_started_at(other->pid) == facts.started_at;
  std::vector<std::uint32_t> daemons;
  for (const auto& p : list_processes())
    if (p.ppid == other->pid && is_daemon_image_name(p.exe_name)) daemons.push_back(p.pid);
  if (auto dir = runtime_socket_dir()) ask_local_socket(*dir / quit_event_name(), "quit");
  if (!older.wait_exit(10)) {
    append_app_log("launch", fmt::format("pid {} did not quit when asked; ending it", other->pid));
    if (ours) older.signal(SIGKILL);
  }
  bool gone = older.wait_exit(5);
  for (auto pid : daemons) {
    ProcessHandle daemon(pid);
    if (!daemon.valid() || process_uid(pid) != ::getuid()) continue;
    daemon.signal(SIGTERM);
    bool ended = daemon.wait_exit(3);
    append_daemon_log(ended ? fmt::format("stopped the older copy's service (pid {})", pid)
                            : fmt::format("the older copy's service (pid {}) did not stop", pid));
  }
  if (!gone) {
    append_app_log("launch", "the older copy would not quit; telling the person");
    show_older_copy_dialog(facts.recorded_build);
    std::exit(0);
  }
  append_app_log("launch", "the older copy has gone; this build carries on");
  write_running_record();
}

bool start_quit_listener(Shell& shell) {
  auto dir = runtime_socket_dir();
  if (!dir) return false;
  return serve_local_socket(
      *dir / quit_event_name(),
      [&shell](std::string_view line) {
        if (line != "quit") return std::string("unknown");
        append_app_log("launch", "a newer copy asked this one to quit");
        shell.post_to_main([&shell] { quit_application(shell); });
        return std::string("ok");
      },
      [](std::string_view line) { return line == "quit"; });
}

void start_control_socket(Shell& shell) {
  auto path = control_socket_path(::getpid());
  if (!path) return;
  // Copies killed before their clean-up left theirs behind.
  sweep_stale_control_sockets(::getpid());
  serve_local_socket(*path, [&shell](std::string_view line) {
    if (line == "raise") {
      shell.raise_window();
      return std::string("ok");
    }
    if (line == "close") {
      shell.post_to_main([&shell] { on_window_close(shell); });
      return std::string("ok");
    }
    if (line == "ping") return std::string(shell.window_visible() ? "visible" : "hidden");
    return std::string("unknown");
  });
}

}  // namespace tavrin::desktop
