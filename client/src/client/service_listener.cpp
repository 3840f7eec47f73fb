/*
 * Finds the one socket that takes loopback connections on a port, then judges it by its user and
 * by the processes holding it. Each check starts from taking_loopback; loopback_listener insists
 * on exactly one socket, and check_listener gives the verdict. Sockets that passed are kept in
 * `seen`, shared between threads under seen_lock. The CheckedListener a caller gets is what
 * still_listening later compares with.
 */
#include "client/service_listener.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/process_liveness.h"
#include "platform/tcp_listeners.h"

namespace tavrin::client {

namespace {

// The sockets a connection to 127.0.0.1:port may land on.
std::vector<platform::TcpListener> taking_loopback(std::uint16_t port) {
  std::vector<platform::TcpListener> taking;
  // A socket listed twice under one inode counts once; otherwise loopback_listener would refuse it
  // as two programs.
  for (const auto& listener : platform::tcp_listeners_on(port))
    if (listener.takes_ipv4_loopback &&
        std::none_of(taking.begin(), taking.end(), [&](const auto& l) { return l.inode == listener.inode; }))
      taking.push_back(listener);
  return taking;
}

// The one socket a connection to 127.0.0.1:port lands on.
Result<platform::TcpListener> loopback_listener(std::uint16_t port) {
  const auto taking = taking_loopback(port);
  if (taking.empty()) return fail(ErrorKind::refused, fmt::format("nothing listens on port {}", port));
  if (taking.size() > 1)
    return fail(ErrorKind::refused, fmt::format("more than one program listens on port {}", port));
  return taking.front();
}

// The sockets found to be the person's (a few: one service for each open vault), so that a call
// finds its answer without looking through every process again.
struct Seen {
  std::uint64_t inode = 0;
  int pid = 0;
};
constexpr std::size_t kSeenAtMost = 16;
std::mutex seen_lock;
std::vector<Seen> seen;

Result<CheckedListener> check_listener(std::uint16_t port, const platform::TcpListener* listener) {
  if (listener->uid != ::geteuid())
    return fail(ErrorKind::refused, fmt::format("the program listening on port {} is another user's (uid {})",
                                                port, listener->uid));
  {
    std::lock_guard lock(seen_lock);
    // The inode alone is not enough: its number can be given out again once the socket is closed,
    // so the holder must be alive too. Only sockets that passed are kept, so a refusal is worked
    // out anew each time.
    for (const Seen& known : seen)
      if (known.inode == listener->inode && platform::process_is_alive(known.pid))
        return CheckedListener{port, listener->inode, known.pid};
  }
  const std::vector<int> holders = platform::processes_holding_socket(listener->inode);
  if (holders.empty())
    return fail(
        ErrorKind::refused,
        fmt::format("no program of this user can be seen holding the socket listening on port {}", port));
  // Only a plain false lets a holder pass, and one that fails refuses the socket, since any
  // process holding it can accept the connection.
  for (int pid : holders)
    if (platform::user_namespace_below_ours(pid) != false)
      return fail(
          ErrorKind::refused,
          fmt::format("the program listening on port {} (pid {}) runs in a namespace of its own, as in an "
                      "agents' sandbox",
                      port, pid));
  std::lock_guard lock(seen_lock);
  // The 17th socket pushes out the oldest, which merely gets the full check again next time.
  if (seen.size() >= kSeenAtMost) seen.erase(seen.begin());
  seen.push_back({listener->inode, holders.front()});
  return CheckedListener{port, listener->inode, holders.front()};
}

}  // namespace

Result<CheckedListener> check_loopback_listener(std::uint16_t port) {
  auto listener = loopback_listener(port);
  if (!listener) return fail(std::move(listener.error()));
  return check_listener(port, &*listener);
}

bool listens_on_loopback(std::uint16_t port) {
  return !taking_loopback(port).empty();
}

std::optional<std::string> known_stranger_on_port(std::uint16_t port) {
  // Settled first, because loopback_listener reports a free port as a failure, and that would be
  // returned as a stranger.
  if (taking_loopback(port).empty()) return std::nullopt;
  auto listener = loopback_listener(port);
  if (!listener) return listener.error().to_string();
  if (auto checked = check_listener(port, &*listener); !checked) {
    if (platform::processes_holding_socket(listener->inode).empty()) return std::nullopt;
    return checked.error().to_string();
  }
  return std::nullopt;
}

Result<void> still_listening(const CheckedListener& checked) {
  auto listener = loopback_listener(checked.port);
  if (!listener) return fail(std::move(listener.error()));
  // The port number stays the same when another program binds it, but the new socket has an inode
  // of its own: 70 when checked and 71 now is refused.
  if (listener->inode != checked.inode)
    return fail(ErrorKind::refused, fmt::format("the program listening on port {} changed", checked.port));
  return {};
}

}  // namespace tavrin::client
