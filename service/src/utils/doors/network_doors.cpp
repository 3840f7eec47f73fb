#include "utils/doors/network_doors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/log.h"
#include "platform/owned_fd.h"
#include "utils/doors/door_admission.h"
#include "utils/doors/door_peers.h"
#include "utils/files/io_error.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::utils {

namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
using asio::experimental::awaitable_operators::operator&&;
using local = asio::local::stream_protocol;
using tcp = asio::ip::tcp;

constexpr std::string_view kDoorLog = "tavrin::utils::session_doors";
constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kProxyHeadLimit = 16 * 1024;
constexpr std::chrono::seconds kProxyHeadTime{30};
constexpr std::chrono::seconds kDoorConnectTime{30};

// Bytes from one side to the other until it ends; then the other's sending side is closed, so a
// peer waiting for the end sees it. `pace`, when given, counts what is read.
template <class From, class To>
asio::awaitable<void> door_pump(From& from, To& to, TunnelPace* pace = nullptr) {
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), kAwaitTuple);
    if (pace) pace->moved(n);
    if (n > 0) {
      auto [write_ec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), kAwaitTuple);
      if (write_ec) break;
    }
    if (ec) break;
  }
  boost::system::error_code ignored;
  to.shutdown(asio::socket_base::shutdown_send, ignored);
}

asio::awaitable<void> proxy_answer(local::socket& client, int status, std::string_view reason,
                                   std::string body) {
  body += "\n";
  const std::string reply = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, reason, body.size(), body);
  co_await asio::async_write(client, asio::buffer(reply), kAwaitTuple);
  boost::system::error_code ignored;
  client.shutdown(asio::socket_base::shutdown_send, ignored);
}

// A TCP connection to `host`:`port` within the connect time, or the reason there is none.
asio::awaitable<Result<tcp::socket>> door_connect(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  tcp::socket upstream(executor);
  asio::steady_timer timer(executor);
  timer.expires_after(kDoorConnectTime);
  auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), kAwaitTuple) ||
                            timer.async_wait(kAwaitTuple));
  if (resolved.index() == 1) co_return fail(ErrorKind::timed_out, "no address within 30 s");
  auto [resolve_ec, endpoints] = std::get<0>(std::move(resolved));
  if (resolve_ec) co_return fail(ErrorKind::refused, resolve_ec.message());
  timer.expires_after(kDoorConnectTime);
  auto connected =
      co_await (asio::async_connect(upstream, endpoints, kAwaitTuple) || timer.async_wait(kAwaitTuple));
  if (connected.index() == 1) co_return fail(ErrorKind::timed_out, "no connection within 30 s");
  if (auto ec = std::get<0>(std::get<0>(connected))) co_return fail(ErrorKind::refused, ec.message());
  boost::system::error_code ignored;
  upstream.set_option(tcp::no_delay(true), ignored);
  co_return upstream;
}

// Ends when the pace's `last` lies `idle` in the past: the tunnel moved less than
// kTunnelLeastBytes for that long.
asio::awaitable<void> idle_watch(const TunnelPace* pace, std::chrono::milliseconds idle) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_at(pace->last + idle);
    auto [ec] = co_await timer.async_wait(kAwaitTuple);
    if (ec) co_return;
    if (std::chrono::steady_clock::now() - pace->last >= idle) co_return;
  }
}

// Whether a door is still there to close its connections: a table another door shares may ask
// it to close one while it goes.
struct DoorAlive {
  std::mutex lock;
  asio::io_context* io = nullptr;
};

