#include "utils/doors/network_doors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/canned_http_server.h"
#include "testing/loopback_port.h"
#include "testing/temp_dir.h"
#include "testing/unix_client.h"
#include "utils/doors/door_peers.h"

namespace tavrin::utils {
namespace {

// The request line a stand-in host was sent.
std::string request_line(const testing::CannedHttpServer::Asked& asked) {
  return asked.method + " " + asked.target + " " + asked.version;
}

// What is read on `fd` up to a head's end, or to the end of the connection.
std::string read_head(int fd) {
  std::string reply;
  char buf[512];
  while (reply.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

// A connection to the unix socket with `text` sent; the reply read up to the head's end, or to
// the end of the connection.
int door_open(const std::filesystem::path& socket, const std::string& text, std::string& reply) {
  const int fd = testing::unix_connect(socket);
  if (fd < 0) return -1;
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  reply += read_head(fd);
  return fd;
}

// Whether the connection ends (the other side closes) with nothing more sent; false when it is
// still open after a generous wait, so that a door that keeps it fails the test instead of
// hanging it.
bool door_ends(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 20000) != 1) return false;
  char c;
  const ssize_t n = ::read(fd, &c, 1);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// One byte that carries a descriptor (SCM_RIGHTS), or the room to take one.
struct PassedFd {
  char byte = 0;
  iovec one{&byte, 1};
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  PassedFd() {
    message.msg_iov = &one;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
  }
  PassedFd(const PassedFd&) = delete;
  PassedFd& operator=(const PassedFd&) = delete;
};

// Connections to doors made by a process in a network namespace of its own, as another
// session's bridge makes them; the process stays while they are held. `made` is false where this
// machine lets no namespace be made.
class OtherSession {
 public:
  // `counts[i]` connections to the socket `names[i]` in `folder`; with `own_user`, from a user
  // namespace of its own too, as a round's sandbox is.
  OtherSession(const std::filesystem::path& folder, const std::vector<std::pair<std::string, int>>& counts,
               bool own_user = false) {
    // Through the folder's descriptor, which the child has too: a socket's path may be longer
    // than its address holds.
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::vector<sockaddr_un> addresses;
    for (const auto& [name, count] : counts)
      for (int i = 0; i < count; ++i) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dir, name.c_str());
        addresses.push_back(addr);
      }
    int pair[2];
    int hold[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls a forked child of a threaded program may make.
      ::close(pair[0]);
      ::close(hold[1]);
      if ((own_user || ::unshare(CLONE_NEWNET) != 0) && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        ::_exit(1);
      for (const sockaddr_un& addr : addresses) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        PassedFd out;
        cmsghdr* passed = CMSG_FIRSTHDR(&out.message);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(passed), &fd, sizeof fd);
        if (::sendmsg(pair[1], &out.message, 0) != 1) ::_exit(3);
        ::close(fd);
      }
      char wait;
      (void)!::read(hold[0], &wait, 1);
      ::_exit(0);
    }
    ::close(pair[1]);
    ::close(hold[0]);
    ::close(dir);
    hold_ = hold[1];
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      PassedFd in;
      if (::recvmsg(pair[0], &in.message, MSG_CMSG_CLOEXEC) != 1) break;
      cmsghdr* passed = CMSG_FIRSTHDR(&in.message);
      if (passed == nullptr || passed->cmsg_type != SCM_RIGHTS) break;
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(passed), sizeof fd);
      fds_.push_back(fd);
    }
    ::close(pair[0]);
    made_ = fds_.size() == addresses.size();
  }
  ~OtherSession() {
    for (int fd : fds_) ::close(fd);
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool made() const { return made_; }
  pid_t pid() const { return pid_; }
  // The connections, in the order of `counts`.
  const std::vector<int>& fds() const { return fds_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool made_ = false;
  std::vector<int> fds_;
};

// Tunnels past a door's cap, or past the cap all doors share, are closed at once, so a session
// that opens hundreds holds a bounded number of the program's descriptors; an idle tunnel is
// closed, and its place taken by a new one.
TEST(NetworkDoors, TheProxyBoundsItsTunnelsAndClosesIdleOnes) {
  testing::TempDir dir;
  testing::CannedHttpServer host({}, true);
  const std::string at = "127.0.0.1:" + std::to_string(host.port());
  const std::string ask = "CONNECT " + at + " HTTP/1.1\r\n\r\n";
  auto all = std::make_shared<platform::ConnectionTable>(12);
  DoorLimits limits{.per_session = 8, .idle = std::chrono::milliseconds(400), .all = all};
  auto first = open_engine_proxy(dir / "one.sock", {{"127.0.0.1", host.port()}}, limits);
  auto second = open_engine_proxy(dir / "two.sock", {{"127.0.0.1", host.port()}}, limits);
  ASSERT_TRUE(first && second);

  std::vector<int> tunnels;
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    std::string reply;
    const int fd = door_open(dir / (i < 20 ? "one.sock" : "two.sock"), ask, reply);
    ASSERT_GE(fd, 0);
    if (reply.starts_with("HTTP/1.1 200 Connection established")) {
      tunnels.push_back(fd);
    } else {
      EXPECT_EQ(reply, "") << "a refused connection is closed without an answer";
      ++refused;
      ::close(fd);
    }
    EXPECT_LE(all->open(), 12u);
  }
  EXPECT_EQ(tunnels.size(), 12u);
  EXPECT_EQ(refused, 488);
  // Idle, every tunnel is closed; then a new one is let in.
  for (int fd : tunnels) {
    EXPECT_TRUE(door_ends(fd));
    ::close(fd);
  }
  std::string reply;
  const int again = door_open(dir / "one.sock", ask, reply);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 Connection established")) << reply;
  ::close(again);
}

