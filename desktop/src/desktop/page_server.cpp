#include "desktop/page_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "base/random.h"
#include "desktop/app_threads.h"
#include "desktop/bridge_script.h"
#include "desktop/shell.h"
#include "desktop/web_assets.h"
#include "platform/connection_table.h"
#include "text/percent_decode.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace tavrin::desktop {
namespace {

// Idle and half-sent requests are closed, and at most this many connections are open (the one
// waiting longest for a request makes room), so idle clients cannot wear the application down.
constexpr std::size_t kMostConnections = 64;
constexpr auto kIdleLimit = 60s;
constexpr auto kRequestReadLimit = 20s;
constexpr auto kKeepAliveEvery = 15s;
// A page's request body; a larger one is answered 413 and the connection ends.
constexpr std::size_t kBodyLimit = std::size_t{1} << 20;
// What is read and dropped of a refused body before the connection closes, so the page reads
// the answer instead of a reset connection.
constexpr std::size_t kMostDrained = std::size_t{16} << 20;
constexpr auto kDrainLimit = 5s;

// Texts handed from other threads to one connection, which waits for them on its strand.
class Mailbox : public std::enable_shared_from_this<Mailbox> {
 public:
  explicit Mailbox(asio::any_io_executor executor) : bell_(std::move(executor)) {}
  // Any thread.
  void put(std::string text) {
    {
      std::lock_guard lock(lock_);
      items_.push_back(std::move(text));
    }
    asio::post(bell_.get_executor(), [self = shared_from_this()] { self->bell_.cancel(); });
  }
  // The next text, or none when nothing came within `wait`. On the connection's strand.
  asio::awaitable<std::optional<std::string>> take(std::chrono::steady_clock::duration wait) {
    for (;;) {
      if (auto item = pop()) co_return item;
      bell_.expires_after(wait);
      auto [ec] = co_await bell_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (!ec) co_return pop();
    }
  }

