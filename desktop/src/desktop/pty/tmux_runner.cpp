#include "desktop/pty/tmux_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "codec/debug_text.h"
#include "desktop/app_paths.h"
#include "desktop/process_control.h"
#include "desktop/shell.h"
#include "platform/child_process.h"
#include "platform/child_reaper.h"
#include "platform/program_lookup.h"

extern char** environ;

namespace tavrin::desktop {

Result<void> check_session_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 199;
  for (char c : name) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
  }
  if (ok) return {};
  return fail(ErrorKind::invalid_input, "not a session name: " + codec::debug_quoted(name));
}

Result<std::string> tmux_program(Shell& shell) {
  return locate_helper_program("tmux", shell.resource_dir());
}

std::vector<std::string> tmux_server_args() {
  // A server started here reads no configuration file: a round can write the person's
  // ~/.tmux.conf, and a `run-shell` or hook there would run outside the sandbox.
  const char* socket = std::getenv("QUOBEL_TMUX_SOCKET");
  if (socket == nullptr || *socket == '\0') return {"-f", "/dev/null"};
  return {"-f", "/dev/null", "-L", socket};
}

Result<TmuxOutput> run_tmux(Shell& shell, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  auto program = tmux_program(shell);
  if (!program) return fail(program.error());
  platform::ChildSpec spec;
  spec.argv = {*program};
  for (auto& a : tmux_server_args()) spec.argv.push_back(std::move(a));
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.time_limit = limit;
  auto ran = platform::run_child(spec);
  if (!ran) return fail(std::move(ran.error()).context("tmux"));
  if (ran->timed_out)
    return fail(ErrorKind::timed_out, fmt::format("tmux: no answer within {} s", limit.count() / 1000));
  TmuxOutput out;
  // A signal ends it like a shell reports it: 128 + the signal.
  out.exit_code = ran->exit_code ? static_cast<std::uint32_t>(*ran->exit_code)
                                 : 128u + static_cast<std::uint32_t>(ran->signal);
  out.out = std::move(ran->out);
  out.err = std::move(ran->err);
  return out;
}

Result<bool> tmux_has_session(Shell& shell, std::string_view name) {
  if (auto checked = check_session_name(name); !checked) return fail(checked.error());
  auto ran = run_tmux(shell, {"has-session", "-t", "=" + std::string(name)});
  if (!ran) return fail(ran.error());
  return ran->exit_code == 0;
}

CommandResult session_terminal(const CommandArgs& args, Shell& shell) {
  std::string name = args.text("name");
  if (auto checked = check_session_name(name); !checked) return page_error(checked.error());
  auto program = tmux_program(shell);
  if (!program) return page_error(program.error());
  auto terminal = platform::find_trusted_program("x-terminal-emulator");
  if (!terminal)
    return std::unexpected(std::string("could not open a terminal: x-terminal-emulator is not installed"));
  std::vector<std::string> argv = {terminal->string(), "-e", *program};
  for (auto& a : tmux_server_args()) argv.push_back(std::move(a));
  for (const char* a : {"attach-session", "-t"}) argv.emplace_back(a);
  argv.push_back("=" + name);
  // By argv, never through a shell: the tmux path reaches the terminal whole, quotes and all.
  auto pid = spawn_in_own_session(std::move(argv), environ);
  if (!pid) return std::unexpected(fmt::format("could not open a terminal: {}", std::strerror(pid.error())));
  // Nobody waits for the window; the reaper only keeps it from lingering as a zombie.
  platform::reap_when_done(*pid);
  return std::string("null");
}

}  // namespace tavrin::desktop