// A tunnel that trickles a byte now and then is closed all the same: only a kilobyte moved puts
// its idle time off.
TEST(NetworkDoors, ATricklingTunnelIsClosedAsAnIdleOneIs) {
  testing::TempDir dir;
  testing::CannedHttpServer host({}, true);
  DoorLimits limits{.per_session = 8,
                    .idle = std::chrono::milliseconds(300),
                    .all = std::make_shared<platform::ConnectionTable>(8)};
  auto proxy = open_engine_proxy(dir / "proxy.sock", {{"127.0.0.1", host.port()}}, limits);
  ASSERT_TRUE(proxy);
  std::string reply;
  const int fd = door_open(dir / "proxy.sock",
                           "CONNECT 127.0.0.1:" + std::to_string(host.port()) + " HTTP/1.1\r\n\r\n", reply);
  ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 Connection established")) << reply;
  // A byte every 50 ms until the proxy closes the tunnel, or for 20 s.
  bool closed = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !closed && std::chrono::steady_clock::now() < deadline;) {
    pollfd ready{fd, POLLIN, 0};
    closed = ::send(fd, ".", 1, MSG_NOSIGNAL) != 1 || ::poll(&ready, 1, 50) == 1;
  }
  EXPECT_TRUE(closed) << "a byte every 50 ms held the tunnel open";
  ::close(fd);
}

