#include "daemon/server/http_server.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <atomic>
#include <exception>

#include "base/error.h"
#include "base/log.h"
#include "daemon/runtime_watch/inflight_requests.h"
#include "daemon/server/caller_check.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/round_caller.h"
#include "platform/connection_table.h"
#include "text/case.h"
#include "text/percent_decode.h"
#include "text/utf8.h"
#include "utils/doors/door_peers.h"
#include "utils/files/io_error.h"
#include "utils/nul_text.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace tavrin::daemon::server {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::http_server";
using platform::ConnectionTable;
using platform::default_connection_cap;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

struct Core {
  Core(asio::io_context& io, std::shared_ptr<const Router> r, std::shared_ptr<DaemonState> s,
       const ServerOptions& o)
      : io(io),
        strand(asio::make_strand(io)),
        acceptor(strand),
        router(std::move(r)),
        state(std::move(s)),
        idle_limit(o.idle_limit),
        head_read_limit(o.head_read_limit),
        body_read_limit(o.body_read_limit),
        connections(o.max_connections ? o.max_connections : default_connection_cap(), o.max_event_streams) {}
  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;  // the acceptor's, shared with abort()
  tcp::acceptor acceptor;
  std::shared_ptr<const Router> router;
  std::shared_ptr<DaemonState> state;
  CallerPolicy policy;
  std::atomic<bool> aborted{false};
  std::chrono::milliseconds idle_limit;
  std::chrono::milliseconds head_read_limit;
  std::chrono::milliseconds body_read_limit;
  ConnectionTable connections;
  std::atomic<bool> at_cap{false};  // for one log line per stretch at the cap
};

class Task final : public ServerTask {
 public:
  explicit Task(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void abort() override {
    if (core_->aborted.exchange(true)) return;
    asio::post(core_->strand, [core = core_] {
      boost::system::error_code ignored;
      core->acceptor.close(ignored);
    });
  }

 private:
  std::shared_ptr<Core> core_;
};

// A streamed body that ends by itself holds what it reads from (an index snapshot) until it is
// written: a client that takes no bytes for this long is dropped.
constexpr std::chrono::seconds kBodyWriteLimit{60};

// Body chunks of a streamed response, in HTTP/1.1 chunked encoding; to an HTTP/1.0 client,
// which knows no chunks, as plain bytes ended by closing the connection. With `bounded`, each
// write must finish within kBodyWriteLimit.
class ChunkedBody final : public BodyStream {
 public:
  ChunkedBody(beast::tcp_stream& stream, bool chunked, bool bounded)
      : stream_(stream), chunked_(chunked), bounded_(bounded) {}
  asio::awaitable<bool> write(std::string chunk) override { co_return co_await write_bytes(chunk); }
  asio::awaitable<bool> write_bytes(std::string_view bytes) override {
    if (!ok_ || bytes.empty()) co_return ok_;
    if (bounded_) stream_.expires_after(kBodyWriteLimit);
    auto [ec, n] = chunked_ ? co_await asio::async_write(stream_, http::make_chunk(asio::buffer(bytes)),
                                                         asio::as_tuple(asio::use_awaitable))
                            : co_await asio::async_write(stream_, asio::buffer(bytes),
                                                         asio::as_tuple(asio::use_awaitable));
    if (bounded_) stream_.expires_never();
    if (ec) ok_ = false;
    co_return ok_;
  }
  bool ok() const { return ok_; }

 private:
  beast::tcp_stream& stream_;
  bool chunked_;
  bool bounded_;
  bool ok_ = true;
};

HttpRequest request_of(const http::request_parser<http::string_body>& parser) {
  const auto& h = parser.get();
  HttpRequest r;
  r.method = std::string(h.method_string());
  r.target = std::string(h.target());
  size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& field : h) {
    r.headers.emplace_back(text::ascii_lower(field.name_string()), std::string(field.value()));
  }
  return r;
}