// A door's loop on a thread of its own and its one accept loop, which hands each connection to
// `take` on that thread. Declared last in a door: the connections' coroutines, which the loop's
// end destroys, go while the rest of the door is still there.
template <class Protocol>
class DoorLoop {
 public:
  using Socket = typename Protocol::socket;
  ~DoorLoop() { stop(); }
  asio::io_context& io() { return io_; }
  typename Protocol::acceptor& acceptor() { return acceptor_; }
  // `what` names the door in the log.
  void run(std::string what, std::function<void(Socket)> take) {
    asio::co_spawn(io_, accept(std::move(what), std::move(take)), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    owner_ = ::getpid();
  }
  void stop() {
    io_.stop();
    if (!thread_.joinable()) return;
    // A child forked without exec (a test's) holds the door but not its thread, which no join
    // would ever see end.
    if (::getpid() == owner_)
      thread_.join();
    else
      thread_.detach();
  }

 private:
  asio::awaitable<void> accept(std::string what, std::function<void(Socket)> take) {
    for (;;) {
      auto [ec, client] = co_await acceptor_.async_accept(kAwaitTuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors, most likely: tried again in a moment, not in a busy loop.
        TV_WARN(kDoorLog, "{}: {}", what, ec.message());
        asio::steady_timer pause(io_, std::chrono::seconds(1));
        co_await pause.async_wait(kAwaitTuple);
        continue;
      }
      take(std::move(client));
    }
  }

  asio::io_context io_;
  typename Protocol::acceptor acceptor_{io_};
  std::thread thread_;
  pid_t owner_ = 0;  // the process the thread runs in
};

// A relay (to `relay_port`) or the engine proxy (admitting `allowed`) on a unix socket.
class UnixDoor final : public NetworkDoor {
 public:
  UnixDoor(std::filesystem::path socket, std::uint16_t relay_port, std::vector<ProxyHost> allowed,
           DoorLimits limits, std::string session)
      : socket_(std::move(socket)),
        relay_port_(relay_port),
        allowed_(std::move(allowed)),
        idle_(limits.idle),
        session_(std::move(session)),
        own_(limits.own ? std::move(limits.own)
                        : std::make_shared<platform::ConnectionTable>(limits.per_session)),
        all_(limits.all ? std::move(limits.all) : program_door_table()) {
    alive_->io = &loop_.io();
  }
  ~UnixDoor() override {
    {
      std::lock_guard held(alive_->lock);
      alive_->io = nullptr;
    }
    loop_.stop();
    // Only while it is still this door's: a newer one may have taken the name.
    (void)remove_beneath(socket_.parent_path(), socket_.filename(), RemoveWhat::socket,
                         [this](const EntryToRemove& entry) { return entry.status.st_ino == inode_; });
  }
  const std::filesystem::path& socket() const override { return socket_; }

  Result<void> listen() {
    // Through the folder's descriptor: the path may be longer than a socket address holds.
    platform::OwnedFd folder(::open(socket_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(io_error(errno).context(fmt::format("the folder of {}", socket_.string())));
    const std::string name = socket_.filename().string();
    ::unlinkat(folder.get(), name.c_str(), 0);
    const std::string short_path = fmt::format("/proc/self/fd/{}/{}", folder.get(), name);
    boost::system::error_code ec;
    local::acceptor& acceptor = loop_.acceptor();
    acceptor.open(local(), ec);
    if (!ec) acceptor.bind(local::endpoint(short_path), ec);
    // The folder is the owner's alone, so nobody connects before the socket is made private too.
    struct stat st {};
    if (!ec && (::fchmodat(folder.get(), name.c_str(), 0600, 0) != 0 ||
                ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0))
      ec = boost::system::error_code(errno, boost::system::system_category());
    inode_ = st.st_ino;
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    folder.reset();
    if (ec) return fail(io_error(ec.value()).context(fmt::format("listening on {}", socket_.string())));
    loop_.run(socket_.string(), [this](local::socket client) { take(std::move(client)); });
    return {};
  }

 private:
  void take(local::socket client) {
    // Read once, as the connection comes: a relay tells whose bytes it passes on. The door is its
    // session's: whoever reached it is that session, and counts in its table.
    DoorPeer peer = relay_port_ ? door_peer_of_socket(client.native_handle(), session_) : DoorPeer{};
    auto admission = std::make_shared<DoorAdmission>(own_, all_);
    auto shared = std::make_shared<local::socket>(std::move(client));
    // Closing from another thread goes through this door's own loop, while the door is there.
    std::weak_ptr<local::socket> weak = shared;
    auto close = [alive = alive_, weak] {
      std::lock_guard held(alive->lock);
      if (!alive->io) return;
      asio::post(*alive->io, [weak] {
        if (auto socket = weak.lock()) {
          boost::system::error_code ignored;
          socket->shutdown(asio::socket_base::shutdown_both, ignored);
          socket->close(ignored);
        }
      });
    };
    if (!admission->admit(close)) {
      // Said once while the door stays full: a session that opens hundreds does not fill the log.
      if (!full_said_)
        TV_WARN(kDoorLog, "{}: too many connections; new ones are closed until some end", socket_.string());
      full_said_ = true;
      return;
    }
    full_said_ = false;
    asio::co_spawn(loop_.io(),
                   relay_port_ ? relay(shared, admission, std::move(peer)) : proxy(shared, admission),
                   asio::detached);
  }

  asio::awaitable<void> relay(std::shared_ptr<local::socket> held, std::shared_ptr<DoorAdmission> admission,
                              DoorPeer peer) {
    admission->busy();
    local::socket& client = *held;
    // From a port of its own, marked with the peer before the connection is made: the server
    // that accepts it knows whose it is.
    tcp::socket upstream(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    upstream.open(tcp::v4(), ec);
    if (!ec) upstream.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (ec) co_return;
    const std::uint16_t from = upstream.local_endpoint(ec).port();
    if (ec) co_return;
    const DoorPeerMark mark(from, std::move(peer));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(kDoorConnectTime);
    auto connected = co_await (
        upstream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), relay_port_), kAwaitTuple) ||
        timer.async_wait(kAwaitTuple));
    if (connected.index() == 1 || std::get<0>(std::get<0>(connected))) co_return;
    upstream.set_option(tcp::no_delay(true), ec);
    co_await (door_pump(client, upstream) && door_pump(upstream, client));
  }

