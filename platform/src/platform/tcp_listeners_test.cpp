#include "platform/tcp_listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <vector>

namespace tavrin::platform {
namespace {

TEST(TcpListeners, ReadsOnlyListeningSocketsOfThePort) {
  const char* table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:53CA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
      "   1: 0100007F:53CA 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0\n"
      "   2: 00000000:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000   998        0 77 1 0\n"
      "   3: 0200007F:53CA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4244 1 0\n"
      "   4: garbage\n";
  auto on_21450 = parse_tcp_listeners(table, 0x53CA);
  ASSERT_EQ(on_21450.size(), 2u);  // the established connection on the same port is not a listener
  EXPECT_EQ(on_21450[0].uid, 1000u);
  EXPECT_EQ(on_21450[0].inode, 4242u);
  EXPECT_TRUE(on_21450[0].takes_ipv4_loopback);
  // 127.0.0.2 is loopback too, but a connection to 127.0.0.1 never lands there.
  EXPECT_FALSE(on_21450[1].takes_ipv4_loopback);
  auto on_11434 = parse_tcp_listeners(table, 11434);
  ASSERT_EQ(on_11434.size(), 1u);
  EXPECT_EQ(on_11434[0].uid, 998u);
  EXPECT_TRUE(on_11434[0].takes_ipv4_loopback);
  const char* table6 =
      "  sl  local_address                         remote_address                        st tx_queue "
      "rx_queue "
      "tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:53CA 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 "
      "00:00000000 00000000  1000        0 51 1 0\n"
      "   1: 00000000000000000000000001000000:53CA 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 "
      "00:00000000 00000000  1000        0 52 1 0\n";
  auto v6 = parse_tcp_listeners(table6, 0x53CA);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_TRUE(v6[0].takes_ipv4_loopback);   // "::" takes IPv4 too
  EXPECT_FALSE(v6[1].takes_ipv4_loopback);  // "::1" does not
  EXPECT_TRUE(parse_tcp_listeners(table, 80).empty());
}

TEST(UnixListeners, ReadsTheNamedListeningSockets) {
  const char* table =
      "Num       RefCount Protocol Flags    Type St Inode Path\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 2001 /run/user/1000/bus\n"
      "0000000000000000: 00000002 00000000 00000000 0001 03 2002 /run/user/1000/bus\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 2003 @/tmp/.X11-unix/X0\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 2004\n"
      "0000000000000000: 00000002 00000000 00010000 0005 01 2005 /home/ann/app.sock\n";
  EXPECT_EQ(parse_unix_listeners(table),
            (std::vector<std::filesystem::path>{"/run/user/1000/bus", "/home/ann/app.sock"}));
}

TEST(TcpListeners, FindsOurOwnListenerItsProcessAndProgram) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t port = ntohs(addr.sin_port);

  auto listeners = tcp_listeners_on(port);
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0].uid, ::getuid());
  EXPECT_EQ(process_holding_socket(listeners[0].inode), ::getpid());
  EXPECT_EQ(processes_holding_socket(listeners[0].inode), std::vector<int>{::getpid()});
  auto program = process_program(::getpid());
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program_is(*program, "/proc/self/exe"));
  EXPECT_FALSE(program_is(*program, "/bin/sh"));
  EXPECT_TRUE(program_is("/opt/x/ollama (deleted)", "/opt/x/ollama"));
  ::close(sock);
  EXPECT_TRUE(tcp_listeners_on(port).empty());
  EXPECT_FALSE(process_program(-1).has_value());
}

// A process in a user namespace of its own (as every agents' sandbox makes one) is told from one
// of the person's programs; seen from inside, the machine outside is not below.
TEST(TcpListeners, TellsAProcessInANamespaceBelowOurs) {
  EXPECT_EQ(user_namespace_below_ours(::getpid()), false);
  EXPECT_EQ(user_namespace_below_ours(-1), std::nullopt);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char made = ::unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &made, 1);
    ::pause();
    ::_exit(0);
  }
  char made = 0;
  ASSERT_EQ(::read(ready[0], &made, 1), 1);
  const auto below = user_namespace_below_ours(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  if (made != 'y') GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(below, true);
}

TEST(TcpListeners, TheMachineOutsideIsNotBelowASandbox) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char seen = 'n';
    if (::unshare(CLONE_NEWUSER) == 0) {
      const auto below = user_namespace_below_ours(parent);
      seen = !below ? 'u' : *below ? 'b' : 'a';
    }
    (void)!::write(ready[1], &seen, 1);
    ::_exit(0);
  }
  char seen = 0;
  ASSERT_EQ(::read(ready[0], &seen, 1), 1);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  if (seen == 'n') GTEST_SKIP() << "no user namespaces here";
  // Above, or out of sight: never below.
  EXPECT_NE(seen, 'b');
}

}  // namespace
}  // namespace tavrin::platform
