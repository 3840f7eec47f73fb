/*
 * Connects to a unix socket by way of /proc/self/fd and, for an exchange, sends one text and
 * collects the reply until the stream ends.
 */
#include "testing/unix_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace tavrin::testing {

int unix_connect(const std::filesystem::path& socket) {
  const int folder = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // With folder descriptor 7 and socket "app.sock" the address is "/proc/self/fd/7/app.sock",
  // short at any depth; the descriptor must stay open until connect has resolved it.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", folder,
                socket.filename().c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(folder);
  if (connected) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

std::string unix_exchange(const std::filesystem::path& socket, const std::string& text) {
  const int fd = unix_connect(socket);
  if (fd < 0) return "no connection";
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  // A read error ends the loop like an end of stream, keeping what arrived before it.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

}  // namespace tavrin::testing