  asio::awaitable<void> proxy(std::shared_ptr<local::socket> held, std::shared_ptr<DoorAdmission> admission) {
    local::socket& client = *held;
    std::string buffered;
    auto dynamic = asio::dynamic_buffer(buffered, kProxyHeadLimit);
    asio::steady_timer timer(loop_.io());
    timer.expires_after(kProxyHeadTime);
    auto read = co_await (asio::async_read_until(client, dynamic, "\r\n\r\n", kAwaitTuple) ||
                          timer.async_wait(kAwaitTuple));
    if (read.index() == 1) co_return;
    auto [read_ec, head_size] = std::get<0>(read);
    if (read_ec) {
      if (read_ec == asio::error::not_found)
        co_await proxy_answer(client, 431, "Request Header Fields Too Large", "");
      co_return;
    }
    auto request = read_proxy_ask(std::string_view(buffered).substr(0, head_size));
    if (!request) {
      co_await proxy_answer(client, 400, "Bad Request", request.error().to_string());
      co_return;
    }
    const std::string where = fmt::format("{}:{}", request->to.host, request->to.port);
    if (!proxy_admits(allowed_, request->to.host, request->to.port)) {
      TV_INFO(kDoorLog, "engine proxy: refused {}", where);
      co_await proxy_answer(client, 403, "Forbidden",
                            fmt::format("{} is not a host this session may reach", where));
      co_return;
    }
    // Its head is read: from here it is no connection still sending one, which a new one may
    // take the place of (its answer would come and then its close).
    admission->busy();
    auto upstream = co_await door_connect(request->to.host, request->to.port);
    if (!upstream) {
      co_await proxy_answer(client, 502, "Bad Gateway",
                            fmt::format("{} could not be reached: {}", where, upstream.error().to_string()));
      co_return;
    }
    std::string first = request->tunnel ? std::string() : std::move(request->head);
    if (request->tunnel) {
      const std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(client, asio::buffer(established), kAwaitTuple);
      if (ec) co_return;
    }
    // What the client sent past the head already belongs to the host.
    first += buffered.substr(head_size);
    if (!first.empty()) {
      auto [ec, n] = co_await asio::async_write(*upstream, asio::buffer(first), kAwaitTuple);
      if (ec) co_return;
    }
    // A tunnel that moves next to nothing for the idle time is closed: held open, it would keep
    // two of the program's descriptors for nothing.
    TunnelPace pace;
    co_await ((door_pump(client, *upstream, &pace) && door_pump(*upstream, client, &pace)) ||
              idle_watch(&pace, idle_));
  }

