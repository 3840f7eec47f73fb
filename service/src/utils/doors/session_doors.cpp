#include "utils/doors/session_doors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/crypto.h"
#include "base/log.h"
#include "text/case.h"
#include "utils/files/atomic_write.h"
#include "utils/files/io_error.h"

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

std::optional<std::uint16_t> door_port_number(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "host:port" or "[v6]:port" into its parts; none without a valid port or a host of good
// syntax ("*.<name>" too where `wildcard` allows it: an entry of a list).
std::optional<ProxyHost> door_host_and_port(std::string_view text, bool wildcard = false) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  auto number = door_port_number(port);
  if (host.empty() || !number) return std::nullopt;
  const std::string_view name = wildcard && host.starts_with("*.") ? host.substr(2) : host;
  if (!proxy_host_syntax_ok(name)) return std::nullopt;
  return ProxyHost{text::ascii_lower(host), *number};
}

// How much a tunnel moves, both ways together: `last` is when it last completed another
// kTunnelLeastBytes. A byte now and then never moves it, so a trickle cannot hold a tunnel open.
constexpr std::size_t kTunnelLeastBytes = 1024;
struct TunnelPace {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  std::size_t since = 0;
  void moved(std::size_t n) {
    since += n;
    if (since < kTunnelLeastBytes) return;
    since = 0;
    last = std::chrono::steady_clock::now();
  }
};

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

// Where one proxy request goes, and what is sent there first.
struct ProxyAsk {
  ProxyHost to;
  bool tunnel = false;  // CONNECT: the client speaks with the host itself once it is told 200
  std::string head;     // otherwise the request rewritten to the host's own form
};

