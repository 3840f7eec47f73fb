#include "utils/web/loopback_client.h"
#include "text/case.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>

namespace tavrin::utils {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A failure before the connection stood is refused; one after it, dropped; running out of time
// is timed out whichever step it stopped.
Error transport_error(const boost::system::error_code& ec, bool connected = true) {
  if (ec == beast::error::timeout) return Error(ErrorKind::timed_out, "Operation timed out");
  const ErrorKind kind = connected ? ErrorKind::dropped : ErrorKind::refused;
  if (ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message)
    return Error(kind, "connection closed before message completed (" + ec.message() + ")");
  return Error(kind, ec.message());
}

// Why `request` cannot go out as one request, or none. A target is visible ASCII only, so a CR,
// LF or space from whoever built it can never split the request line or add a header (a second
// request would carry the first one's headers, a token among them); a method is a token; a
// header name a token and its value free of CR, LF and NUL.
std::optional<std::string> request_head_refusal(const LoopbackRequest& request) {
  const auto visible = [](char c) { return c > 0x20 && c < 0x7f; };
  const auto token = [](std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return std::isalnum(b) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
  };
  if (!token(request.method)) return "the request's method is not a word";
  if (request.target.empty() || !std::ranges::all_of(request.target, visible))
    return "the request's target holds a character a request line cannot carry";
  for (const auto& [name, value] : request.headers) {
    if (!token(name)) return "a header name of the request is not a word";
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return "the request's " + name + " header holds a line break";
  }
  return std::nullopt;
}

http::request<http::string_body> request_for(std::uint16_t port, const LoopbackRequest& request) {
  http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
  bool has_host = false;
  for (const auto& [name, value] : request.headers) {
    req.set(name, value);
    if (beast::iequals(name, "host")) has_host = true;
  }
  if (!has_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "close");
  if (request.body) req.body() = *request.body;
  req.prepare_payload();
  return req;
}

// The head with the body's length, then the body as the source yields it, so that a large file
// is never held whole.
asio::awaitable<Result<>> send_streamed(beast::tcp_stream& stream, std::uint16_t port,
                                        const LoopbackRequest& request) {
  LoopbackRequest head_only = request;
  head_only.body.reset();
  auto base = request_for(port, head_only);
  http::request<http::empty_body> req{base.method(), base.target(), 11};
  for (const auto& field : base) req.set(field.name_string(), field.value());
  req.content_length(request.body_length);
  http::request_serializer<http::empty_body> serializer(req);
  auto head = co_await http::async_write_header(stream, serializer, kTuple);
  if (auto ec = std::get<0>(head)) co_return std::unexpected(transport_error(ec));
  std::array<char, 4096> piece;
  std::uint64_t sent = 0;
  while (sent < request.body_length) {
    auto got = request.body_source(std::span<char>(piece.data(), piece.size()));
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (*got == 0)
      co_return std::unexpected(Error(ErrorKind::io, "request body ended before its announced length"));
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(*got, request.body_length - sent));
    auto written = co_await asio::async_write(stream, asio::buffer(piece.data(), take), kTuple);
    if (auto ec = std::get<0>(written)) co_return std::unexpected(transport_error(ec));
    sent += take;
  }
  co_return Result<>{};
}

LoopbackHead head_of(const http::response_parser<http::buffer_body>& parser) {
  LoopbackHead head;
  head.status = parser.get().result_int();
  head.reason = std::string(http::obsolete_reason(parser.get().result()));
  for (const auto& field : parser.get()) {
    std::string name = text::ascii_lower(std::string(field.name_string()));
    head.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  return head;
}

}  // namespace

