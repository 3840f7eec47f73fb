#include "utils/doors/session_doors.h"

#include <arpa/inet.h>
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

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testing/loopback_port.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

// A loopback HTTP server that answers every request with `name` and counts what it was asked;
// each connection on a thread of its own, so that one left idle holds up no other.
class DoorHost {
 public:
  explicit DoorHost(std::string name) : name_(std::move(name)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 256);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        std::lock_guard held(lock_);
        serving_.emplace_back([this, c] { answer(c); });
      }
    });
  }
  ~DoorHost() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (std::thread& t : serving_) t.join();
  }
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_; }
  std::string first_line() const {
    std::lock_guard held(lock_);
    return first_line_;
  }

 private:
  void answer(int c) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (!got.empty()) {
      {
        std::lock_guard held(lock_);
        first_line_ = got.substr(0, got.find("\r\n"));
      }
      ++requests_;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(name_.size()) +
                                "\r\nConnection: close\r\n\r\n" + name_;
      (void)!::write(c, reply.data(), reply.size());
    }
    ::close(c);
  }

  std::string name_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> serving_;
  std::atomic<int> requests_{0};
  mutable std::mutex lock_;
  std::string first_line_;
};

// Sends `text` on a connection to the unix socket and reads until the other side closes.
std::string door_exchange(const std::filesystem::path& socket, const std::string& text) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

TEST(ProxyHosts, ReadsTheListAndMatchesHostsAndPorts) {
  EXPECT_EQ(parse_proxy_hosts("api.anthropic.com:443, *.Example.org:443\n[::1]:8080 nohost 127.0.0.2:0 :80"),
            (std::vector<ProxyHost>{{"api.anthropic.com", 443}, {"*.example.org", 443}, {"::1", 8080}}));
  const auto allowed = parse_proxy_hosts("api.anthropic.com:443,*.example.org:443,127.0.0.2:8080");
  const struct {
    const char* host;
    std::uint16_t port;
    bool admitted;
  } cases[] = {
      {"api.anthropic.com", 443, true}, {"API.Anthropic.COM", 443, true}, {"api.anthropic.com", 80, false},
      {"anthropic.com", 443, false},    {"a.b.example.org", 443, true},   {"example.org", 443, false},
      {"evilexample.org", 443, false},  {"127.0.0.2", 8080, true},        {"127.0.0.1", 8080, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxy_admits(allowed, c.host, c.port), c.admitted) << c.host << ":" << c.port;
}

// A host is checked whole before it is matched: a NUL or any other byte outside a name's or an
// address's syntax makes no host, however its end reads.
TEST(ProxyHosts, AHostOfBadSyntaxIsNoHost) {
  const auto allowed = parse_proxy_hosts("*.allowed.test:443,127.0.0.2:8080");
  ASSERT_EQ(allowed.size(), 2u);
  using namespace std::string_literals;
  for (const std::string& host :
       {"127.0.0.1\0.allowed.test"s, "a\n.allowed.test"s, "me@x.allowed.test"s, "x%2e.allowed.test"s,
        "x..allowed.test"s, "-x.allowed.test"s, "x/.allowed.test"s, "x .allowed.test"s, "::1%lo"s, ""s})
    EXPECT_FALSE(proxy_admits(allowed, host, 443)) << host;
  EXPECT_TRUE(proxy_admits(allowed, "api.allowed.test", 443));
  for (const std::string& host : {"x.allowed.test"s, "127.0.0.1"s, "::1"s, "2001:db8::1"s, "a-b.c."s})
    EXPECT_TRUE(proxy_host_syntax_ok(host)) << host;
  EXPECT_EQ(parse_proxy_hosts("bad\x01host:443,*.:443,*.ok.test:443"),
            (std::vector<ProxyHost>{{"*.ok.test", 443}}));
}

// A loopback listener that takes every connection and holds it, reading nothing.
class HoldingHost {
 public:
  HoldingHost() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 512);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) held_.push_back(c);
    });
  }
  ~HoldingHost() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
};

