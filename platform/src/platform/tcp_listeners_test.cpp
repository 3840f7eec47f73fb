/*
 * Checks the readers of the kernel's TCP and Unix socket tables on fixed text, then the live
 * lookups on sockets and processes the cases make themselves. A live listener case binds a socket,
 * reads back the port the kernel chose and asks for that port's listeners; one goes on from the
 * inode to the process and its program. The namespace cases fork a child that reports over a pipe,
 * and they skip where the kernel refuses a user namespace.
 */
#include "platform/tcp_listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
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
  // An IPv6 address is four such words in a row, so ::1 ends in 01000000 and not in 00000001.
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
  // Only the first and last rows count. 2002 shares a path with 2001 but lacks the listening flag
  // 00010000; 2003 has an abstract name, marked by @, with no file behind it; 2004 has no name.
  // 2005 is a sequenced-packet socket (type 5) and is listed like a stream one (type 1).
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
  // Linux adds " (deleted)" to the target of a process's exe link once the file is removed, so a
  // program replaced while it runs must still match its path.
  EXPECT_TRUE(program_is("/opt/x/ollama (deleted)", "/opt/x/ollama"));
  ::close(sock);
  EXPECT_TRUE(tcp_listeners_on(port).empty());
  EXPECT_FALSE(process_program(-1).has_value());
}

// The kernel's socket diagnostics and /proc's tables agree, on addresses that take a connection
// to 127.0.0.1 and on ones that do not, in both families.
TEST(TcpListeners, AsksTheKernelWhatProcsTablesList) {
  // Gives the listening socket and the port it got, or {-1, 0} when bind or listen fails, so the
  // caller can go on without an address it does not need. Port 0 lets the kernel choose.
  auto listen_on = [](int family, const char* address, std::uint16_t port) {
    const int sock = ::socket(family, SOCK_STREAM, 0);
    EXPECT_GE(sock, 0);
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      ::inet_pton(AF_INET, address, &a->sin_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      ::inet_pton(AF_INET6, address, &a->sin6_addr);
      len = sizeof *a;
    }
    if (::bind(sock, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(sock, 1) != 0) {
      ::close(sock);
      return std::pair{-1, std::uint16_t{0}};
    }
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&storage), &len);
    const std::uint16_t bound = family == AF_INET
                                    ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                    : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return std::pair{sock, bound};
  };
  auto from_proc = [](std::uint16_t port) {
    std::vector<TcpListener> all;
    // Both tables are read because a socket bound to :: is listed only under tcp6, even when it
    // takes IPv4 connections.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const auto& l : parse_tcp_listeners(text, port)) all.push_back(l);
    }
    return all;
  };
  // The two sources may list sockets in different orders, so the copies are sorted first. The size
  // test comes before std::equal, which would otherwise read past the end of a shorter `b`.
  auto same = [](std::vector<TcpListener> a, std::vector<TcpListener> b) {
    auto key = [](const TcpListener& l) { return std::tuple(l.inode, l.uid, l.port, l.takes_ipv4_loopback); };
    auto by_inode = [&](const TcpListener& x, const TcpListener& y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), by_inode);
    std::sort(b.begin(), b.end(), by_inode);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](const auto& x, const auto& y) { return key(x) == key(y); });
  };
  std::vector<int> open;
  auto [first, port] = listen_on(AF_INET, "127.0.0.1", 0);
  ASSERT_GE(first, 0);
  open.push_back(first);
  for (auto [family, address] : {std::pair{AF_INET, "127.0.0.2"}, std::pair{AF_INET6, "::1"}})
    if (int s = listen_on(family, address, port).first; s >= 0) open.push_back(s);
  auto [any, dual_port] = listen_on(AF_INET6, "::", 0);
  if (any >= 0) open.push_back(any);

  const auto found = tcp_listeners_on(port);
  // `open` also holds the :: socket, which listens on the other port: with all four open, 3 are
  // expected here.
  EXPECT_EQ(found.size(), open.size() - (any >= 0 ? 1 : 0));
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& l) { return l.takes_ipv4_loopback; }),
            1);
  EXPECT_TRUE(same(found, from_proc(port)));
  if (any >= 0) {
    const auto dual = tcp_listeners_on(dual_port);
    ASSERT_EQ(dual.size(), 1u);
    EXPECT_TRUE(dual[0].takes_ipv4_loopback);
    EXPECT_TRUE(same(dual, from_proc(dual_port)));
  }
  for (int s : open) ::close(s);
  EXPECT_TRUE(tcp_listeners_on(port).empty());
}

// A process in a user namespace of its own (as every agents' sandbox makes one) is told from one
// of the person's programs; seen from inside, the machine outside is not below.
TEST(TcpListeners, TellsAProcessInANamespaceBelowOurs) {
  // A namespace does not count as below itself, and a process that cannot be looked up gives no
  // answer, which is kept apart from false.
  EXPECT_EQ(user_namespace_below_ours(::getpid()), false);
  EXPECT_EQ(user_namespace_below_ours(-1), std::nullopt);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The kernel refuses a new user namespace to a process with several threads; a forked child
    // has just one. The child then sleeps so that it is still there to be looked up.
    const char made = ::unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &made, 1);
    ::pause();
    ::_exit(0);
  }
  char made = 0;
  // The read holds the parent back until the unshare has been tried; asking sooner could find the
  // child still in our namespace.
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
  // Taken before the fork, since getpid in the child would name the child.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char seen = 'n';
    if (::unshare(CLONE_NEWUSER) == 0) {
      const auto below = user_namespace_below_ours(parent);
      // One byte carries the outcome: 'u' for no answer, 'b' for below, 'a' for an answer of not
      // below; 'n' stays when no namespace could be made.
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
