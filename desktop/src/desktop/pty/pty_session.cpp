#include "desktop/pty/pty_session.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/daemon_http.h"
#include "desktop/pty/output_pump.h"
#include "desktop/pty/terminal_answers.h"
#include "desktop/pty/tmux_runner.h"
#include "desktop/shell.h"
#include "platform/owned_fd.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The managed state: three slots, each behind a lock of its own; no operation holds two.
// Never destroyed: a pump or the quit may still reach it while the process exits.
struct Slots {
  std::mutex writer_lock;
  std::optional<int> writer;
  std::shared_ptr<TerminalAnswers> answers;  // the open session's, beside its writer
  std::mutex master_lock;
  std::optional<int> master;
  std::mutex child_lock;
  std::optional<pid_t> child;
};
Slots& slots() {
  static auto* s = new Slots;
  return *s;
}

// Sessions are numbered so that the pump of a replaced session, still draining, sends nothing
// over its successor: a pump speaks only while its number is the live one.
std::mutex& pump_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::uint64_t live_session = 0;

void put(std::mutex& lock, std::optional<int>& slot, int fd) {
  std::lock_guard hold(lock);
  if (slot) ::close(*slot);
  slot = fd;
}

void end_child(pid_t pid) {
  // The client leads a session of its own (forkpty), so its group is its id.
  ::kill(-pid, SIGHUP);
  for (int i = 0; i < 50; ++i) {
    pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

struct Spawned {
  pid_t pid;
  int master;
};

// Starts argv[0] on a new pseudo-terminal in `folder`. Everything the child needs is built
// here, before the fork: between fork and exec only async-signal-safe calls are made.
Result<Spawned> spawn_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                  const fs::path& folder, std::uint16_t cols, std::uint16_t rows) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string cwd = folder.string();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return fail(ErrorKind::io, fmt::format("spawn {}: {}", argv[0], std::strerror(errno)));
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(ErrorKind::io, fmt::format("openpty: {}", std::strerror(e)));
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) ::signal(sig, SIG_DFL);
    ::close(report[0]);
    // The client holds its terminal only, never the app's sockets or files.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    int e = 0;
    if (::chdir(cwd.c_str()) != 0) {
      e = errno;
    } else {
      ::execve(args[0], args.data(), envp.data());
      e = errno;
    }
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  int e = 0;
  ssize_t got;
  while ((got = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    return fail(ErrorKind::io, fmt::format("spawn {}: {}", argv[0], std::strerror(e)));
  }
  return Spawned{pid, master};
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string out(program);
  out += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

Result<std::string> attach_target(std::string_view program, const std::vector<std::string>& args,
                                  std::string_view tmux_path) {
  auto refuse = [&] {
    return fail(
        ErrorKind::invalid_input,
        fmt::format(
            "A pane only attaches to an agent session through tmux; refusing {}. Nothing was spawned.",
            command_line(program, args)));
  };
  if (program != tmux_path || args.size() != 3 || args[0] != "attach-session" || args[1] != "-t")
    return refuse();
  std::string_view name = args[2];
  if (name.starts_with('=')) name.remove_prefix(1);
  if (!check_session_name(name)) return refuse();
  if (!name.starts_with("qbl-") && !name.starts_with("tv-") && !name.starts_with("quobel-")) return refuse();
  return std::string(name);
}

std::vector<std::string> session_environment(char* const* base) {
  std::vector<std::string> out;
  std::string path;
  const char* home = nullptr;
  for (char* const* e = base; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("TERM=")) continue;
    if (entry.starts_with("PATH=")) {
      path = std::string(entry.substr(5));
      continue;
    }
    if (entry.starts_with("HOME=")) home = *e + 5;
    out.emplace_back(entry);
  }
  out.emplace_back("TERM=xterm-256color");
  // Installers put the agent's program in ~/.local/bin, which a desktop session's PATH may lack.
  if (home != nullptr && *home != '\0') {
    std::string local = (fs::path(home) / ".local" / "bin").string();
    bool has = false;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t colon = path.find(':', start);
      std::string_view entry = std::string_view(path).substr(
          start, colon == std::string::npos ? std::string::npos : colon - start);
      if (entry == local) has = true;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (!has) path = path.empty() ? local : local + ":" + path;
  }
  if (!path.empty()) out.push_back("PATH=" + path);
  return out;
}