// A connection to the unix socket with `text` sent; the reply read up to the head's end, or to
// the end of the connection.
int door_open(const std::filesystem::path& socket, const std::string& text, std::string& reply) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  char buf[512];
  while (reply.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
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

// Connections to doors made by a process in a network namespace of its own, as another
// session's bridge makes them; the process stays while they are held. `made` is false where this
// machine lets no namespace be made.
class OtherSession {
 public:
  // `counts[i]` connections to the socket `names[i]` in `folder`.
  OtherSession(const std::filesystem::path& folder, const std::vector<std::pair<std::string, int>>& counts) {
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
      if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(1);
      for (const sockaddr_un& addr : addresses) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        char byte = 0;
        iovec one{&byte, 1};
        alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &one;
        message.msg_iovlen = 1;
        message.msg_control = room;
        message.msg_controllen = sizeof room;
        cmsghdr* passed = CMSG_FIRSTHDR(&message);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(passed), &fd, sizeof fd);
        if (::sendmsg(pair[1], &message, 0) != 1) ::_exit(3);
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
      char byte;
      iovec one{&byte, 1};
      alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
      msghdr message{};
      message.msg_iov = &one;
      message.msg_iovlen = 1;
      message.msg_control = room;
      message.msg_controllen = sizeof room;
      if (::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) != 1) break;
      cmsghdr* passed = CMSG_FIRSTHDR(&message);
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
  // The connections, in the order of `counts`.
  const std::vector<int>& fds() const { return fds_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool made_ = false;
  std::vector<int> fds_;
};

// A round holding as many idle tunnels and API connections as its doors take leaves another
// session's engine and API calls their places: each session has its own cap in each door.
TEST(NetworkDoors, OneSessionsHeldConnectionsShutNoOtherSessionOut) {
  testing::TempDir dir;
  HoldingHost held;
  DoorHost engine("the engine's host"), api("the api");
  DoorLimits limits{.per_session = 64,
                    .idle = std::chrono::minutes(5),
                    .all = std::make_shared<platform::ConnectionTable>(512)};
  auto proxy = open_engine_proxy(dir / "proxy.sock",
                                 {{"127.0.0.1", held.port()}, {"127.0.0.1", engine.port()}}, limits);
  auto relay = open_relay(dir / "api.sock", api.port(), limits);
  ASSERT_TRUE(proxy && relay);

  OtherSession round(dir.path(), {{"proxy.sock", 70}, {"api.sock", 70}});
  if (!round.made()) GTEST_SKIP() << "no network namespace can be made here";
  const std::string ask = "CONNECT 127.0.0.1:" + std::to_string(held.port()) + " HTTP/1.1\r\n\r\n";
  int tunnels = 0;
  for (int i = 0; i < 70; ++i) {
    const int fd = round.fds()[static_cast<std::size_t>(i)];
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[512];
    while (reply.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    tunnels += reply.starts_with("HTTP/1.1 200 Connection established") ? 1 : 0;
  }
  EXPECT_EQ(tunnels, 64) << "the round's own cap";

  // The person's session, in this process's network, while the round holds all that.
  const std::string at = "127.0.0.1:" + std::to_string(engine.port());
  int engine_calls = 0;
  int api_calls = 0;
  for (int i = 0; i < 20; ++i) {
    engine_calls += door_exchange(dir / "proxy.sock", "GET http://" + at + "/v1 HTTP/1.1\r\n\r\n")
                        .ends_with("the engine's host");
    api_calls += door_exchange(dir / "api.sock", "GET /health HTTP/1.1\r\n\r\n").ends_with("the api");
  }
  EXPECT_EQ(engine_calls, 20);
  EXPECT_EQ(api_calls, 20);
}

// Tunnels past a door's cap, or past the cap all doors share, are closed at once, so a session
// that opens hundreds holds a bounded number of the program's descriptors; an idle tunnel is
// closed, and its place taken by a new one.
TEST(NetworkDoors, TheProxyBoundsItsTunnelsAndClosesIdleOnes) {
  testing::TempDir dir;
  HoldingHost host;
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
  HoldingHost host;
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
  HoldingHost host;
  const std::string ask = "CONNECT 127.0.0.1:" + std::to_string(host.port()) + " HTTP/1.1\r\n\r\n";
  DoorLimits limits{.per_session = 8,
                    .idle = std::chrono::minutes(5),
                    .all = std::make_shared<platform::ConnectionTable>(64)};
  auto door = open_engine_proxy(dir / "door.sock", {{"127.0.0.1", host.port()}}, limits);
  ASSERT_TRUE(door);
  std::vector<int> asked;
  for (int i = 0; i < 60; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "door.sock").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    asked.push_back(fd);
  }
  std::vector<int> tunnels;
  for (int fd : asked) {
    std::string reply;
    char buf[512];
    while (reply.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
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
  DoorHost api("the api");
  auto relay = open_relay(dir / "api.sock", api.port());
  ASSERT_TRUE(relay) << relay.error().to_string();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "api.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(door_exchange(dir / "api.sock", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                  .ends_with("the api"));
  EXPECT_EQ(api.first_line(), "GET /health HTTP/1.1");
  // A second door on the same name replaces the first, and the first, going, leaves it alone.
  auto again = open_relay(dir / "api.sock", api.port());
  ASSERT_TRUE(again);
  relay->reset();
  EXPECT_TRUE(door_exchange(dir / "api.sock", "GET / HTTP/1.1\r\n\r\n").ends_with("the api"));
  again->reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "api.sock"));
}

TEST(NetworkDoors, TheEngineProxyReachesItsHostsOnly) {
  testing::TempDir dir;
  DoorHost allowed("allowed host"), secret("secret");
  auto proxy = open_engine_proxy(dir / "proxy.sock", {{"127.0.0.1", allowed.port()}});
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  const std::string at = "127.0.0.1:" + std::to_string(allowed.port());
  const std::string other = "127.0.0.1:" + std::to_string(secret.port());

  // A tunnel: the proxy's 200, then the host's own answer to what the client sends in it.
  const std::string tunnel = door_exchange(
      dir / "proxy.sock", "CONNECT " + at + " HTTP/1.1\r\nHost: " + at + "\r\n\r\nGET /v1 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(tunnel.starts_with("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK")) << tunnel;
  EXPECT_TRUE(tunnel.ends_with("allowed host")) << tunnel;
  EXPECT_EQ(allowed.first_line(), "GET /v1 HTTP/1.1");
  // A plain request in absolute form goes on in the host's own form.
  const std::string plain =
      door_exchange(dir / "proxy.sock", "GET http://" + at + "/v2?q=1 HTTP/1.1\r\nHost: " + at +
                                            "\r\nProxy-Connection: keep-alive\r\n\r\n");
  EXPECT_TRUE(plain.ends_with("allowed host")) << plain;
  EXPECT_EQ(allowed.first_line(), "GET /v2?q=1 HTTP/1.1");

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
    const std::string reply = door_exchange(dir / "proxy.sock", r.request);
    EXPECT_TRUE(reply.starts_with(r.status + "\r\n")) << r.what << ": " << reply;
  }
  EXPECT_NE(door_exchange(dir / "proxy.sock", refused[0].request)
                .find(other + " is not a host this session may reach"),
            std::string::npos);
  EXPECT_EQ(secret.requests(), 0);
  EXPECT_EQ(allowed.requests(), 2);
}

// A name below a listed domain that holds a NUL reads, to the resolver, as the address before it.
TEST(NetworkDoors, TheEngineProxyChecksAHostsSyntaxBeforeItMatches) {
  testing::TempDir dir;
  DoorHost loopback("loopback listener");
  const std::string port = std::to_string(loopback.port());
  auto proxy = open_engine_proxy(dir / "proxy.sock", parse_proxy_hosts("*.allowed.test:" + port));
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  using namespace std::string_literals;
  for (const std::string& request : {"CONNECT 127.0.0.1\0.allowed.test:"s + port + " HTTP/1.1\r\n\r\n",
                                     "GET http://127.0.0.1\0.allowed.test:"s + port + "/ HTTP/1.1\r\n\r\n",
                                     "CONNECT 127.0.0.1\r.allowed.test:"s + port + " HTTP/1.1\r\n\r\n"}) {
    const std::string reply = door_exchange(dir / "proxy.sock", request);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  }
  EXPECT_EQ(loopback.requests(), 0);
}

// A way in: the host's loopback port passed on to the socket a session made.
TEST(NetworkDoors, AWayInPassesTheHostsPortOnToTheSessionsSocket) {
  testing::TempDir dir;
  const int session = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "in.sock").c_str());
  ASSERT_EQ(::bind(session, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(session, 4), 0);
  std::thread callback([session] {
    const int c = ::accept(session, nullptr, nullptr);
    char buf[256];
    const ssize_t n = ::read(c, buf, sizeof buf);
    const std::string reply = "got " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    (void)!::write(c, reply.data(), reply.size());
    ::close(c);
  });
  const std::uint16_t port = testing::unused_loopback_port();
  auto way = open_way_in(port, dir / "in.sock");
  ASSERT_TRUE(way) << way.error().to_string();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  (void)!::write(fd, "code=42", 7);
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
  const int elsewhere = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "elsewhere.sock").c_str());
  ASSERT_EQ(::bind(elsewhere, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(elsewhere, 4), 0);
  std::filesystem::create_symlink(dir / "elsewhere.sock", dir / "in.sock");
  const std::uint16_t port = testing::unused_loopback_port();
  auto way = open_way_in(port, dir / "in.sock");
  ASSERT_TRUE(way) << way.error().to_string();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  (void)!::write(fd, "code=42", 7);
  EXPECT_TRUE(door_ends(fd));
  ::close(fd);
  EXPECT_LT(::accept(elsewhere, nullptr, nullptr), 0) << "the link's socket was reached";
  ::close(elsewhere);
}

