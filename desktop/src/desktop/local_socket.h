// Unix-domain sockets through which copies of the application reach each other: the quit
// request from a newer copy, and each process's control socket ("raise", "close", "ping").
// Only peers running as our own user are answered.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop {

// $XDG_RUNTIME_DIR when it is a folder, else a private folder /tmp/quobel-<uid> (created 0700;
// none when it exists but is not ours or is open to others).
std::optional<std::filesystem::path> runtime_socket_dir();

// The quit request's socket name: the product title with every blank replaced by "-", then
// "-quit-on-request" ("Quobel-quit-on-request").
std::string quit_event_name();
// The control socket of process `pid`: "Quobel-<pid>.control" in the runtime folder.
std::optional<std::filesystem::path> control_socket_path(long pid);

// Removes the control sockets that copies killed before they could remove them left in the
// runtime folder: our own user's "Quobel-<pid>.control" sockets other than `own_pid`'s on which
// connecting is refused (a copy that still runs answers, whichever process now has the pid).
// Answers how many went.
std::size_t sweep_stale_control_sockets(long own_pid);

// Serves `path` on a thread of the application's group (app_threads) until the group stops:
// each connection of our own user sends one line, within 5 s a byte; `answer` gives the reply
// line (the thread stops after a reply when `stop_after` says so). A stale socket file is
// replaced. False when it cannot listen.
bool serve_local_socket(const std::filesystem::path& path,
                        std::function<std::string(std::string_view line)> answer,
                        std::function<bool(std::string_view line)> stop_after = {});

// The process that listens on a socket, as the kernel tells the one who connects (SO_PEERCRED).
struct LocalListener {
  long pid = 0;  // 0 when that process cannot be seen from here (another process namespace)
  unsigned uid = 0;
};
// Who listens on the socket file at `path`; none when nobody does (no file, no listener, not a
// socket). The connection is closed at once, without a line.
std::optional<LocalListener> local_socket_listener(const std::filesystem::path& path);

// `path` bound (0600) and listening for this process, unless a process listens there already: a
// file nobody listens on (left by a copy that was killed) is replaced. The check and the bind
// are one step under a lock on the socket's folder, so two processes never both win. The
// listening descriptor (close-on-exec); -1 when another listens there or it cannot be bound.
int claim_local_socket(const std::filesystem::path& path);
// `path` bound (0600) and listening for this process whoever listens there now (a program that
// is none of ours): the name is taken from it under the folder's lock. -1 when it cannot be bound.
int take_over_local_socket(const std::filesystem::path& path);
// serve_local_socket on a descriptor claim_local_socket gave (it is the server's from now on,
// closed when it cannot be served). False when it cannot serve.
bool serve_claimed_socket(int listening, std::function<std::string(std::string_view line)> answer,
                          std::function<bool(std::string_view line)> stop_after = {});

// Sends one line to the socket at `path` and returns the reply line; none when nobody answers.
std::optional<std::string> ask_local_socket(const std::filesystem::path& path, std::string_view line);

}  // namespace tavrin::desktop