// The request's head (up to and with its empty line) read as a proxy request; the reason as an
// answer's body when it is none.
Result<ProxyAsk> read_proxy_ask(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || last_space == first_space)
    return fail(ErrorKind::invalid_input, "not an HTTP request");
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (!version.starts_with("HTTP/1.")) return fail(ErrorKind::invalid_input, "not an HTTP/1 request");
  if (method == "CONNECT") {
    auto to = door_host_and_port(target);
    if (!to) return fail(ErrorKind::invalid_input, "CONNECT names no host and port");
    return ProxyAsk{std::move(*to), true, {}};
  }
  // The absolute form of a plain HTTP request: "http://host[:port]/path".
  constexpr std::string_view kScheme = "http://";
  if (!text::ascii_lower(target.substr(0, kScheme.size())).starts_with(kScheme))
    return fail(ErrorKind::invalid_input, "only CONNECT and http:// requests go through this proxy");
  std::string_view rest = target.substr(kScheme.size());
  const auto path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  std::string path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (path.starts_with('?')) path = "/" + path;
  if (authority.find('@') != std::string_view::npos)
    return fail(ErrorKind::invalid_input, "a user name in the address is not taken");
  const bool bracketed = authority.starts_with('[');
  const auto colon = authority.rfind(':');
  const bool has_port = colon != std::string_view::npos && (!bracketed || colon > authority.find(']'));
  auto to = door_host_and_port(has_port ? authority : std::string(authority) + ":80");
  if (!to) return fail(ErrorKind::invalid_input, "the address names no host");
  std::string rewritten = fmt::format("{} {} {}\r\n", method, path, version);
  // The headers as they came, but those meant for the proxy.
  std::string_view headers = head.substr(line_end + 2);
  while (!headers.empty()) {
    const auto end = headers.find("\r\n");
    const std::string_view header = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    const std::string name = text::ascii_lower(header.substr(0, header.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization") continue;
    rewritten += std::string(header) + "\r\n";
  }
  return ProxyAsk{std::move(*to), false, std::move(rewritten)};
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

// How long an engine proxy's tunnel may move less than kTunnelLeastBytes:
// QUOBEL_ENGINE_PROXY_IDLE_SECONDS (1 to a day), else five minutes.
std::chrono::milliseconds proxy_idle_time() {
  constexpr std::chrono::milliseconds kDefault = std::chrono::minutes(5);
  const char* text = std::getenv("QUOBEL_ENGINE_PROXY_IDLE_SECONDS");
  if (text == nullptr) return kDefault;
  const std::string_view view(text);
  long seconds = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (ec != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > 86'400)
    return kDefault;
  return std::chrono::seconds(seconds);
}

// The table all doors of this program share.
std::shared_ptr<platform::ConnectionTable> program_door_table() {
  static const auto table = std::make_shared<platform::ConnectionTable>(
      std::max<std::size_t>(platform::default_connection_cap() / 4, 16));
  return table;
}

// Whether a door is still there to close its connections: a table another door shares may ask
// it to close one while it goes.
struct DoorAlive {
  std::mutex lock;
  asio::io_context* io = nullptr;
};

// The session a connection comes from: the network namespace of the process that made it. Each
// session has one of its own, and its sandbox can make no other (no user namespace inside), so
// no round passes for another session. Empty when it cannot be read (that process is gone).
std::string door_peer_session(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return {};
  std::array<char, 64> target{};
  const std::string link = fmt::format("/proc/{}/ns/net", peer.pid);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  return std::string(target.data(), static_cast<std::size_t>(n));
}

// A connection's places in its session's table of the door and the shared one, given back when
// it ends.
class DoorAdmission {
 public:
  DoorAdmission(std::shared_ptr<platform::ConnectionTable> own, platform::ConnectionTable& all)
      : own_(std::move(own)), all_(all) {}
  ~DoorAdmission() {
    if (own_id_) own_->remove(*own_id_);
    if (all_id_) all_.remove(*all_id_);
  }
  DoorAdmission(const DoorAdmission&) = delete;
  DoorAdmission& operator=(const DoorAdmission&) = delete;
  bool admit(const std::function<void()>& close) {
    own_id_ = own_->admit(close);
    if (own_id_) all_id_ = all_.admit(close);
    return own_id_ && all_id_;
  }
  // The connection passes bytes now, and is no longer one that waits for a request head.
  void busy() {
    own_->set_waiting(*own_id_, std::nullopt);
    all_.set_waiting(*all_id_, std::nullopt);
  }

 private:
  std::shared_ptr<platform::ConnectionTable> own_;
  platform::ConnectionTable& all_;
  std::optional<std::uint64_t> own_id_;
  std::optional<std::uint64_t> all_id_;
};

class UnixDoor final : public NetworkDoor {
 public:
  UnixDoor(std::filesystem::path socket, std::uint16_t relay_port, std::vector<ProxyHost> allowed,
           DoorLimits limits)
      : socket_(std::move(socket)),
        relay_port_(relay_port),
        allowed_(std::move(allowed)),
        idle_(limits.idle),
        per_session_(limits.per_session),
        all_(limits.all ? std::move(limits.all) : program_door_table()) {
    alive_->io = &io_;
  }
  ~UnixDoor() override {
    {
      std::lock_guard held(alive_->lock);
      alive_->io = nullptr;
    }
    io_.stop();
    if (thread_.joinable()) thread_.join();
    // Only while it is still this door's: a newer one may have taken the name.
    struct stat st {};
    if (::lstat(socket_.c_str(), &st) == 0 && st.st_ino == inode_ && S_ISSOCK(st.st_mode))
      ::unlink(socket_.c_str());
  }
  const std::filesystem::path& socket() const override { return socket_; }

  Result<void> listen() {
    // Through the folder's descriptor: the path may be longer than a socket address holds.
    const int folder = ::open(socket_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(io_error(errno).context(fmt::format("the folder of {}", socket_.string())));
    const std::string name = socket_.filename().string();
    ::unlinkat(folder, name.c_str(), 0);
    const std::string short_path = fmt::format("/proc/self/fd/{}/{}", folder, name);
    boost::system::error_code ec;
    acceptor_.open(local(), ec);
    if (!ec) acceptor_.bind(local::endpoint(short_path), ec);
    // The folder is the owner's alone, so nobody connects before the socket is made private too.
    struct stat st {};
    if (!ec && (::fchmodat(folder, name.c_str(), 0600, 0) != 0 ||
                ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0))
      ec = boost::system::error_code(errno, boost::system::system_category());
    inode_ = st.st_ino;
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    ::close(folder);
    if (ec) return fail(io_error(ec.value()).context(fmt::format("listening on {}", socket_.string())));
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, client] = co_await acceptor_.async_accept(kAwaitTuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        TV_WARN(kDoorLog, "{}: {}", socket_.string(), ec.message());
        asio::steady_timer pause(io_, std::chrono::seconds(1));
        co_await pause.async_wait(kAwaitTuple);
        continue;
      }
      auto admission =
          std::make_shared<DoorAdmission>(session_table(door_peer_session(client.native_handle())), *all_);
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
        continue;
      }
      full_said_ = false;
      asio::co_spawn(io_, relay_port_ ? relay(shared, admission) : proxy(shared, admission), asio::detached);
    }
  }

  // The table of the session `key` in this door, made at its first connection; it goes with the
  // session's last.
  std::shared_ptr<platform::ConnectionTable> session_table(const std::string& key) {
    std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<platform::ConnectionTable>& slot = sessions_[key];
    auto table = slot.lock();
    if (!table) {
      table = std::make_shared<platform::ConnectionTable>(per_session_);
      slot = table;
    }
    return table;
  }

  asio::awaitable<void> relay(std::shared_ptr<local::socket> held, std::shared_ptr<DoorAdmission> admission) {
    admission->busy();
    local::socket& client = *held;
    auto upstream = co_await door_connect("127.0.0.1", relay_port_);
    if (!upstream) co_return;
    co_await (door_pump(client, *upstream) && door_pump(*upstream, client));
  }

  asio::awaitable<void> proxy(std::shared_ptr<local::socket> held, std::shared_ptr<DoorAdmission> admission) {
    local::socket& client = *held;
    std::string buffered;
    auto dynamic = asio::dynamic_buffer(buffered, kProxyHeadLimit);
    asio::steady_timer timer(io_);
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

  // Before the loop: the connections' coroutines, which the loop's end destroys, give their
  // places back to the tables.
  std::filesystem::path socket_;
  std::uint16_t relay_port_ = 0;
  std::vector<ProxyHost> allowed_;
  std::chrono::milliseconds idle_;
  std::size_t per_session_;
  std::map<std::string, std::weak_ptr<platform::ConnectionTable>> sessions_;  // the accept loop's own
  std::shared_ptr<platform::ConnectionTable> all_;
  std::shared_ptr<DoorAlive> alive_ = std::make_shared<DoorAlive>();
  ino_t inode_ = 0;
  bool full_said_ = false;  // the accept loop's own
  asio::io_context io_;
  local::acceptor acceptor_{io_};
  std::thread thread_;
};

// A way in: the host's 127.0.0.1:<port>, each connection passed on to the unix socket a session
// makes (its engine's sign-in callback, which the person's browser calls).
class WayIn final : public NetworkDoor {
 public:
  explicit WayIn(std::filesystem::path socket) : socket_(std::move(socket)) {}
  ~WayIn() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  const std::filesystem::path& socket() const override { return socket_; }

  Result<void> listen(std::uint16_t port) {
    boost::system::error_code ec;
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(io_error(ec.value()).context(fmt::format("listening on 127.0.0.1:{}", port)));
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, client] = co_await acceptor_.async_accept(kAwaitTuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      asio::co_spawn(io_, pass_in(std::move(client)), asio::detached);
    }
  }
  asio::awaitable<void> pass_in(tcp::socket client) {
    // Through the folder's descriptor: the path may be longer than a socket address holds. The
    // session writes its folder: the name is opened through no link and must be a socket, which
    // is then reached as opened.
    const int folder = ::open(socket_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) co_return;
    const int named = ::openat(folder, socket_.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (named < 0) co_return;
    struct stat st {};
    if (::fstat(named, &st) != 0 || !S_ISSOCK(st.st_mode)) {
      TV_WARN(kDoorLog, "the way in to {}: not a socket there; not passed on", socket_.string());
      ::close(named);
      co_return;
    }
    local::socket session(io_);
    auto [ec] =
        co_await session.async_connect(local::endpoint(fmt::format("/proc/self/fd/{}", named)), kAwaitTuple);
    ::close(named);
    if (ec) co_return;
    co_await (door_pump(client, session) && door_pump(session, client));
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
  std::filesystem::path socket_;
};

Result<std::unique_ptr<NetworkDoor>> open_unix_door(const std::filesystem::path& socket,
                                                    std::uint16_t relay_port, std::vector<ProxyHost> allowed,
                                                    DoorLimits limits) {
  auto door = std::make_unique<UnixDoor>(socket, relay_port, std::move(allowed), std::move(limits));
  if (auto listening = door->listen(); !listening) return fail(std::move(listening.error()));
  return std::unique_ptr<NetworkDoor>(std::move(door));
}

}  // namespace

std::vector<ProxyHost> parse_proxy_hosts(std::string_view list) {
  std::vector<ProxyHost> hosts;
  while (!list.empty()) {
    const auto end = list.find_first_of(", \t\n");
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (auto host = door_host_and_port(entry, true)) hosts.push_back(std::move(*host));
  }
  return hosts;
}

bool proxy_host_syntax_ok(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.find(':') != std::string_view::npos) {
    // An IPv6 address (written in brackets in a request); no zone, no other character.
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    boost::system::error_code ec;
    asio::ip::make_address_v6(std::string(host), ec);
    return !ec;
  }
  // A name, or an IPv4 address in dotted form, which is one in this syntax too. A trailing dot
  // is a name's own spelling; it matches no entry without one.
  std::string_view rest = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  if (rest.empty()) return false;
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
        return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool proxy_admits(const std::vector<ProxyHost>& allowed, std::string_view host, std::uint16_t port) {
  if (!proxy_host_syntax_ok(host)) return false;
  const std::string name = text::ascii_lower(host);
  for (const ProxyHost& entry : allowed) {
    if (entry.port != port) continue;
    if (entry.host == name) return true;
    if (entry.host.starts_with("*.")) {
      const std::string_view domain = std::string_view(entry.host).substr(1);  // ".example.org"
      if (name.size() > domain.size() && name.ends_with(domain)) return true;
    }
  }
  return false;
}

Result<std::unique_ptr<NetworkDoor>> open_relay(const std::filesystem::path& socket, std::uint16_t port,
                                                DoorLimits limits) {
  return open_unix_door(socket, port, {}, std::move(limits));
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

struct SessionDoors::State {
  std::filesystem::path folder;
  struct Open {
    std::string target;
    std::unique_ptr<NetworkDoor> door;
  };
  std::map<std::string, Open, std::less<>> doors;
  std::optional<std::uint16_t> api_port;
  std::optional<std::uint16_t> ollama_port;
  int folder_lock = -1;  // held open while the program runs: its lock keeps the folder this run's
  std::optional<std::uint16_t> earlier_api_port;  // what the run that left the folder listened on
  std::string vault_key;                          // none: the program's doors, of no vault
  ~State() {
    doors.clear();
    if (folder_lock >= 0) ::close(folder_lock);
  }
};

namespace {

constexpr std::string_view kDoorsPrefix = "quobel-network-";

// The doors' folders of this user's programs that ended without removing theirs.
void remove_ended_doors(const std::filesystem::path& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kDoorsPrefix)) continue;
    int pid = 0;
    const std::string_view digits = std::string_view(name).substr(kDoorsPrefix.size());
    auto [at, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (parsed != std::errc() || at != digits.data() + digits.size() || pid == ::getpid() || pid <= 0)
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(pid, 0) == 0 || errno == EPERM) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// A program name as a folder's: letters, digits, '-' and '_' only; none when nothing is left.
std::string program_folder_name(std::string_view name) {
  std::string out;
  for (const char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  // Digits alone would read as a pid's folder, which another program sweeps.
  if (out.find_first_not_of("0123456789") == std::string::npos) out.clear();
  return out.substr(0, 64);
}

// "quobel-network-<program name>", and "-<vault key>" after it for a vault's; none for a program
// whose name leaves nothing. A key too long for a folder's name keeps its start and a digest.
std::optional<std::string> program_doors_name(const std::string& vault_key) {
  const std::string program = program_folder_name(program_invocation_short_name);
  if (program.empty()) return std::nullopt;
  std::string name = std::string(kDoorsPrefix) + program;
  if (vault_key.empty()) return name;
  constexpr std::size_t kKeyRoom = 160;
  if (vault_key.size() <= kKeyRoom) return name + "-" + vault_key;
  return fmt::format("{}-{}-{}", name, vault_key.substr(0, kKeyRoom - 33),
                     crypto::digest_hex(crypto::Hash::sha256, vault_key).substr(0, 32));
}

constexpr std::string_view kApiPortFile = "api-port";

// The port an earlier run wrote in the folder it held (`folder`: its descriptor); none when there
// is none or it is not a port.
std::optional<std::uint16_t> read_api_port(int folder) {
  const int fd = ::openat(folder, kApiPortFile.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::array<char, 16> text{};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n <= 0 || static_cast<std::size_t>(n) == text.size()) return std::nullopt;
  std::string_view digits(text.data(), static_cast<std::size_t>(n));
  if (digits.ends_with('\n')) digits.remove_suffix(1);
  return door_port_number(digits);
}

// Kept in the folder for the next run: the sessions this one leaves running reach the API on
// this port alone.
void write_api_port(const std::filesystem::path& folder, std::uint16_t port) {
  if (auto written = atomic_write_file_blocking(folder / kApiPortFile, fmt::format("{}\n", port)); !written)
    TV_WARN(kDoorLog, "the sessions' API port cannot be kept for the next run: {}",
            written.error().to_string());
}

// Where the doors' folders are: the runtime folder, else the temporary one.
std::filesystem::path doors_base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, ec)) return runtime;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return base.empty() ? std::filesystem::path("/tmp") : base;
}

// `folder` made when missing, checked to be this user's private folder (no link), and locked
// for this run: its descriptor, which holds the lock while the program runs; busy when another
// running program holds it.
Result<int> hold_doors_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(io_error(errno).context(fmt::format("making {}", folder.string())));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno).context(fmt::format("opening {}", folder.string())));
  // One made by someone else in a shared temporary folder is not ours to use.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return fail(ErrorKind::io, fmt::format("{} is not a private folder of this user's", folder.string()));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return fail(ErrorKind::busy, fmt::format("{} is another program's", folder.string()));
    return fail(io_error(error).context(fmt::format("locking {}", folder.string())));
  }
  return fd;
}

}  // namespace