// A later run of the program opens its doors in the folder an earlier one left, so the sessions
// the earlier run started, whose sandboxes bound that folder, reach them; while a run holds the
// folder, another gets one of its own.
TEST(SessionDoors, ALaterRunOpensItsDoorsWhereTheEarlierRunsSessionsLook) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  DoorHost api("the api");
  auto earlier = std::make_unique<SessionDoors>();
  auto folder = earlier->folder();
  ASSERT_TRUE(folder) << folder.error().to_string();
  EXPECT_EQ(*folder, dir / (std::string("quobel-network-") + program_invocation_short_name));
  ASSERT_TRUE(earlier->relay("api.sock", api.port()));
  earlier->set_api_port(4711);
  // The folder as a session's sandbox bound it: the folder itself, whatever its name leads to later.
  const int bound = ::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(bound, 0);
  const std::filesystem::path seen = "/proc/self/fd/" + std::to_string(bound) + "/api.sock";
  {
    SessionDoors beside;
    auto own = beside.folder();
    ASSERT_TRUE(own) << own.error().to_string();
    EXPECT_EQ(*own, dir / ("quobel-network-" + std::to_string(::getpid())));
  }
  earlier.reset();
  EXPECT_EQ(door_exchange(seen, "GET / HTTP/1.1\r\n\r\n"), "no connection");

  SessionDoors later;
  EXPECT_EQ(later.earlier_api_port(), std::optional<std::uint16_t>(4711));
  auto again = later.folder();
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *folder);
  ASSERT_TRUE(later.relay("api.sock", api.port()));
  EXPECT_TRUE(door_exchange(seen, "GET /health HTTP/1.1\r\n\r\n").ends_with("the api"));
  ::close(bound);
}

