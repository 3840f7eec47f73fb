#include "client/service_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace tavrin::client {
namespace {

// A listening socket on 127.0.0.1 (`port` 0: the system picks); -1 when it cannot be made.
int listen_on(std::uint16_t port) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 4) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

std::uint16_t port_of(int sock) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(LoopbackListener, TakesThePersonsProgramAndNoticesAnotherInItsPlace) {
  int sock = listen_on(0);
  ASSERT_GE(sock, 0);
  const std::uint16_t port = port_of(sock);
  auto checked = check_loopback_listener(port);
  ASSERT_TRUE(checked) << checked.error().to_string();
  EXPECT_EQ(checked->pid, ::getpid());
  EXPECT_TRUE(still_listening(*checked));
  EXPECT_TRUE(listens_on_loopback(port));
  EXPECT_EQ(known_stranger_on_port(port), std::nullopt);

  // Gone, then another socket on the same port: what was checked is not what listens now.
  ::close(sock);
  auto gone = still_listening(*checked);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::refused);
  EXPECT_EQ(gone.error().to_string(), "nothing listens on port " + std::to_string(port));
  EXPECT_FALSE(check_loopback_listener(port));
  EXPECT_FALSE(listens_on_loopback(port));
  EXPECT_EQ(known_stranger_on_port(port), std::nullopt);  // a port left free is no stranger's
  int again = listen_on(port);
  ASSERT_GE(again, 0);
  EXPECT_FALSE(still_listening(*checked));
  EXPECT_TRUE(check_loopback_listener(port));
  ::close(again);
}

// What a round does after the service was killed: it binds the service's port from a sandbox,
// here a process in a user namespace of its own on the same network.
TEST(LoopbackListener, RefusesAListenerInNamespacesOfItsOwn) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint16_t port = 0;
    if (::unshare(CLONE_NEWUSER) == 0) {
      const int sock = listen_on(0);
      if (sock >= 0) port = port_of(sock);
    }
    (void)!::write(ready[1], &port, sizeof port);
    ::pause();
    ::_exit(0);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  auto checked = port ? check_loopback_listener(port) : Result<CheckedListener>(CheckedListener{});
  const auto stranger = port ? known_stranger_on_port(port) : std::nullopt;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  if (port == 0) GTEST_SKIP() << "no user namespaces here";
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), ErrorKind::refused);
  EXPECT_NE(checked.error().to_string().find("a namespace of its own"), std::string::npos)
      << checked.error().to_string();
  EXPECT_EQ(stranger, checked.error().to_string());
}

}  // namespace
}  // namespace tavrin::client
