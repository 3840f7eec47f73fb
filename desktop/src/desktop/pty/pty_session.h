// The embedded terminal: at most one program at a time on a pseudo-terminal, its output carried
// to the pages by the output pump, keys and sizes coming back through commands. The program is
// always the tmux client attached to an agent or step session, so ending the pane ends only the
// client and the session lives on in its server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

class Shell;

// The session a page may open: tmux (the path `helper_path` gives) with exactly
// "attach-session", "-t" and NAME or "=NAME", NAME a session name beginning "qbl-", "tv-" or
// "quobel-". The name on success, else the refusal.
Result<std::string> attach_target(std::string_view program, const std::vector<std::string>& args,
                                  std::string_view tmux_path);

// The body of `session_open`: vets the program and the folder, logs, asks the service to
// pre-answer the agent's first prompts, ends the session before it, starts tmux on a new
// pseudo-terminal of `rows` × `cols` and its pump. Replies "{program} {args}".
Result<std::string> open_pty_session(Shell& shell, std::string_view program,
                                     const std::vector<std::string>& args, std::uint16_t cols,
                                     std::uint16_t rows, const std::optional<std::string>& workspace);
// Ends the open session, if any: the client's group gets SIGHUP then SIGKILL and is waited for,
// then the writer and the terminal are closed. Its pump then sends the session's end.
void pty_session_shutdown();
// Typed input for the program; nothing without a session; errors are ignored.
void pty_session_write(std::string_view data);
// `line` and one carriage return typed into the open session, as Enter would end it: the
// system's error text when a write fails, "no session is open" without a session.
Result<void> pty_session_send_line(std::string_view line);
// The terminal's new size; nothing without a session; errors are ignored.
void pty_session_resize(std::uint16_t cols, std::uint16_t rows);
// Whether a session is open.
bool pty_session_open();

// The environment a session's program gets: this process's own, TERM=xterm-256color, and
// $HOME/.local/bin first on PATH when PATH lacks it.
std::vector<std::string> session_environment(char* const* base);

// `session_open`, `session_write`, `session_resize`, `session_detach` and `session_terminal`.
CommandTable pty_command_table();

}  // namespace tavrin::desktop
