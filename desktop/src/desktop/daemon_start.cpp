/*
 * Finds the running service of the current vault or starts one, and gives back the application's
 * stage or an error with the reason. start_or_adopt_daemon first asks the port recorded in the
 * vault: a service answering for this vault is adopted, or stopped when its build differs. In that
 * case, or when nothing suitable answered, control goes on to the start: it prepares the folders
 * and the log, spawns the program, records it in Owned and polls until it answers, ends or runs
 * out of time. The log size noted before the spawn lets an early end be explained with the child's
 * own last line.
 */
#include "desktop/daemon_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_info.h"
#include "client/service_listener.h"
#include "codec/json_read.h"
#include "decisions/vault_window/vault_window_key.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/daemon_owned.h"
#include "desktop/first_run_files.h"
#include "desktop/process_control.h"
#include "desktop/stage.h"
#include "platform/owned_fd.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The folder rename from the older edition's dot-folder.
void rename_old_dot_folder(const fs::path& vault) {
  // The error_code overloads keep file errors from throwing. A failed rename is only logged, and
  // the start goes on.
  std::error_code ec;
  fs::path old_dir = vault / ".tavrin", new_dir = vault / ".quobel";
  if (!fs::is_directory(old_dir, ec)) return;
  // Tested before the rename, because renaming onto an existing empty folder would replace it.
  if (fs::exists(new_dir, ec)) {
    append_app_log("vault",
                   fmt::format("{} has both .tavrin and .quobel; leaving both alone", vault.string()));
    return;
  }
  fs::rename(old_dir, new_dir, ec);
  append_app_log("vault", ec ? fmt::format("could not rename .tavrin to .quobel: {}", ec.message())
                             : fmt::format("renamed the vault's .tavrin to {}", new_dir.string()));
}

