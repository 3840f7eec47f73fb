#include "platform/tcp_listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace tavrin::platform {
namespace {

TEST(TcpListeners, ReadsOnlyListeningSocketsOfThePort) {
  const char* table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:53CA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
      "   1: 0100007F:53CA 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0\n"
      "   2: 00000000:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000   998        0 77 1 0\n"
      "   3: garbage\n";
  auto on_21450 = parse_tcp_listeners(table, 0x53CA);
  ASSERT_EQ(on_21450.size(), 1u);  // the established connection on the same port is not a listener
  EXPECT_EQ(on_21450[0].uid, 1000u);
  EXPECT_EQ(on_21450[0].inode, 4242u);
  auto on_11434 = parse_tcp_listeners(table, 11434);
  ASSERT_EQ(on_11434.size(), 1u);
  EXPECT_EQ(on_11434[0].uid, 998u);
  EXPECT_TRUE(parse_tcp_listeners(table, 80).empty());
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
  auto program = process_program(::getpid());
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program_is(*program, "/proc/self/exe"));
  EXPECT_FALSE(program_is(*program, "/bin/sh"));
  EXPECT_TRUE(program_is("/opt/x/ollama (deleted)", "/opt/x/ollama"));
  ::close(sock);
  EXPECT_TRUE(tcp_listeners_on(port).empty());
  EXPECT_FALSE(process_program(-1).has_value());
}

}  // namespace
}  // namespace tavrin::platform