 private:
  std::optional<std::string> pop() {
    std::lock_guard lock(lock_);
    if (items_.empty()) return std::nullopt;
    std::string item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  std::mutex lock_;
  std::deque<std::string> items_;
  asio::steady_timer bell_;
};

struct Events {
  std::mutex lock;
  std::set<std::string, std::less<>> listened;
  std::vector<std::shared_ptr<Mailbox>> subscribers;
};

// Never destroyed, as the serving thread that uses it may outlive the exit's clean-up.
Events& events() {
  static auto* e = new Events;
  return *e;
}

std::string random_token() {
  unsigned char bytes[16];
  // A guessable token would let any local page drive the app; refuse to start without one.
  if (!os_random_bytes(bytes, sizeof bytes))
    throw std::runtime_error("the operating system's random source is unavailable");
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

using Request = http::request<http::string_body>;

// The shell as the page server's callers see it: the same window and event loop, but a page in
// another browser is not the window's web view, so a picture of the window is not theirs to take.
class PageCallerShell final : public Shell {
 public:
  explicit PageCallerShell(Shell& shell) : shell_(shell) {}
  void hide_window() override { shell_.hide_window(); }
  bool window_visible() const override { return shell_.window_visible(); }
  void raise_window() override { shell_.raise_window(); }
  void emit(std::string_view event, std::string_view payload_json, std::function<void(bool)> done) override {
    shell_.emit(event, payload_json, std::move(done));
  }
  void post_to_main(std::function<void()> work) override { shell_.post_to_main(std::move(work)); }
  void exit_loop(int code) override { shell_.exit_loop(code); }
  std::int64_t native_window_id() const override { return shell_.native_window_id(); }
  std::optional<std::filesystem::path> resource_dir() const override { return shell_.resource_dir(); }

 private:
  Shell& shell_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(const CommandTable& commands, Shell& shell, unsigned short port, std::string token)
      : commands_(commands),
        shell_(shell),
        port_(port),
        token_(std::move(token)),
        connections_(kMostConnections) {}

  const std::string& token() const { return token_; }

  // Registers an accepted connection and serves it on a strand of its own; at the cap the table
  // makes room or the connection is closed at once.
  void start(tcp::socket socket) {
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    std::weak_ptr<beast::tcp_stream> weak = stream;
    auto executor = stream->get_executor();
    auto id = connections_.admit([executor, weak] {
      asio::post(executor, [weak] {
        if (auto s = weak.lock()) s->close();
      });
    });
    if (!id) return;  // every open connection is busy: this one closes with `stream`
    asio::co_spawn(executor, serve(shared_from_this(), std::move(stream), *id), asio::detached);
  }

 private:
  static asio::awaitable<void> serve(std::shared_ptr<Server> self, std::shared_ptr<beast::tcp_stream> owned,
                                     std::uint64_t id) {
    struct Leave {
      Server& server;
      std::uint64_t id;
      ~Leave() { server.connections_.remove(id); }
    } leave{*self, id};
    beast::tcp_stream& stream = *owned;
    beast::flat_buffer buffer;
    for (;;) {
      Request req;
      std::optional<std::uint64_t> declared;
      const ReadOutcome read = co_await self->read_request(id, stream, buffer, req, declared);
      if (read == ReadOutcome::ended) break;
      if (read == ReadOutcome::bad || read == ReadOutcome::head_too_large) {
        // Answered as the service answers a request it cannot read, then the connection ends.
        req.version(11);
        req.keep_alive(false);
        co_await send_plain(stream, req,
                            read == ReadOutcome::bad ? http::status::bad_request
                                                     : http::status::request_header_fields_too_large,
                            read == ReadOutcome::bad ? "bad request" : "request header fields too large");
        // What the peer still sends is read and dropped, so it reads the answer, not a reset.
        co_await drain(stream, buffer);
        break;
      }
      if (auto unclear = unclear_header(req)) {
        req.keep_alive(false);
        co_await send_plain(stream, req, http::status::bad_request, *unclear);
        break;
      }
      if (read == ReadOutcome::too_large) {
        // The body is read to its end and dropped first where it is not huge: a browser still
        // sending it reports a closed connection, not the answer.
        const bool whole = declared && *declared <= kMostDrained && co_await drop(stream, buffer, *declared);
        req.keep_alive(false);
        if (co_await send_plain(stream, req, http::status::payload_too_large, "request body too large") &&
            !whole)
          co_await drain(stream, buffer);
        break;
      }
      if (!self->trusted(req)) {
        req.keep_alive(false);  // the connection ends with this answer
        co_await send_plain(stream, req, http::status::forbidden, "refused: not this server's page");
        break;
      }
      std::string target(req.target());
      std::string prefix = "/" + self->token_ + "/";
      if (!target.starts_with(prefix)) {
        if (!co_await send_plain(stream, req, http::status::not_found, "not found")) break;
        continue;
      }
      std::string rest = target.substr(prefix.size());
      if (auto q = rest.find('?'); q != std::string::npos) rest.resize(q);
      if (is_bridge_route(rest) && !from_app_page(req)) {
        req.keep_alive(false);
        co_await send_plain(stream, req, http::status::forbidden, "refused: not this server's page");
        break;
      }
      if (req.method() == http::verb::get && rest == "events") {
        co_await stream_events(stream);
        break;
      }
      if (!co_await self->answer(stream, req, rest) || !req.keep_alive()) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  enum class ReadOutcome { request, too_large, head_too_large, bad, ended };

  // A connection that ended or timed out, as opposed to bytes that are no HTTP request.
  static bool quiet_close(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
           ec == asio::error::broken_pipe || ec == beast::error::timeout || ec == asio::error::bad_descriptor;
  }
  static ReadOutcome failed_read(const beast::error_code& ec) {
    if (quiet_close(ec)) return ReadOutcome::ended;
    return ec == http::error::header_limit ? ReadOutcome::head_too_large : ReadOutcome::bad;
  }

  // Why a request that names two hosts or two origins is refused (the check would read one and
  // the browser or a proxy may have meant the other), or none.
  static std::optional<std::string> unclear_header(const Request& req) {
    if (req.count(http::field::host) > 1) return "More than one Host header";
    if (req.count(http::field::origin) > 1) return "More than one Origin header";
    return std::nullopt;
  }

  // Waits for the first byte of the next request (at most the idle limit), then for the whole
  // request (at most the read limit); the connection may be closed for room meanwhile. A body
  // over the limit leaves `req` with its head only.
  asio::awaitable<ReadOutcome> read_request(std::uint64_t id, beast::tcp_stream& stream,
                                            beast::flat_buffer& buffer, Request& req,
                                            std::optional<std::uint64_t>& declared) {
    connections_.set_waiting(id, platform::ConnectionTable::Clock::now());
    if (buffer.size() == 0) {
      stream.expires_after(kIdleLimit);
      auto [ec, n] =
          co_await stream.async_read_some(buffer.prepare(4096), asio::as_tuple(asio::use_awaitable));
      if (ec) co_return ReadOutcome::ended;
      buffer.commit(n);
    }
    stream.expires_after(kRequestReadLimit);
    // The head first: a declared length over the limit is refused before any body is read.
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto [head_ec, head_n] =
        co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (head_ec) {
      stream.expires_never();
      co_return failed_read(head_ec);
    }
    if (parser.content_length() && *parser.content_length() > kBodyLimit) {
      stream.expires_never();
      declared = *parser.content_length();
      req = parser.release();
      co_return ReadOutcome::too_large;
    }
    parser.body_limit(kBodyLimit);  // a chunked body stops at the limit as it arrives
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    stream.expires_never();
    if (ec == http::error::body_limit) {
      req = parser.release();
      co_return ReadOutcome::too_large;
    }
    if (ec) co_return failed_read(ec);
    req = parser.release();
    connections_.set_waiting(id, std::nullopt);
    co_return ReadOutcome::request;
  }

  // Reads and drops the rest of a body of `length` bytes (some may be in `buffer`) within the
  // drain limit; false when the peer stopped or took too long.
  static asio::awaitable<bool> drop(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                    std::uint64_t length) {
    std::uint64_t left = length > buffer.size() ? length - buffer.size() : 0;
    buffer.clear();
    stream.expires_after(kDrainLimit);
    while (left > 0) {
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(std::min<std::uint64_t>(left, 65536)),
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec) co_return false;
      left -= n;
    }
    stream.expires_never();
    co_return true;
  }

  // Reads what the peer still sends, up to a bound, once the answer has gone and the sending
  // side is shut: closing with unread bytes would reset the connection before the peer reads.
  static asio::awaitable<void> drain(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(kDrainLimit);
    for (std::size_t dropped = 0; dropped < kMostDrained;) {
      buffer.clear();
      auto [ec, n] =
          co_await stream.async_read_some(buffer.prepare(65536), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      dropped += n;
    }
    stream.expires_never();
  }

  static bool is_bridge_route(std::string_view rest) {
    return rest == "events" || rest.starts_with("invoke/") || rest.starts_with("listen/");
  }

  // A browser says who asks: the bridge answers a script of the app's own page (a fetch of the
  // same origin), never a frame, a form, a link or a page of another site. Local clients that
  // are no browser send neither header.
  static bool from_app_page(const Request& req) {
    auto site = req.find("Sec-Fetch-Site");
    if (site != req.end() && site->value() != "same-origin") return false;
    auto dest = req.find("Sec-Fetch-Dest");
    return dest == req.end() || dest->value() == "empty";
  }

  bool trusted(const Request& req) const {
    std::string host(req[http::field::host]);
    if (host != fmt::format("127.0.0.1:{}", port_) && host != fmt::format("localhost:{}", port_))
      return false;
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    std::string o(origin->value());
    return o == fmt::format("http://127.0.0.1:{}", port_) || o == fmt::format("http://localhost:{}", port_);
  }

  template <class Body>
  static asio::awaitable<bool> send(beast::tcp_stream& stream, http::response<Body>& res) {
    res.prepare_payload();
    auto [ec, n] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  static asio::awaitable<bool> send_plain(beast::tcp_stream& stream, const Request& req, http::status status,
                                          std::string text) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(text);
    co_return co_await send(stream, res);
  }

  asio::awaitable<bool> answer(beast::tcp_stream& stream, const Request& req, const std::string& rest) {
    if (req.method() == http::verb::post && rest.starts_with("invoke/")) {
      std::string reply = co_await invoke(text::percent_decode(rest.substr(7)), req, stream.get_executor());
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      res.body() = std::move(reply);
      co_return co_await send(stream, res);
    }
    if (req.method() == http::verb::post && rest.starts_with("listen/")) {
      {
        std::lock_guard lock(events().lock);
        events().listened.insert(text::percent_decode(rest.substr(7)));
      }
      co_return co_await send_plain(stream, req, http::status::ok, "ok");
    }
    if (req.method() != http::verb::get)
      co_return co_await send_plain(stream, req, http::status::method_not_allowed, "no");
    std::string key = "/" + (rest.empty() ? std::string("index.html") : rest);
    std::optional<std::string> body = load_web_asset(key);
    if (!body) co_return co_await send_plain(stream, req, http::status::not_found, "not found");
    if (key == "/index.html") {
      // The page server's pages reach the application through the HTTP bridge, loaded first.
      auto at = body->find("<script");
      body->insert(at == std::string::npos ? 0 : at,
                   "<script src=\"" + std::string(kPageServerBridgeKey.substr(1)) + "\"></script>\n");
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, web_content_type(key));
    res.set(http::field::cache_control, "no-store");
    if (key == "/index.html") res.set("Content-Security-Policy", web_content_policy());
    res.keep_alive(req.keep_alive());
    res.body() = std::move(*body);
    co_return co_await send(stream, res);
  }

  // Runs the command like the window's bridge does (direct ones on the main thread); the
  // connection waits for its answer without holding a thread.
  asio::awaitable<std::string> invoke(std::string name, const Request& req, asio::any_io_executor executor) {
    auto box = std::make_shared<Mailbox>(executor);
    Invocation call;
    call.name = name;
    call.payload = req.body();
    call.bytes_payload = req[http::field::content_type] == "application/octet-stream";
    call.reply = Reply([box](bool ok, std::string text) {
      box->put(ok ? fmt::format("{{\"ok\":true,\"value\":{}}}", text)
                  : nlohmann::json{{"ok", false}, {"error", text}}.dump());
    });
    shell_.post_to_main([this, call = std::move(call)]() mutable {
      std::string n = call.name;
      Reply r = call.reply;
      if (!dispatch_command(commands_, shell_, std::move(call))) r.reject(command_not_found_text(n));
    });
    for (;;)
      if (auto reply = co_await box->take(1h)) co_return std::move(*reply);
  }

  static asio::awaitable<void> stream_events(beast::tcp_stream& stream) {
    auto me = std::make_shared<Mailbox>(stream.get_executor());
    {
      std::lock_guard lock(events().lock);
      events().subscribers.push_back(me);
    }
    std::string chunk =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: "
        "keep-alive\r\n\r\n: "
        "open\n\n";
    for (;;) {
      auto [ec, n] =
          co_await asio::async_write(stream, asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      // A comment now and then finds a page that went away.
      chunk = (co_await me->take(kKeepAliveEvery)).value_or(": keep-alive\n\n");
    }
    std::lock_guard lock(events().lock);
    std::erase(events().subscribers, me);
  }

  const CommandTable& commands_;
  Shell& shell_;
  unsigned short port_;
  std::string token_;
  platform::ConnectionTable connections_;
};

// Accepts with close-on-exec set at once (Asio's own accept cannot), so no child started in the
// meantime holds a connection, and hands each connection to the server.
asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<Server> server) {
  for (;;) {
    auto [ec] = co_await acceptor->async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    for (;;) {
      int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;  // none waiting, or out of descriptors until some connection ends
      tcp::socket socket(asio::make_strand(acceptor->get_executor()));
      beast::error_code assigned;
      socket.assign(tcp::v4(), fd, assigned);
      if (assigned) {
        ::close(fd);
        continue;
      }
      server->start(std::move(socket));
    }
    if (errno == EMFILE || errno == ENFILE) {
      asio::steady_timer pause(acceptor->get_executor(), 1s);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
}

}  // namespace

bool page_server_emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(events().lock);
  if (events().subscribers.empty() || !events().listened.contains(event)) return false;
  std::string chunk = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
  for (auto& s : events().subscribers) s->put(chunk);
  return true;
}

std::optional<std::string> start_page_server(const CommandTable& commands, Shell& shell) {
  // Never destroyed: its thread may still be serving while the process exits.
  static auto* io = new asio::io_context;
  auto acceptor = std::make_shared<tcp::acceptor>(*io);
  beast::error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  // Opened close-on-exec: the service we start must never hold our listening socket.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  acceptor->assign(at.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::nullopt;
  }
  acceptor->bind(at, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  unsigned short port = acceptor->local_endpoint().port();
  auto* caller_shell = new PageCallerShell(shell);  // lives for the process, as the server does
  auto server = std::make_shared<Server>(commands, *caller_shell, port, random_token());
  asio::co_spawn(*io, accept_loop(acceptor, server), asio::detached);
  // One thread serves every connection; commands run where the window's bridge runs them.
  app_threads().start([](std::stop_token stop) {
    std::stop_callback end(stop, [] { io->stop(); });
    io->run();
  });
  return fmt::format("http://127.0.0.1:{}/{}/index.html", port, server->token());
}

}  // namespace tavrin::desktop