// How a child ended, in words.
std::string wait_status_text(int status) {
  // The exit code or signal number has meaning only after the matching test. On Linux, 256 reads
  // "exit status 1" and 9 is a kill by signal 9.
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return fmt::format("killed by signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  return fmt::format("wait status {}", status);
}

// The last line that is not blank of what the service wrote to its log past `from` bytes (only
// the last 64 KiB are read), trimmed and cut to 300 bytes.
std::optional<std::string> last_line_since(const fs::path& log, std::uintmax_t from) {
  constexpr std::uintmax_t kTail = 64 * 1024;
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uintmax_t>(std::max<std::streamoff>(in.tellg(), 0));
  if (size <= from) return std::nullopt;
  // With 100000 bytes and `from` 10000 reading starts at 34464, the last 65536 bytes; with `from`
  // 90000 it starts there. The size test keeps the unsigned subtraction from wrapping on a small
  // file.
  const std::uintmax_t start = std::max(from, size > kTail ? size - kTail : 0);
  in.seekg(static_cast<std::streamoff>(start));
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Cuts off the zero bytes left over when fewer bytes were read than asked for.
  tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  std::string_view rest = tail;
  // Walks backwards line by line: "a\nb\n" first gives the empty text after the last break, then
  // "b", which is returned.
  while (!rest.empty()) {
    const auto cut = rest.rfind('\n');
    const std::string_view line = text::trim(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    if (!line.empty()) return text::utf8_lossy(text::truncate_at_bytes(line, 300));
  }
  return std::nullopt;
}

// Why the child `pid` ended before it answered: its exit and its last line in daemon.log.
Error ended_early(Owned& owned, pid_t pid, const fs::path& logs, std::uintmax_t log_from) {
  // The status is there only once running_child has reaped the child, so this is to be called
  // after that returned none.
  const auto status = owned.child_wait_status(pid);
  std::string text = fmt::format("the daemon stopped before it answered ({})",
                                 status ? wait_status_text(*status) : std::string("it was already reaped"));
  if (auto line = last_line_since(logs / "daemon.log", log_from)) text += fmt::format(": {}", *line);
  text += fmt::format(" — its log is in {}", logs.string());
  append_daemon_log(text);
  return Error(ErrorKind::server_error, std::move(text));
}

}  // namespace

// Only the length of the shorter text is compared, so a short commit matches its long form:
// "abc1234" equals "ABC1234def0". An empty or "unknown" build on either side counts as the same,
// which keeps a service from being replaced on no evidence.
bool same_build(std::string_view ours, std::string_view theirs) {
  ours = text::trim(ours);
  theirs = text::trim(theirs);
  if (ours.empty() || theirs.empty() || ours == "unknown" || theirs == "unknown") return true;
  std::size_t n = std::min(ours.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i)
    if (text::ascii_lower(ours[i]) != text::ascii_lower(theirs[i])) return false;
  return true;
}

// Text that does not parse becomes a JSON null and fails the object test. The paths are compared
// by their window keys, not as raw text.
bool status_names_vault(std::string_view status_json, const fs::path& vault) {
  const auto status = codec::parse_json(status_json).value_or(nlohmann::json());
  if (!status.is_object()) return false;
  auto it = status.find("vault_path");
  if (it == status.end() || !it->is_string()) return false;
  return decisions::vault_window_key(it->get<std::string>()) == decisions::vault_window_key(vault.string());
}

Result<fs::path> locate_daemon_executable() {
  // Once set, the variable decides: a path that is not a file is an error, with no fallback to the
  // installed program.
  if (const char* chosen = std::getenv("KOVRIX_DAEMON")) {
    std::error_code ec;
    fs::path path(chosen);
    if (!fs::is_regular_file(path, ec))
      return fail(ErrorKind::not_found, fmt::format("KOVRIX_DAEMON is not a file: {}", chosen));
    // Whatever file the variable names is what runs as the service: each use leaves a trace.
    append_daemon_log(fmt::format("KOVRIX_DAEMON names the service program: {}", chosen));
    return path;
  }
  std::error_code ec;
  // The link gives the running program's own path whatever the working directory, and the service
  // is looked for beside it.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  if (!exe.has_parent_path()) return fail(ErrorKind::not_found, "no parent directory");
  const fs::path dir = exe.parent_path();
  // The order matters when both are installed: "quobeld" wins.
  for (const char* name : {"quobeld", "tavrin-daemon"}) {
    fs::path candidate = dir / name;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return fail(ErrorKind::not_found, missing_install_file_message("quobeld", {(dir / "quobeld").string()}));
}

void roll_daemon_log(const fs::path& logs, std::uintmax_t limit) {
  std::error_code ec;
  fs::path log_file = logs / "daemon.log";
  auto size = fs::file_size(log_file, ec);
  // A missing file reports an error here and there is nothing to roll. A log of exactly `limit`
  // bytes stays.
  if (ec || size <= limit) return;
  // Replaces an earlier daemon.log.old, so one older log is kept at most.
  fs::rename(log_file, logs / "daemon.log.old", ec);
  append_app_log("log",
                 ec ? fmt::format("could not roll daemon.log ({}) — it will keep growing", ec.message())
                    : fmt::format("rolled {} bytes to daemon.log.old", size));
}

void report_port_stranger(std::uint16_t port) {
  static std::mutex lock;
  // Kept for the life of the process, so the same finding on the same port is logged once however
  // often the start is tried.
  static std::set<std::pair<std::uint16_t, std::string>> said;
  // Silent when nothing listens, as with a port file left behind, and also below when the listener
  // passes the check but did not answer.
  if (!client::listens_on_loopback(port)) return;
  auto checked = client::check_loopback_listener(port);
  if (checked) return;
  const std::string stranger = checked.error().to_string();
  {
    std::lock_guard held(lock);
    if (!said.emplace(port, stranger).second) return;
  }
  append_daemon_log(fmt::format(
      "daemon.port names port {}, but the program listening there is not this vault's service ({}): "
      "nothing is sent to it and it is not taken for the service",
      port, stranger));
}

// Does not take owned.restart_lock() itself; a caller that must keep out another start or stop
// holds it around the call.
Result<Stage> start_or_adopt_daemon(Owned& owned) {
  fs::path vault = current_vault_dir();
  if (auto port = read_vault_daemon_port(vault)) {
    auto status = daemon_http_get(*port, "/status");
    if (!status) report_port_stranger(*port);
    if (status) {
      if (!status_names_vault(*status, vault)) {
        // Another vault's service on a port file of ours is not this vault's service.
        append_daemon_log(
            fmt::format("the daemon on port {} answers for another vault; starting this vault's own", *port));
      } else {
        auto reply = codec::parse_json(*status).value_or(nlohmann::json());
        std::optional<std::uint64_t> pid;
        if (reply.is_object() && reply.contains("pid") && reply["pid"].is_number_unsigned())
          pid = reply["pid"].get<std::uint64_t>();
        std::optional<std::string> build;
        // Asked only for the build. Without an answer or a commit in it, `build` stays empty and
        // the service is adopted as it is.
        if (auto health = daemon_http_get(*port, "/health")) {
          auto h = codec::parse_json(*health).value_or(nlohmann::json());
          if (h.is_object() && h.contains("git_commit") && h["git_commit"].is_string())
            build = h["git_commit"];
        }
        // The limit is the largest 32-bit value. Without it the cast below would wrap, and
        // 4294967338 would name process 42. A service not held here is not ended by
        // stop_held_daemon either.
        if (!pid || *pid > 4294967295ULL) {
          append_daemon_log("adopted the daemon already answering; /status gave no pid, so it is not held");
          return current_stage();
        }
        auto id = static_cast<std::uint32_t>(*pid);
        // The start time read now is what stop_adopted_daemon later compares, to tell this service
        // from a reused pid.
        AdoptedDaemon adopted{id, process_started_at(id)};
        // With a service program chosen by hand, a differing build is expected and does not lead
        // to a replacement.
        bool developer_build = std::getenv("KOVRIX_DAEMON") != nullptr;
        if (!developer_build && build && !same_build(tavrin::build_commit(), *build)) {
          append_daemon_log(fmt::format(
              "the daemon already answering (pid {}) is build {}, not this app's {}; replacing it", id,
              *build, tavrin::build_commit()));
          // Stopped directly, as it was not recorded in `owned`; control then falls through to the
          // start below.
          stop_adopted_daemon(adopted);
        } else {
          owned.adopt(adopted);
          append_daemon_log(fmt::format("adopted the daemon already answering (pid {})", id));
          return current_stage();
        }
      }
    }
  }

  // Reached only when no service of this vault was adopted, and needed before .quobel is handed
  // over as the configuration folder.
  rename_old_dot_folder(vault);
  // The service would write its configuration into a folder the person keeps for other things.
  if (auto note = foreign_vault_note(vault)) {
    append_daemon_log(*note);
    return fail(ErrorKind::invalid_input, std::move(*note));
  }
  auto exe = locate_daemon_executable();
  if (!exe) return fail(exe.error());
  fs::path logs = gui_logs_dir();
  std::error_code ec;
  fs::create_directories(logs, ec);
  // Must come before the open: a descriptor already open would follow the renamed file and go on
  // writing to daemon.log.old.
  roll_daemon_log(logs);
  // Append mode puts each write at the current end of the file, and 0600 lets only the user read a
  // newly created log.
  platform::OwnedFd out{
      ::open((logs / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
  if (out.get() < 0) return fail(ErrorKind::io, fmt::format("daemon.log: {}", std::strerror(errno)));
  // Duplicates the descriptor with close-on-exec set in the same step, so stderr goes to the same
  // open file as stdout.
  platform::OwnedFd err{::fcntl(out.get(), F_DUPFD_CLOEXEC, 0)};
  if (err.get() < 0)
    return fail(ErrorKind::io, fmt::format("daemon.log (stderr handle): {}", std::strerror(errno)));

  std::error_code size_ec;
  // Taken after the roll and before the spawn, so that only this child's lines are quoted. On
  // failure the value is the largest possible number, so 0 is passed in its place below.
  const std::uintmax_t log_from = fs::file_size(logs / "daemon.log", size_ec);
  std::vector<std::string> env_texts;
  // An inherited TV_CONFIG_DIR is left out, so the child gets only the entry added after the loop.
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("TV_CONFIG_DIR=")) env_texts.emplace_back(*e);
  env_texts.push_back("TV_CONFIG_DIR=" + (vault / ".quobel").string());
  std::vector<char*> envp;
  // The pointers lead into the strings of env_texts, so they are gathered only after its last
  // push_back; growth could move the strings.
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A session of its own: a terminal's signals for the application do not reach the service.
  auto spawned = spawn_in_own_session({exe->string(), "daemon"}, envp.data(), out.get(), err.get());
  if (!spawned)
    return fail(ErrorKind::io, fmt::format("spawn {}: {}", exe->string(), std::strerror(spawned.error())));
  pid_t pid = *spawned;
  append_daemon_log(fmt::format("started pid {}", pid));
  owned.hold_child(pid);

  // Each pass's pause ends at once when the child exits: a service that cannot start (a bad
  // configuration, a crash) is reported then, not after the whole wait.
  const ProcessHandle child(static_cast<std::uint32_t>(pid));
  // 60 passes of up to 500 ms make the 30 s named in the timeout message; time spent in the
  // requests comes on top.
  for (int pass = 0; pass < 60; ++pass) {
    if (child.valid())
      child.wait_exit_ms(500);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Looked at before the port, so a child that ended is reported even if something answers
    // there. The call also reaps it, which gives ended_early its status.
    if (!owned.running_child()) return fail(ended_early(owned, pid, logs, size_ec ? 0 : log_from));
    // Read anew in each pass, as the port on record can change while the service starts.
    auto port = read_vault_daemon_port(vault);
    if (port && daemon_http_get(*port, "/status")) return current_stage();
  }
  // The child is not stopped here: it stays recorded in `owned`, may still come up, and can be
  // ended by stop_held_daemon.
  return fail(ErrorKind::timed_out,
              fmt::format("the daemon did not answer within 30s — its log is in {}", logs.string()));
}

}  // namespace tavrin::desktop
