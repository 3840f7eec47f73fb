/*
 * Checks the launcher's command line and its fence without starting a bridge. The first test turns
 * a launch into arguments, reads it back and then offers the reader malformed ones. The second
 * opens listeners in the parent and forks a child that fences itself and tries to connect to each
 * of them. The child sends one letter per attempt back through a pipe, and the parent compares
 * them.
 */
#include "platform/network_launcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

TEST(NetworkLauncher, ItsArgvReadsBackAsTheLaunchAndTheCommand) {
  NetworkLaunch launch;
  launch.bridges = {{21440, "/tmp/.quobel-network/api.sock"}, {3128, "/tmp/.quobel-network/proxy.sock"}};
  launch.inbound = {{1455, "/tmp/.quobel-network/in-1455.sock"}};
  launch.connect_ports = {9222};
  launch.socket_folders = {"/tmp/own"};
  // Reading stops at the first word that is exactly "--", so a separator and a flag inside a
  // longer word of the command must come back untouched.
  const std::vector<std::string> command = {"/bin/sh", "-c", "echo -- --bridge"};
  const auto argv = network_launcher_argv("/opt/quobel/quobeld", launch, command);
  EXPECT_EQ(argv[0], "/opt/quobel/quobeld");
  EXPECT_EQ(argv[1], kNetworkLauncherArgument);
  // The reader expects what follows the program and the hidden argument, just as
  // network_launcher_main passes it.
  const auto read = read_network_launcher_argv(std::vector<std::string>(argv.begin() + 2, argv.end()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, launch);
  EXPECT_EQ(read->second, command);

  // Each breaks one rule: a missing separator or command, a port outside 1 to 65535, a path that
  // is not absolute, no "=", an unknown flag. In the last, "x" stands where a flag is due and has
  // no value after it.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"--"},
      {"--bridge", "0=/s", "--", "x"},
      {"--bridge", "80=relative", "--", "x"},
      {"--bridge", "80", "--", "x"},
      {"--connect", "70000", "--", "x"},
      {"--sockets", "relative", "--", "x"},
      {"--other", "1", "--", "x"},
      {"--connect", "80", "x"},
  };
  for (const auto& args : refused)
    EXPECT_FALSE(read_network_launcher_argv(args)) << ::testing::PrintToString(args);
}

// A listening TCP socket on 127.0.0.1; its port.
int tcp_listener(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 8);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool tcp_connects(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Nobody has to accept: the kernel completes the connection from the listener's backlog, so the
  // result shows only whether the connect got through.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

bool unix_connects(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

int unix_listener(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 8);
  return fd;
}

// Under the fence the session reaches its own ports and the sockets in its own folders only: a
// listener of the machine's on another port, and a socket elsewhere, hold secrets.
TEST(NetworkLauncher, TheFenceLeavesOnlyTheSessionsOwnPortsAndSockets) {
  if (!landlock_fences_tcp()) GTEST_SKIP() << "this kernel's Landlock has no network rules";
  ScratchDir dir(std::string_view("network-fence"));
  std::filesystem::create_directories(dir / "own");
  std::filesystem::create_directories(dir / "elsewhere");
  std::uint16_t own_port = 0, bridge_port = 0, secret_port = 0;
  const int own = tcp_listener(own_port), bridge = tcp_listener(bridge_port),
            secret = tcp_listener(secret_port);
  const int own_socket = unix_listener(dir / "own" / "s.sock");
  const int secret_socket = unix_listener(dir / "elsewhere" / "s.sock");

  NetworkLaunch launch;
  // fence_network takes only the port from a bridge. connect_ports leaves this port out, so the
  // second letter shows that it was added to the allowed ones.
  launch.bridges = {{bridge_port, dir / "own" / "s.sock"}};
  launch.connect_ports = {own_port};
  launch.socket_folders = {dir / "own"};
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // A Landlock fence cannot be taken off again, so a child puts it up and the test process stays
  // unfenced.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    // Should the fence fail, the dashes are sent as they are: the parent still gets its five bytes
    // and the comparison with "yyn" fails.
    char seen[6] = "-----";
    if (fence_network(launch, why)) {
      seen[0] = tcp_connects(own_port) ? 'y' : 'n';
      seen[1] = tcp_connects(bridge_port) ? 'y' : 'n';
      seen[2] = tcp_connects(secret_port) ? 'y' : 'n';
      seen[3] = unix_connects(dir / "own" / "s.sock") ? 'y' : 'n';
      seen[4] = unix_connects(dir / "elsewhere" / "s.sock") ? 'y' : 'n';
    }
    (void)!::write(report[1], seen, 5);
    ::_exit(0);
  }
  char seen[6] = {};
  ASSERT_EQ(::read(report[0], seen, 5), 5);
  ::waitpid(child, nullptr, 0);
  for (int fd : {own, bridge, secret, own_socket, secret_socket, report[0], report[1]}) ::close(fd);
  EXPECT_EQ(std::string(seen, 3), "yyn");
  // A kernel can have Landlock's network rules without those for unix sockets, so the last two
  // letters are judged separately.
  if (landlock_fences_unix_sockets()) {
    EXPECT_EQ(std::string(seen + 3, 2), "yn");
  }
}

}  // namespace
}  // namespace tavrin::platform
