#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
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

LaunchDecision decide_launch(const OtherCopyFacts& facts) {
  if (facts.recorded_build)
    return is_older_than_this_build(*facts.recorded_build) ? LaunchDecision::TakeOver : LaunchDecision::Defer;
  if (facts.image_marked) return LaunchDecision::TakeOver;
  if (facts.started_at && facts.installed_at)
    return *facts.started_at + 60 < *facts.installed_at ? LaunchDecision::TakeOver : LaunchDecision::Defer;
  return LaunchDecision::Defer;
}

namespace {

// The quit socket this primary claimed in its guard, listening from then on so that a copy
// started meanwhile finds it; served once the shell exists (start_quit_listener).
int claimed_quit_socket = -1;

// The copy of this login session that listens on its quit socket, or the socket claimed for this
// one (none then). A listener of another user is none of ours: left alone, and the socket too.
std::optional<LocalListener> session_copy(const fs::path& quit) {
  for (int tries = 0; tries < 3; ++tries) {
    if ((claimed_quit_socket = claim_local_socket(quit)) >= 0) return std::nullopt;
    auto listener = local_socket_listener(quit);
    if (!listener) continue;  // it went meanwhile: claim it again
    if (listener->uid != ::getuid()) {
      append_app_log("launch",
                     fmt::format("the quit socket {} is another user's; left alone", quit.string()));
      return std::nullopt;
    }
    return listener;
  }
  return std::nullopt;
}

// The word this program's quit socket answers "who" with, before its process id.
constexpr std::string_view kWhoAnswer = "quobel-app";

}  // namespace

bool same_program_image(const fs::path& own, const fs::path& other) {
  const auto base = [](const fs::path& image) {
    std::string name = image.filename().string();
    // A copy renamed aside for an update ("quobel.old-3") is still the program.
    if (path_has_old_copy_marker(name)) name.resize(text::ascii_lower(name).rfind(".old-"));
    return name;
  };
  return !own.filename().empty() && base(own) == base(other);
}

bool answers_as_this_app(const std::optional<std::string>& reply, long pid) {
  if (!reply) return false;
  // A build from before the question answers every line but "quit" so.
  if (*reply == "unknown") return true;
  return pid > 0 && *reply == fmt::format("{} {}", kWhoAnswer, pid);
}

void single_instance_guard() {
  auto own_pid = static_cast<std::uint32_t>(::getpid());
  auto own = process_image(own_pid);
  auto dir = runtime_socket_dir();
  if (!own || own->first.filename().empty() || !dir) {
    write_running_record();
    return;
  }
  // The other copy is the one this login session's runtime folder names: never one found by its
  // name among the machine's processes, which may be another session's, user's or no copy at all.
  const fs::path quit = *dir / quit_event_name();
  const auto other = session_copy(quit);
  if (!other) {
    write_running_record();
    return;
  }
  const auto other_pid = static_cast<std::uint32_t>(other->pid);
  // Only a copy of this program that answers as one is stepped aside for: any other program of
  // this user listening there would keep the person from the window, and is taken over.
  const auto other_image = other_pid > 0 ? process_image(other_pid) : std::nullopt;
  if (!other_image || !same_program_image(own->first, other_image->first)) {
    append_app_log("launch",
                   fmt::format("the quit socket {} is held by process {} ({}), which is not {}; this copy "
                               "takes it over and starts",
                               quit.string(), other_pid,
                               other_image ? other_image->first.string() : std::string("not to be seen"),
                               kProductTitle));
    claimed_quit_socket = take_over_local_socket(quit);
    write_running_record();
    return;
  }
  if (!answers_as_this_app(ask_local_socket(quit, "who"), other->pid)) {
    append_app_log("launch", fmt::format("process {} ({}) holds the quit socket and does not answer as {}",
                                         other_pid, other_image->first.string(), kProductTitle));
    show_unanswering_copy_dialog(other_pid);
    std::exit(0);
  }
  OtherCopyFacts facts;
  if (auto path = running_json_path())
    facts.recorded_build = recorded_build_for(read_whole_file(*path).value_or(""), other_pid);
  facts.started_at = process_started_at(other_pid);
  if (auto image = process_image(other_pid))
    facts.image_marked = image->second || path_has_old_copy_marker(image->first.filename().string());
  facts.installed_at = own_install_time();
  LaunchDecision decision = decide_launch(facts);
  append_app_log("launch",
                 fmt::format("another copy is running (pid {}, build {}): {}", other_pid,
                             facts.recorded_build.value_or("not recorded"), decision_name(decision)));
  if (decision != LaunchDecision::TakeOver) {
    if (auto control = control_socket_path(other_pid)) ask_local_socket(*control, "raise");
    std::exit(0);
  }

  // The older copy is asked, never signalled: it quits as its tray's Quit does and ends the
  // service it holds itself. Held by a handle so a reused process id is never waited for.
  ProcessHandle older(other_pid);
  std::vector<std::uint32_t> daemons;
  for (const auto& p : list_processes())
    if (p.ppid == other_pid && is_daemon_image_name(p.exe_name)) daemons.push_back(p.pid);
  ask_local_socket(quit, "quit");
  bool gone = older.wait_exit(10);
  if (!gone) {
    append_app_log("launch", fmt::format("pid {} did not quit when asked", other_pid));
    gone = older.wait_exit(5);
  }
  for (auto pid : daemons) {
    ProcessHandle daemon(pid);
    const bool ended = !daemon.valid() || daemon.wait_exit(3);
    append_daemon_log(ended ? fmt::format("the older copy's service (pid {}) has stopped", pid)
                            : fmt::format("the older copy's service (pid {}) did not stop", pid));
  }
  if (!gone) {
    append_app_log("launch", "the older copy would not quit; telling the person");
    show_older_copy_dialog(facts.recorded_build);
    std::exit(0);
  }
  append_app_log("launch", "the older copy has gone; this build carries on");
  claimed_quit_socket = claim_local_socket(quit);
  write_running_record();
}

bool start_quit_listener(Shell& shell) {
  int listening = std::exchange(claimed_quit_socket, -1);
  if (listening < 0) {
    auto dir = runtime_socket_dir();
    if (!dir) return false;
    listening = claim_local_socket(*dir / quit_event_name());
  }
  return serve_claimed_socket(
      listening,
      [&shell](std::string_view line) {
        // A copy starting asks who listens here before it steps aside for it.
        if (line == "who") return fmt::format("{} {}", kWhoAnswer, ::getpid());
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