SessionDoors& SessionDoors::of_this_program() {
  // Never destroyed: its doors serve until the program ends, whatever ends it.
  static SessionDoors* const doors = new SessionDoors();
  return *doors;
}

SessionDoors::SessionDoors() = default;
SessionDoors::~SessionDoors() = default;

Result<std::filesystem::path> SessionDoors::folder() {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  if (!state_->folder.empty()) return state_->folder;
  const std::filesystem::path base = doors_base();
  remove_ended_doors(base);
  // The program's own name first: sessions still running from an earlier run of it bound that
  // folder, so its doors opened again there reach them. Held by a run still going, the folder
  // is this run's alone.
  std::vector<std::string> names;
  if (auto own = program_doors_name(state_->vault_key)) names.push_back(std::move(*own));
  names.push_back(fmt::format("{}{}", kDoorsPrefix, ::getpid()));
  std::string reason;
  for (const std::string& name : names) {
    auto held_folder = hold_doors_folder(base / name);
    if (held_folder) {
      state_->folder = base / name;
      state_->folder_lock = *held_folder;
      state_->earlier_api_port = read_api_port(*held_folder);
      if (state_->api_port) write_api_port(state_->folder, *state_->api_port);
      return state_->folder;
    }
    reason = held_folder.error().to_string();
  }
  return fail(ErrorKind::io, reason);
}