asio::awaitable<LoopbackStreamEnd> loopback_stream(std::uint16_t port, const LoopbackRequest& request,
                                                   const LoopbackHeadCheck& on_head,
                                                   const LoopbackBodySink& on_piece) {
  LoopbackStreamEnd end;
  if (auto refusal = request_head_refusal(request)) {
    end.error = Error(ErrorKind::invalid_input, std::move(*refusal));
    co_return end;
  }
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // One deadline for every step: the limit is for the whole exchange.
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      request.limit != LoopbackRequest::kNoLimit ? std::optional(Clock::now() + request.limit) : std::nullopt;
  if (deadline) stream.expires_at(*deadline);
  // Before each read of the reply: the sooner of the whole deadline and the allowed silence.
  const auto await_reply = [&] {
    if (request.idle_limit == LoopbackRequest::kNoLimit) return;
    const Clock::time_point quiet_until = Clock::now() + request.idle_limit;
    stream.expires_at(deadline ? std::min(*deadline, quiet_until) : quiet_until);
  };

  const asio::ip::tcp::endpoint endpoint{asio::ip::make_address_v4("127.0.0.1"), port};
  auto connected = co_await stream.async_connect(endpoint, kTuple);
  if (auto ec = std::get<0>(connected)) {
    end.error = transport_error(ec, false);
    co_return end;
  }
  if (request.before_send)
    if (auto checked = request.before_send(); !checked) {
      end.error = std::move(checked.error());
      co_return end;
    }
  if (request.body_source) {
    if (auto sent = co_await send_streamed(stream, port, request); !sent) {
      end.error = std::move(sent.error());
      co_return end;
    }
  } else {
    auto req = request_for(port, request);
    auto written = co_await http::async_write(stream, req, kTuple);
    if (auto ec = std::get<0>(written)) {
      end.error = transport_error(ec);
      co_return end;
    }
  }

  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);  // streams run as long as the server sends
  parser.skip(request.method == "HEAD");
  await_reply();
  auto header = co_await http::async_read_header(stream, buffer, parser, kTuple);
  if (auto ec = std::get<0>(header)) {
    end.error = transport_error(ec);
    co_return end;
  }
  end.head = head_of(parser);
  if (!on_head(*end.head)) co_return end;

  std::array<char, 16384> piece;
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    // read_some hands over what has arrived; a whole read would sit on a live stream's small
    // pieces until the buffer filled.
    await_reply();
    auto read = co_await http::async_read_some(stream, buffer, parser, kTuple);
    auto ec = std::get<0>(read);
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = piece.size() - parser.get().body().size;
    if (got > 0 && !on_piece(std::string_view(piece.data(), got))) co_return end;
    if (ec) {
      end.error = transport_error(ec);
      co_return end;
    }
  }
  co_return end;
}

asio::awaitable<Result<LoopbackAnswer>> loopback_exchange(std::uint16_t port,
                                                          const LoopbackRequest& request) {
  LoopbackAnswer answer;
  bool too_big = false;
  const LoopbackHeadCheck on_head = [](const LoopbackHead&) { return true; };
  const LoopbackBodySink on_piece = [&](std::string_view piece) {
    if (answer.body.size() + piece.size() > request.body_limit) {
      too_big = true;
      return false;
    }
    answer.body.append(piece);
    return true;
  };
  LoopbackStreamEnd end = co_await loopback_stream(port, request, on_head, on_piece);
  if (!end.head) co_return std::unexpected(std::move(*end.error));
  answer.head = std::move(*end.head);
  if (too_big)
    answer.body_error = Error("body limit exceeded");
  else
    answer.body_error = std::move(end.error);
  co_return answer;
}

asio::awaitable<Result<LoopbackReply>> loopback_fetch(std::uint16_t port, const LoopbackRequest& request) {
  auto answer = co_await loopback_exchange(port, request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->body_error) co_return std::unexpected(std::move(*answer->body_error));
  LoopbackReply reply;
  reply.status = answer->head.status;
  reply.reason = std::move(answer->head.reason);
  reply.headers = std::move(answer->head.headers);
  reply.body = std::move(answer->body);
  co_return reply;
}

std::uint16_t port_of_base_url(std::string_view base_url) {
  const auto colon = base_url.rfind(':');
  if (colon == std::string_view::npos) return 0;
  const char* first = base_url.data() + colon + 1;
  const char* last = base_url.data() + base_url.size();
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(first, last, port);
  return ec == std::errc() && end == last ? port : 0;
}

std::string http_status_text(unsigned status) {
  std::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  if (reason.empty() || reason == "<unknown-status>")
    return std::to_string(status) + " <unknown status code>";
  return std::to_string(status) + " " + std::string(reason);
}

}  // namespace tavrin::utils