Result<std::string> open_pty_session(Shell& shell, std::string_view program,
                                     const std::vector<std::string>& args, std::uint16_t cols,
                                     std::uint16_t rows, const std::optional<std::string>& workspace) {
  auto tmux = tmux_program(shell);
  auto name = attach_target(program, args, tmux ? std::string_view(*tmux) : std::string_view());
  if (!name) {
    append_app_log("session", fmt::format("refusing to open a pane: {}", name.error().to_string()));
    return fail(name.error());
  }
  auto folder = resolve_session_folder(workspace);
  if (!folder) return fail(folder.error());
  append_app_log("session", fmt::format("opening a session in {}", folder->string()));
  if (auto prepared = daemon_post_json("/claude/prepare", "{}"); !prepared)
    append_app_log(
        "session",
        fmt::format("could not pre-answer Claude's prompts for {}: {} —{}expect the trust dialog in the pane",
                    folder->string(), prepared.error().to_string(), std::string(23, ' ')));
  std::uint64_t session = 0;
  {
    std::lock_guard hold(pump_lock());
    session = ++live_session;
  }
  pty_session_shutdown();
  std::vector<std::string> argv = {*tmux};
  for (auto& a : tmux_server_args()) argv.push_back(std::move(a));
  for (const char* a : {"attach-session", "-t"}) argv.emplace_back(a);
  argv.push_back("=" + *name);
  auto spawned = spawn_on_terminal(argv, session_environment(environ), *folder, cols, rows);
  if (!spawned) return fail(spawned.error());
  int reader = ::fcntl(spawned->master, F_DUPFD_CLOEXEC, 0);
  int writer = reader < 0 ? -1 : ::fcntl(spawned->master, F_DUPFD_CLOEXEC, 0);
  if (reader < 0 || writer < 0) {
    std::string error = fmt::format("{}: {}", reader < 0 ? "reader" : "writer", std::strerror(errno));
    if (reader >= 0) ::close(reader);
    end_child(spawned->pid);
    ::close(spawned->master);
    return fail(error);
  }
  Slots& s = slots();
  auto answers = std::make_shared<TerminalAnswers>();
  {
    std::lock_guard hold(s.writer_lock);
    if (s.writer) ::close(*s.writer);
    s.writer = writer;
    s.answers = answers;
  }
  {
    std::lock_guard hold(s.child_lock);
    if (s.child) end_child(*s.child);
    s.child = spawned->pid;
  }
  put(s.master_lock, s.master, spawned->master);
  const bool pumping = app_threads().start([&shell, reader, session, answers](std::stop_token stop) {
    pump_terminal_output(
        reader,
        [&shell, session](std::string_view event, const std::string& payload) {
          std::lock_guard hold(pump_lock());
          if (live_session != session) return false;
          shell.emit(event, payload, [](bool) {});
          return true;
        },
        stop,
        // Counted before the page can see them, so an answer never comes before its question.
        [&answers](std::string_view bytes) { answers->note_output(bytes); });
  });
  if (!pumping) ::close(reader);
  return nlohmann::json(command_line(program, args)).dump();
}

void pty_session_shutdown() {
  Slots& s = slots();
  std::optional<pid_t> child;
  {
    std::lock_guard hold(s.child_lock);
    child.swap(s.child);
  }
  if (child) end_child(*child);
  {
    std::lock_guard hold(s.writer_lock);
    if (s.writer) ::close(*s.writer);
    s.writer.reset();
    s.answers.reset();
  }
  std::lock_guard hold(s.master_lock);
  if (s.master) ::close(*s.master);
  s.master.reset();
}

void pty_session_write(std::string_view data) {
  Slots& s = slots();
  std::lock_guard hold(s.writer_lock);
  if (!s.writer) return;
  // The page's own answers that no question waits for would arrive as typed text.
  const std::string keys = s.answers ? s.answers->filter_input(data) : std::string(data);
  (void)platform::write_all(*s.writer, keys);
}

Result<void> pty_session_send_line(std::string_view line) {
  std::string data(line);
  data += '\r';
  Slots& s = slots();
  std::lock_guard hold(s.writer_lock);
  if (!s.writer) return fail(ErrorKind::not_found, "no session is open");
  if (const int err = platform::write_all(*s.writer, data); err != 0)
    return fail(ErrorKind::io, std::strerror(err));
  // A terminal's writer holds no buffer of ours: once written, the line is with the terminal.
  return {};
}

void pty_session_resize(std::uint16_t cols, std::uint16_t rows) {
  Slots& s = slots();
  std::lock_guard hold(s.master_lock);
  if (!s.master) return;
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  ::ioctl(*s.master, TIOCSWINSZ, &size);
}

bool pty_session_open() {
  Slots& s = slots();
  std::lock_guard hold(s.master_lock);
  return s.master.has_value();
}

namespace {

std::uint16_t read_u16(const CommandArgs& args, std::string_view key) {
  args.check(key, CommandArgs::Kind::port_u16);
  return static_cast<std::uint16_t>(args.unsigned_integer(key));
}

CommandResult session_open(const CommandArgs& args, Shell& shell) {
  std::string program = args.text("program");
  std::vector<std::string> list = args.texts("args");
  std::uint16_t cols = read_u16(args, "cols");
  std::uint16_t rows = read_u16(args, "rows");
  auto workspace = args.text_opt("workspace");
  return page_result(open_pty_session(shell, program, list, cols, rows, workspace));
}

CommandResult session_write(const CommandArgs& args, Shell&) {
  pty_session_write(args.text("data"));
  return std::string("null");
}

CommandResult session_resize(const CommandArgs& args, Shell&) {
  std::uint16_t cols = read_u16(args, "cols");
  std::uint16_t rows = read_u16(args, "rows");
  pty_session_resize(cols, rows);
  return std::string("null");
}

CommandResult session_detach(const CommandArgs&, Shell&) {
  pty_session_shutdown();
  return std::string("null");
}

}  // namespace

CommandTable pty_command_table() {
  return {
      {"session_detach", {Runs::direct, session_detach}},
      {"session_open", {Runs::direct, session_open}},
      {"session_resize", {Runs::direct, session_resize}},
      {"session_terminal", {Runs::direct, session_terminal}},
      {"session_write", {Runs::direct, session_write}},
  };
}

}  // namespace tavrin::desktop