  std::filesystem::path socket_;
  std::uint16_t relay_port_ = 0;
  std::vector<ProxyHost> allowed_;
  std::chrono::milliseconds idle_;
  std::string session_;
  std::shared_ptr<platform::ConnectionTable> own_;
  std::shared_ptr<platform::ConnectionTable> all_;
  std::shared_ptr<DoorAlive> alive_ = std::make_shared<DoorAlive>();
  ino_t inode_ = 0;
  bool full_said_ = false;  // the accept loop's own
  DoorLoop<local> loop_;
};

// A way in: the host's 127.0.0.1:<port>, each connection passed on to the unix socket a session
// makes (its engine's sign-in callback, which the person's browser calls).
class WayIn final : public NetworkDoor {
 public:
  explicit WayIn(std::filesystem::path socket) : socket_(std::move(socket)) {}
  const std::filesystem::path& socket() const override { return socket_; }

  Result<void> listen(std::uint16_t port) {
    boost::system::error_code ec;
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
    tcp::acceptor& acceptor = loop_.acceptor();
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(io_error(ec.value()).context(fmt::format("listening on 127.0.0.1:{}", port)));
    loop_.run(fmt::format("the way in on 127.0.0.1:{}", port), [this](tcp::socket client) {
      asio::co_spawn(loop_.io(), pass_in(std::move(client)), asio::detached);
    });
    return {};
  }

 private:
  asio::awaitable<void> pass_in(tcp::socket client) {
    // Through the folder's descriptor: the path may be longer than a socket address holds. The
    // session writes its folder: the name is opened through no link and must be a socket, which
    // is then reached as opened.
    platform::OwnedFd named;
    {
      const platform::OwnedFd folder(::open(socket_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder) co_return;
      named = platform::OwnedFd(
          ::openat(folder.get(), socket_.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!named) co_return;
    struct stat st {};
    if (::fstat(named.get(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      TV_WARN(kDoorLog, "the way in to {}: not a socket there; not passed on", socket_.string());
      co_return;
    }
    local::socket session(loop_.io());
    auto [ec] = co_await session.async_connect(local::endpoint(fmt::format("/proc/self/fd/{}", named.get())),
                                               kAwaitTuple);
    named.reset();
    if (ec) co_return;
    co_await (door_pump(client, session) && door_pump(session, client));
  }

  std::filesystem::path socket_;
  DoorLoop<tcp> loop_;
};

Result<std::unique_ptr<NetworkDoor>> open_unix_door(const std::filesystem::path& socket,
                                                    std::uint16_t relay_port, std::vector<ProxyHost> allowed,
                                                    DoorLimits limits, std::string session = {}) {
  auto door = std::make_unique<UnixDoor>(socket, relay_port, std::move(allowed), std::move(limits),
                                         std::move(session));
  if (auto listening = door->listen(); !listening) return fail(std::move(listening.error()));
  return std::unique_ptr<NetworkDoor>(std::move(door));
}

}  // namespace

Result<std::unique_ptr<NetworkDoor>> open_relay(const std::filesystem::path& socket, std::uint16_t port,
                                                DoorLimits limits, std::string session) {
  return open_unix_door(socket, port, {}, std::move(limits), std::move(session));
}

Result<std::unique_ptr<NetworkDoor>> open_engine_proxy(const std::filesystem::path& socket,
                                                       std::vector<ProxyHost> allowed, DoorLimits limits) {
  return open_unix_door(socket, 0, std::move(allowed), std::move(limits));
}

Result<std::unique_ptr<NetworkDoor>> open_way_in(std::uint16_t port, const std::filesystem::path& socket) {
  auto door = std::make_unique<WayIn>(socket);
  if (auto listening = door->listen(port); !listening) return fail(std::move(listening.error()));
  return std::unique_ptr<NetworkDoor>(std::move(door));
}

}  // namespace tavrin::utils