// Tunnels asked for all at once, every head sent before any answer is read: those past the cap
// are closed unanswered, and none is answered and then closed.
TEST(NetworkDoors, TunnelsAskedForAtOnceArePastTheCapClosedUnanswered) {
  testing::TempDir dir;
  testing::CannedHttpServer host({}, true);
  const std::string ask = "CONNECT 127.0.0.1:" + std::to_string(host.port()) + " HTTP/1.1\r\n\r\n";
  DoorLimits limits{.per_session = 8,
                    .idle = std::chrono::minutes(5),
                    .all = std::make_shared<platform::ConnectionTable>(64)};
  auto door = open_engine_proxy(dir / "door.sock", {{"127.0.0.1", host.port()}}, limits);
  ASSERT_TRUE(door);
  std::vector<int> asked;
  for (int i = 0; i < 60; ++i) {
    const int fd = testing::unix_connect(dir / "door.sock");
    ASSERT_GE(fd, 0);
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    asked.push_back(fd);
  }
  std::vector<int> tunnels;
  for (int fd : asked) {
    const std::string reply = read_head(fd);
    if (reply.empty()) {
      ::close(fd);
      continue;
    }
    EXPECT_EQ(reply, "HTTP/1.1 200 Connection established\r\n\r\n");
    tunnels.push_back(fd);
  }
  EXPECT_GE(tunnels.size(), 1u);
  EXPECT_LE(tunnels.size(), 8u);
  // What was answered stays open.
  for (int fd : tunnels) {
    pollfd ready{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 200), 0) << "an answered tunnel was closed";
    ::close(fd);
  }
}

TEST(NetworkDoors, TheRelayPassesTheBytesOnToItsPort) {
  testing::TempDir dir;
  testing::CannedHttpServer api({{.body = "the api"}});
  auto relay = open_relay(dir / "api.sock", api.port());
  ASSERT_TRUE(relay) << relay.error().to_string();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "api.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(testing::unix_exchange(dir / "api.sock", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                  .ends_with("the api"));
  EXPECT_EQ(request_line(api.requests().back()), "GET /health HTTP/1.1");
  // A second door on the same name replaces the first, and the first, going, leaves it alone.
  auto again = open_relay(dir / "api.sock", api.port());
  ASSERT_TRUE(again);
  relay->reset();
  EXPECT_TRUE(testing::unix_exchange(dir / "api.sock", "GET / HTTP/1.1\r\n\r\n").ends_with("the api"));
  again->reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "api.sock"));
}

// A plain loopback listener standing in for the service's server: the port each connection it
// accepts comes from.
class PortListener {
 public:
  PortListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
  }
  ~PortListener() {
    for (const auto& [from, fd] : accepted_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // The next connection's far port; 0 when none comes within 20 s.
  std::uint16_t next_from() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 20000) != 1) return 0;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) return 0;
    accepted_.emplace_back(ntohs(from.sin_port), fd);
    return ntohs(from.sin_port);
  }
  // Closes this side of the connection from `from`.
  void drop(std::uint16_t from) {
    std::erase_if(accepted_, [&](const auto& entry) {
      if (entry.first != from) return false;
      ::close(entry.second);
      return true;
    });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::pair<std::uint16_t, int>> accepted_;
};