// Captures are decoded from percent encoding and must then be UTF-8 without a NUL (they name
// files, sources and periods); the error's text is the 400 answer's.
Result<std::map<std::string, std::string>> decode_captures(const std::map<std::string, std::string>& raw) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : raw) {
    std::string decoded = text::percent_decode_bytes(value, false);
    if (!text::is_valid_utf8(decoded))
      return fail(ErrorKind::invalid_input, "Invalid URL: a path segment is not valid UTF-8");
    if (utils::holds_nul(decoded))
      return fail(ErrorKind::invalid_input, "Invalid URL: a path segment holds a NUL character");
    out.emplace(name, std::move(decoded));
  }
  return out;
}

// Returns once the client has closed its side (or the connection failed); what it sends in the
// meantime is dropped.
asio::awaitable<void> until_client_closes(beast::tcp_stream& stream) {
  std::array<char, 1024> scratch;
  for (;;) {
    auto [ec, n] =
        co_await stream.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

asio::awaitable<bool> write_response(beast::tcp_stream& stream, HttpResponse& res, unsigned version,
                                     bool head, bool keep_alive) {
  if (res.stream && !head) {
    const bool chunked = version >= 11;
    if (!chunked) keep_alive = false;
    http::response<http::empty_body> header{static_cast<http::status>(res.status), version};
    for (const auto& [name, value] : res.headers) header.set(name, value);
    header.keep_alive(keep_alive);
    if (chunked) header.chunked(true);
    http::response_serializer<http::empty_body> serializer(header);
    auto [ec, n] = co_await http::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    ChunkedBody body(stream, chunked, res.stream_ends_by_itself);
    if (res.stream_ends_by_itself) {
      co_await res.stream(body);
    } else {
      // A stream may stay silent for long: watch for the client going instead of waiting for a
      // write to fail, so it stops counting as a listener at once.
      using namespace asio::experimental::awaitable_operators;
      auto ended = co_await (res.stream(body) || until_client_closes(stream));
      if (ended.index() == 1) co_return false;
    }
    if (!body.ok() || !chunked) co_return false;
    auto [ec2, n2] =
        co_await asio::async_write(stream, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    co_return !ec2 && keep_alive;
  }
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  for (const auto& [name, value] : res.headers) out.set(name, value);
  out.keep_alive(keep_alive);
  if (head) {
    // The GET answer's length, without its body.
    if (!res.stream) out.content_length(res.body.size());
  } else {
    out.body() = std::move(res.body);
    out.prepare_payload();
  }
  auto [ec, n] = co_await http::async_write(stream, out, asio::as_tuple(asio::use_awaitable));
  co_return !ec && keep_alive;
}

bool is_quiet_close(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == asio::error::broken_pipe ||
         ec == beast::error::timeout || ec == asio::error::bad_descriptor;
}

// Waits for the next request's first byte (at most the idle limit), then for its whole head (at
// most the head-read limit). The connection counts as waiting in the table meanwhile.
asio::awaitable<boost::system::error_code> read_head(Core& core, std::uint64_t id, beast::tcp_stream& stream,
                                                     beast::flat_buffer& buffer,
                                                     http::request_parser<http::string_body>& parser) {
  core.connections.set_waiting(id, ConnectionTable::Clock::now());
  if (buffer.size() == 0) {
    stream.expires_after(core.idle_limit);
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    buffer.commit(n);
  }
  stream.expires_after(core.head_read_limit);
  auto [ec, n] =
      co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  // Handlers, bodies and event streams take as long as they take.
  stream.expires_never();
  if (!ec) core.connections.set_waiting(id, std::nullopt);
  co_return ec;
}

// After answering a request whose body was left unread, the rest of the body is read and
// dropped for a moment before closing: closing at once would reset the connection and the
// client, still sending, could lose the answer.
asio::awaitable<void> linger(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::seconds(2));
  std::vector<char> scratch(64 * 1024);
  for (std::size_t total = 0; total < (64u << 20);) {
    auto [ec, n] =
        co_await stream.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    total += n;
  }
  stream.expires_never();
}

asio::awaitable<void> serve_connection(std::shared_ptr<Core> core, std::shared_ptr<beast::tcp_stream> owned,
                                       std::uint64_t id) {
  struct Leave {
    Core& core;
    std::uint64_t id;
    ~Leave() { core.connections.remove(id); }
  } leave{*core, id};
  beast::tcp_stream& stream = *owned;
  beast::flat_buffer buffer;
  // A connection a session's door made comes from a port the door marked with its peer.
  std::shared_ptr<const utils::DoorPeer> door_peer;
  {
    boost::system::error_code ec;
    const auto from = stream.socket().remote_endpoint(ec);
    if (!ec && from.address().is_loopback())
      if (auto peer = utils::door_peer_at(from.port()))
        door_peer = std::make_shared<const utils::DoorPeer>(std::move(*peer));
  }
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);  // the route, known after the header, sets the limit
    auto ec = co_await read_head(*core, id, stream, buffer, parser);
    if (ec) {
      if (!is_quiet_close(ec)) {
        HttpResponse bad = empty_response(400);
        co_await write_response(stream, bad, 11, false, false);
      }
      break;
    }
    HttpRequest request = request_of(parser);
    request.door_peer = door_peer;
    const unsigned version = parser.get().version();
    bool keep_alive = parser.get().keep_alive();
    const bool head = request.method == "HEAD";
    if (head) request.method = "GET";
    InflightGuard inflight =
        register_request_in_flight(inflight_label(parser.get().method_string(), request.target));

    Router::Match route = core->router->match(request.method, request.path);
    std::optional<HttpResponse> answer = refuse_unclear_host(request, version);
    if (!answer)
      answer = refuse_foreign_caller(request, core->policy,
                                     route.kind == Router::Match::Kind::found && route.options.plugin_origin);
    if (!answer && route.kind == Router::Match::Kind::not_found) answer = empty_response(404);
    if (!answer && route.kind == Router::Match::Kind::wrong_method) {
      answer = empty_response(405);
      answer->headers.emplace_back("Allow", route.allow);
    }
    // Before the body is read: a refused call reaches no handler and changes nothing.
    // A route the table does not open to rounds (an undeclared one too) is the person's.
    if (!answer && route.kind == Router::Match::Kind::found && !route.caller.open())
      answer = refuse_without_person_token(request);
    // A door's call is its session's: one the service does not hold is served as nobody's.
    if (!answer && route.kind == Router::Match::Kind::found) answer = refuse_unknown_round(request);
    if (!answer && !parser.is_done()) {
      parser.body_limit(route.options.body_limit);
      auto length = parser.content_length();
      if (length && *length > route.options.body_limit)
        answer = text_response(413, "Failed to buffer the request body: length limit exceeded");
    }
    if (!answer && !parser.is_done()) {
      if (request.header("expect") == std::optional<std::string_view>("100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, version};
        co_await http::async_write(stream, go_on, asio::as_tuple(asio::use_awaitable));
      }
      // A body that trickles in is bounded in time, and meanwhile its connection may be closed to
      // make room like one waiting for a head.
      core->connections.set_waiting(id, ConnectionTable::Clock::now());
      stream.expires_after(core->body_read_limit);
      auto [body_ec, body_n] =
          co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      stream.expires_never();
      core->connections.set_waiting(id, std::nullopt);
      if (body_ec == http::error::body_limit) {
        answer = text_response(413, "Failed to buffer the request body: length limit exceeded");
      } else if (body_ec) {
        if (is_quiet_close(body_ec)) break;
        answer = text_response(400, "Failed to buffer the request body: " + body_ec.message());
      }
    }
    if (answer) {
      // A body left unread would be taken for the next request.
      if (!parser.is_done()) keep_alive = false;
    } else {
      request.body = std::move(parser.get().body());
      auto captures = decode_captures(route.captures);
      if (!captures) {
        answer = text_response(400, captures.error().outermost());
      } else {
        request.captures = std::move(*captures);
        try {
          answer = co_await (*route.handler)(core->state, std::move(request));
        } catch (const std::exception& e) {
          TV_ERROR(kLog, "Handler of {} failed: {}",
                   inflight_label(parser.get().method_string(), parser.get().target()), e.what());
          answer = text_response(500, "Internal Server Error");
        }
      }
    }
    { InflightGuard done = std::move(inflight); }  // the response is ready
    const bool streaming = answer->stream && !answer->stream_ends_by_itself && !head;
    if (streaming && !core->connections.begin_stream(id))
      answer = text_response(
          503, fmt::format("Too many event streams are open (at most {})", core->connections.stream_cap()));
    const bool body_left = !parser.is_done();
    const bool written = co_await write_response(stream, *answer, version, head, keep_alive);
    if (streaming) core->connections.end_stream(id);
    if (!written) {
      if (body_left) co_await linger(stream);
      break;
    }
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// Registers an accepted connection and serves it on a strand of its own; at the cap the table
// makes room or the connection is closed at once.
void start_connection(const std::shared_ptr<Core>& core, tcp::socket socket) {
  auto strand = socket.get_executor();
  auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  std::weak_ptr<beast::tcp_stream> weak = stream;
  auto id = core->connections.admit([strand, weak] {
    asio::post(strand, [weak] {
      if (auto s = weak.lock()) s->close();
    });
  });
  const bool full = core->connections.open() >= core->connections.cap();
  if (full && !core->at_cap.exchange(true))
    TV_WARN(kLog, "{} HTTP connections open, the most allowed; closing those that wait longest for a request",
            core->connections.cap());
  if (!full) core->at_cap = false;
  if (!id) {
    boost::system::error_code ignored;
    stream->socket().close(ignored);
    return;
  }
  asio::co_spawn(strand, serve_connection(core, std::move(stream), *id), asio::detached);
}

asio::awaitable<void> accept_loop(std::shared_ptr<Core> core) {
  for (;;) {
    // One strand per connection: its reads, writes, timers and cancellations never overlap.
    auto [ec, socket] = co_await core->acceptor.async_accept(asio::make_strand(core->io),
                                                             asio::as_tuple(asio::use_awaitable));
    if (core->aborted) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      // Out of descriptors and the like: report, breathe, go on serving.
      TV_ERROR(kLog, "Daemon HTTP server error: {}", utils::io_error(ec.value()).to_string());
      asio::steady_timer pause(core->io, std::chrono::seconds(1));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    start_connection(core, std::move(socket));
  }
}

}  // namespace

Result<ServedApi> serve_router(asio::io_context& io, std::shared_ptr<const Router> router,
                               std::shared_ptr<DaemonState> state, std::uint16_t port,
                               ServerOptions options) {
  // A route that says neither whose it is nor why rounds may call it is not served: the table is
  // refused whole, so the service does not start with it.
  if (const auto undeclared = router->undeclared(); !undeclared.empty())
    return fail(
        fmt::format("{} declare{} no caller: register each as the person's or as open to rounds, "
                    "with the reason",
                    fmt::join(undeclared, ", "), undeclared.size() == 1 ? "s" : ""));
  auto core = std::make_shared<Core>(io, std::move(router), std::move(state), options);
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(utils::io_error(ec.value()));
  ServedApi served;
  served.port = core->acceptor.local_endpoint(ec).port();
  core->policy.port = served.port;
  core->policy.page_origins = std::move(options.page_origins);
  served.task = std::make_shared<Task>(core);
  asio::co_spawn(core->strand, accept_loop(core), asio::detached);
  return served;
}

}  // namespace tavrin::daemon::server