namespace {

std::string hosts_text(const std::vector<ProxyHost>& hosts) {
  std::string text;
  for (const ProxyHost& host : hosts) text += fmt::format("{}:{},", host.host, host.port);
  return text;
}

}  // namespace

Result<void> SessionDoors::open_door(std::string_view name, std::string target, bool frees_first,
                                     const DoorOpener& open) {
  auto at = folder();
  if (!at) return fail(std::move(at.error()));
  std::lock_guard held(lock_);
  if (auto open_now = state_->doors.find(name);
      open_now != state_->doors.end() && open_now->second.target == target)
    return {};
  if (frees_first) state_->doors.erase(std::string(name));
  auto door = open(*at / name);
  if (!door) return fail(std::move(door.error()));
  state_->doors[std::string(name)] = {std::move(target), std::move(*door)};
  return {};
}

Result<void> SessionDoors::proxy(std::string_view name, std::vector<ProxyHost> allowed) {
  std::string target = "proxy " + hosts_text(allowed);
  return open_door(name, std::move(target), false, [&](const std::filesystem::path& socket) {
    DoorLimits limits;
    limits.idle = proxy_idle_time();
    return open_engine_proxy(socket, std::move(allowed), std::move(limits));
  });
}

Result<void> SessionDoors::relay(std::string_view name, std::uint16_t port) {
  return open_door(name, fmt::format("relay {}", port), false,
                   [&](const std::filesystem::path& socket) { return open_relay(socket, port); });
}