std::string namespace_link(const std::string& proc, const char* which) {
  char target[64] = {};
  const ssize_t n = ::readlink((proc + "/ns/" + which).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The server a relay passes a connection on to knows whose it is from the port it comes from:
// the session the door is for, whoever connects, and what the door read of the peer from its
// socket (its network, its user namespaces, its root folder), for as long as the connection
// lasts. A connection no door made is nobody's.
TEST(NetworkDoors, TheRelaysServerKnowsWhoseConnectionItIs) {
  testing::TempDir dir;
  PortListener server;
  ASSERT_NE(server.port(), 0);
  auto relay = open_relay(dir / "api.sock", server.port(), {}, "qbl-round");
  ASSERT_TRUE(relay) << relay.error().to_string();

  // A session in a network and a user namespace of its own (first: the child it forks holds
  // every descriptor open then).
  OtherSession round(dir.path(), {{"api.sock", 1}}, true);
  if (!round.made()) GTEST_SKIP() << "no user namespace can be made here";
  const std::uint16_t round_from = server.next_from();
  ASSERT_NE(round_from, 0);
  const auto theirs = door_peer_at(round_from);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->session, "qbl-round");
  EXPECT_EQ(theirs->pid, round.pid());
  const std::string proc = "/proc/" + std::to_string(round.pid());
  EXPECT_EQ(theirs->network, namespace_link(proc, "net"));
  struct stat user {};
  ASSERT_EQ(::stat((proc + "/ns/user").c_str(), &user), 0);
  EXPECT_EQ(theirs->user_namespaces, std::vector<std::uint64_t>{user.st_ino});

  // This process, through the door.
  const int own = testing::unix_connect(dir / "api.sock");
  ASSERT_GE(own, 0);
  const std::uint16_t own_from = server.next_from();
  ASSERT_NE(own_from, 0);
  const auto mine = door_peer_at(own_from);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->session, "qbl-round") << "whoever reaches the door is its session";
  EXPECT_EQ(mine->network, namespace_link("/proc/self", "net"));
  EXPECT_TRUE(mine->user_namespaces.empty()) << "this process's own user namespace is no session's";
  ASSERT_TRUE(mine->root && *mine->root);
  struct stat root {
  }, seen{};
  ASSERT_EQ(::stat("/", &root), 0);
  ASSERT_EQ(::fstat(mine->root->get(), &seen), 0);
  EXPECT_TRUE(root.st_ino == seen.st_ino && root.st_dev == seen.st_dev);

  EXPECT_NE(theirs->network, mine->network);

  // A connection straight to the server, as the person's programs make: no door's.
  const int direct = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server.port());
  ASSERT_EQ(::connect(direct, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::uint16_t direct_from = server.next_from();
  ASSERT_NE(direct_from, 0);
  EXPECT_FALSE(door_peer_at(direct_from));
  ::close(direct);

  // The mark goes with the connection (nothing announces the relay's end: polled).
  ::close(own);
  server.drop(own_from);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (door_peer_at(own_from) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(door_peer_at(own_from)) << "a closed connection's mark stayed";
  EXPECT_TRUE(door_peer_at(round_from)) << "the round's connection is still open";
}

TEST(NetworkDoors, TheEngineProxyReachesItsHostsOnly) {
  testing::TempDir dir;
  testing::CannedHttpServer allowed({{.body = "allowed host"}}), secret({{.body = "secret"}});
  auto proxy = open_engine_proxy(dir / "proxy.sock", {{"127.0.0.1", allowed.port()}});
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  const std::string at = "127.0.0.1:" + std::to_string(allowed.port());
  const std::string other = "127.0.0.1:" + std::to_string(secret.port());

  // A tunnel: the proxy's 200, then the host's own answer to what the client sends in it.
  const std::string tunnel = testing::unix_exchange(
      dir / "proxy.sock", "CONNECT " + at + " HTTP/1.1\r\nHost: " + at + "\r\n\r\nGET /v1 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(tunnel.starts_with("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 ")) << tunnel;
  EXPECT_TRUE(tunnel.ends_with("allowed host")) << tunnel;
  EXPECT_EQ(request_line(allowed.requests().back()), "GET /v1 HTTP/1.1");
  // A plain request in absolute form goes on in the host's own form.
  const std::string plain =
      testing::unix_exchange(dir / "proxy.sock", "GET http://" + at + "/v2?q=1 HTTP/1.1\r\nHost: " + at +
                                                     "\r\nProxy-Connection: keep-alive\r\n\r\n");
  EXPECT_TRUE(plain.ends_with("allowed host")) << plain;
  EXPECT_EQ(request_line(allowed.requests().back()), "GET /v2?q=1 HTTP/1.1");

  const struct {
    const char* what;
    std::string request;
    std::string status;
  } refused[] = {
      {"a tunnel to another port", "CONNECT " + other + " HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"a plain request to another port", "GET http://" + other + "/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"a name for the same place",
       "CONNECT localhost:" + std::to_string(allowed.port()) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"a request in origin form", "GET / HTTP/1.1\r\nHost: " + at + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a user name in the address", "GET http://me@" + at + "/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"no HTTP at all", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& r : refused) {
    const std::string reply = testing::unix_exchange(dir / "proxy.sock", r.request);
    EXPECT_TRUE(reply.starts_with(r.status + "\r\n")) << r.what << ": " << reply;
  }
  EXPECT_NE(testing::unix_exchange(dir / "proxy.sock", refused[0].request)
                .find(other + " is not a host this session may reach"),
            std::string::npos);
  EXPECT_EQ(secret.requests().size(), 0u);
  EXPECT_EQ(allowed.requests().size(), 2u);
}

// A name below a listed domain that holds a NUL reads, to the resolver, as the address before it.
TEST(NetworkDoors, TheEngineProxyChecksAHostsSyntaxBeforeItMatches) {
  testing::TempDir dir;
  testing::CannedHttpServer loopback({{.body = "loopback listener"}});
  const std::string port = std::to_string(loopback.port());
  auto proxy = open_engine_proxy(dir / "proxy.sock", parse_proxy_hosts("*.allowed.test:" + port));
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  using namespace std::string_literals;
  for (const std::string& request : {"CONNECT 127.0.0.1\0.allowed.test:"s + port + " HTTP/1.1\r\n\r\n",
                                     "GET http://127.0.0.1\0.allowed.test:"s + port + "/ HTTP/1.1\r\n\r\n",
                                     "CONNECT 127.0.0.1\r.allowed.test:"s + port + " HTTP/1.1\r\n\r\n"}) {
    const std::string reply = testing::unix_exchange(dir / "proxy.sock", request);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  }
  EXPECT_EQ(loopback.requests().size(), 0u);
}

// A connection to this machine's 127.0.0.1:`port`; -1 when none.
int loopback_connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  ::close(fd);
  return -1;
}

// A unix socket listening at `path`, as a session's own (`flags`: more socket flags); -1 when
// none.
int unix_listener(const std::filesystem::path& path, int flags) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0) return fd;
  ::close(fd);
  return -1;
}

// A way in to `socket` on a free port, and a connection to it that sends "code=42", as the
// person's browser would; -1 when there is none.
int call_way_in(const std::filesystem::path& socket, std::unique_ptr<NetworkDoor>& way) {
  const std::uint16_t port = testing::unused_loopback_port();
  auto opened = open_way_in(port, socket);
  if (!opened) return -1;
  way = std::move(*opened);
  const int fd = loopback_connect(port);
  if (fd >= 0) (void)!::write(fd, "code=42", 7);
  return fd;
}

// A way in: the host's loopback port passed on to the socket a session made.
TEST(NetworkDoors, AWayInPassesTheHostsPortOnToTheSessionsSocket) {
  testing::TempDir dir;
  const int session = unix_listener(dir / "in.sock", 0);
  ASSERT_GE(session, 0);
  std::thread callback([session] {
    const int c = ::accept(session, nullptr, nullptr);
    char buf[256];
    const ssize_t n = ::read(c, buf, sizeof buf);
    const std::string reply = "got " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    (void)!::write(c, reply.data(), reply.size());
    ::close(c);
  });
  std::unique_ptr<NetworkDoor> way;
  const int fd = call_way_in(dir / "in.sock", way);
  ASSERT_GE(fd, 0);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  callback.join();
  ::close(session);
  EXPECT_EQ(got, "got code=42");
}

// The session writes the folder of its way in: a link it puts at the name leads nowhere.
TEST(NetworkDoors, AWayInRefusesALinkAtTheSessionsSocket) {
  testing::TempDir dir;
  const int elsewhere = unix_listener(dir / "elsewhere.sock", SOCK_NONBLOCK);
  ASSERT_GE(elsewhere, 0);
  std::filesystem::create_symlink(dir / "elsewhere.sock", dir / "in.sock");
  std::unique_ptr<NetworkDoor> way;
  const int fd = call_way_in(dir / "in.sock", way);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(door_ends(fd));
  ::close(fd);
  EXPECT_LT(::accept(elsewhere, nullptr, nullptr), 0) << "the link's socket was reached";
  ::close(elsewhere);
}

}  // namespace
}  // namespace tavrin::utils
