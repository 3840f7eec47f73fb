// The terminal multiplexer from the application's side: the check every session name passes,
// the runner of one tmux command, the existence check, and the command that opens a session in
// a terminal window of its own. Production talks to tmux's default server, as the agent rounds
// do; QUOBEL_TMUX_SOCKET (tests) puts every call on the private server "-L <name>".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

class Shell;

// Nothing for 1 to 199 bytes of ASCII letters, digits, '-', '.' and '_'; else
// "not a session name: " and the name debug-quoted.
Result<void> check_session_name(std::string_view name);

// The tmux program the application uses (beside it, in its resources, then on PATH), or the
// lookup's error text.
Result<std::string> tmux_program(Shell& shell);
// "-L <name>" when QUOBEL_TMUX_SOCKET names a private server, else nothing.
std::vector<std::string> tmux_server_args();

struct TmuxOutput {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};
// Runs tmux with `args` (after the server arguments), standard input empty, and waits for it at
// most `limit` (60 s unless the caller must be quicker), so a wedged server never holds a thread
// for ever. A non-zero exit is no error here; one that cannot run, or that the limit ends, is
// "tmux: {error}".
Result<TmuxOutput> run_tmux(Shell& shell, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = std::chrono::seconds(60));
// Whether the session exists (has-session exits 0).
Result<bool> tmux_has_session(Shell& shell, std::string_view name);

// `session_terminal`: `x-terminal-emulator -e <tmux> [-L sock] attach-session -t =NAME`, started
// by argv in a session of its own and not waited for.
CommandResult session_terminal(const CommandArgs& args, Shell& shell);

}  // namespace tavrin::desktop