Result<void> SessionDoors::way_in(std::string_view name, std::uint16_t port) {
  // The port is the host's: one held by the door of an earlier session of the name goes first.
  return open_door(name, fmt::format("way in {}", port), true,
                   [&](const std::filesystem::path& socket) { return open_way_in(port, socket); });
}

void SessionDoors::belong_to(std::string_view vault_key) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  if (!state_->folder.empty()) return;
  // A name of one folder within the base: the key is a file name already, but never a path.
  std::string key(vault_key);
  std::replace(key.begin(), key.end(), '/', '_');
  std::replace(key.begin(), key.end(), '\0', '_');
  state_->vault_key = std::move(key);
}

void SessionDoors::set_api_port(std::uint16_t port) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  state_->api_port = port;
  if (!state_->folder.empty()) write_api_port(state_->folder, port);
}

std::optional<std::uint16_t> SessionDoors::earlier_api_port() {
  // Only a folder an earlier run left is taken now: one is made for the first session alone.
  {
    std::lock_guard held(lock_);
    if (!state_ || state_->folder.empty()) {
      const auto own = program_doors_name(state_ ? state_->vault_key : std::string());
      struct stat st {};
      if (!own || ::lstat((doors_base() / *own).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    }
  }
  if (!folder()) return std::nullopt;
  std::lock_guard held(lock_);
  return state_->earlier_api_port;
}

std::optional<std::uint16_t> SessionDoors::api_port() {
  std::lock_guard held(lock_);
  return state_ ? state_->api_port : std::nullopt;
}

void SessionDoors::set_ollama_port(std::uint16_t port) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  state_->ollama_port = port;
}

std::optional<std::uint16_t> SessionDoors::ollama_port() {
  std::lock_guard held(lock_);
  return state_ ? state_->ollama_port : std::nullopt;
}

client::SandboxNetworkFacts session_network_facts(std::string_view session, models::AgentHarnessKind engine,
                                                  const std::vector<std::uint16_t>& ways_in) {
  SessionDoors& doors = SessionDoors::of_this_program();
  client::SandboxNetworkFacts facts;
  auto folder = doors.folder();
  if (!folder) {
    TV_WARN(kDoorLog, "the sessions' network doors cannot be made: {}", folder.error().to_string());
    return facts;
  }
  const std::filesystem::path own = *folder / session;
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    TV_WARN(kDoorLog, "the doors of {} cannot be made: {}", own.string(), io_error(errno).to_string());
    return facts;
  }
  facts.doors = own;
  for (const bool installing : {false, true}) {
    std::vector<ProxyHost> hosts;
    for (const std::string& entry : client::engine_proxy_hosts(engine, installing))
      for (ProxyHost& host : parse_proxy_hosts(entry)) hosts.push_back(std::move(host));
    const std::string door =
        fmt::format("{}/{}", session, installing ? client::kInstallProxyDoor : client::kEngineProxyDoor);
    if (auto opened = doors.proxy(door, std::move(hosts)); !opened)
      TV_WARN(kDoorLog, "the sessions' door {} cannot be opened: {}", door, opened.error().to_string());
  }
  for (std::uint16_t port : ways_in) {
    const std::string door = fmt::format("{}/{}", session, client::way_in_door(port));
    if (auto opened = doors.way_in(door, port); !opened)
      TV_WARN(kDoorLog, "the way in to {} on port {} cannot be opened: {}", session, port,
              opened.error().to_string());
    else
      facts.ways_in.push_back(port);
  }
  return facts;
}

}  // namespace tavrin::utils

namespace tavrin::utils {

client::SandboxNetworkFacts engine_network_facts(models::AgentHarnessKind engine) {
  SessionDoors& doors = SessionDoors::of_this_program();
  client::SandboxNetworkFacts facts;
  auto folder = doors.folder();
  if (!folder) {
    TV_WARN(kDoorLog, "the sessions' network doors cannot be made: {}", folder.error().to_string());
    return facts;
  }
  facts.doors = *folder;
  for (const bool installing : {false, true}) {
    std::vector<ProxyHost> hosts;
    for (const std::string& entry : client::engine_proxy_hosts(engine, installing))
      for (ProxyHost& host : parse_proxy_hosts(entry)) hosts.push_back(std::move(host));
    const std::string_view door = installing ? client::kInstallProxyDoor : client::kEngineProxyDoor;
    if (auto opened = doors.proxy(door, std::move(hosts)); !opened)
      TV_WARN(kDoorLog, "the sessions' door {} cannot be opened: {}", door, opened.error().to_string());
  }
  return facts;
}

}  // namespace tavrin::utils