// The doors are the vault's: a service of another vault, started or restarted in any order,
// neither opens its doors in this vault's folder nor takes its kept port, and the round of a
// vault whose service is gone reaches nothing, never the other vault's service.
TEST(SessionDoors, EachVaultKeepsItsOwnDoorsThroughRestartsInAnyOrder) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  DoorHost api_a("vault a"), api_b("vault b");
  struct Vault {
    std::string key;
    const DoorHost& api;
    std::string answer;
    std::uint16_t port;
    std::unique_ptr<SessionDoors> doors = nullptr;
    int bound = -1;  // the folder as the vault's running round bound it
  };
  Vault vaults[] = {{"_home_me_A", api_a, "vault a", 4711}, {"_home_me_B", api_b, "vault b", 4712}};
  const std::string program = std::string("quobel-network-") + program_invocation_short_name + "-";
  auto start = [&](Vault& v, const std::string& when) {
    v.doors = std::make_unique<SessionDoors>();
    v.doors->belong_to(v.key);
    EXPECT_EQ(v.doors->earlier_api_port(), v.bound < 0 ? std::nullopt : std::optional<std::uint16_t>(v.port))
        << when << ": " << v.key;
    auto folder = v.doors->folder();
    ASSERT_TRUE(folder) << folder.error().to_string();
    EXPECT_EQ(*folder, dir / (program + v.key)) << when;
    ASSERT_TRUE(v.doors->relay("api.sock", v.api.port()));
    v.doors->set_api_port(v.port);
    if (v.bound < 0) v.bound = ::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  };
  auto check = [&](const std::string& when) {
    for (const Vault& v : vaults) {
      const std::string got =
          door_exchange("/proc/self/fd/" + std::to_string(v.bound) + "/api.sock", "GET / HTTP/1.1\r\n\r\n");
      if (v.doors)
        EXPECT_TRUE(got.ends_with(v.answer)) << when << ": the round of " << v.key << " got " << got;
      else
        EXPECT_EQ(got, "no connection") << when << ": the round of " << v.key;
    }
  };
  start(vaults[0], "first");
  start(vaults[1], "beside");
  check("both running");
  // Lower case: that vault's service stops; upper case: it starts again.
  for (const std::string order : {"aA", "bB", "abAB", "abBA", "baAB", "baBA"}) {
    std::string done;
    for (const char step : order) {
      done += step;
      Vault& v = vaults[std::tolower(step) - 'a'];
      if (std::islower(step))
        v.doors.reset();
      else
        start(v, done);
      check(done);
    }
  }
  for (const Vault& v : vaults) ::close(v.bound);

  // A key too long for a folder's name keeps its start and a digest of the whole.
  const std::string one(300, 'x');
  const std::string other = one + "y";
  std::filesystem::path folders[2];
  for (int i = 0; i < 2; ++i) {
    SessionDoors doors;
    doors.belong_to(i == 0 ? one : other);
    auto folder = doors.folder();
    ASSERT_TRUE(folder) << folder.error().to_string();
    folders[i] = *folder;
    EXPECT_LE(folder->filename().string().size(), 255u);
    EXPECT_TRUE(folder->filename().string().starts_with(program + "xxxx")) << folder->string();
  }
  EXPECT_NE(folders[0], folders[1]);
}

}  // namespace
}  // namespace tavrin::utils
