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

// Sends one line to the socket at `path` and returns the reply line; none when nobody answers.
std::optional<std::string> ask_local_socket(const std::filesystem::path& path, std::string_view line);

}  // namespace tavrin::desktop
