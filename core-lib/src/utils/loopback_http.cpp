#include "utils/loopback_http.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace tavrin::utils {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {
constexpr std::size_t kReplyBodyLimit = 64 * 1024 * 1024;

Error transport_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return Error("Operation timed out");
  return Error(ec.message());
}
}  // namespace

Result<LoopbackReply> loopback_request(std::uint16_t port, std::string_view method, std::string_view target,
                                       const std::optional<std::string>& json_body,
                                       std::chrono::milliseconds limit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  // One deadline for every step: the limit is for the whole exchange.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  stream.expires_at(deadline);

  http::request<http::string_body> req{http::string_to_verb(method), std::string(target), 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "close");
  if (json_body) {
    req.set(http::field::content_type, "application/json");
    req.body() = *json_body;
  }
  req.prepare_payload();

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kReplyBodyLimit);
  parser.skip(method == "HEAD");
  boost::system::error_code failure;

  const asio::ip::tcp::endpoint endpoint{asio::ip::make_address_v4("127.0.0.1"), port};
  stream.async_connect(endpoint, [&](boost::system::error_code ec) {
    if (ec) {
      failure = ec;
      return;
    }
    http::async_write(stream, req, [&](boost::system::error_code wec, std::size_t) {
      if (wec) {
        failure = wec;
        return;
      }
      http::async_read(stream, buffer, parser, [&](boost::system::error_code rec, std::size_t) {
        if (rec) failure = rec;
      });
    });
  });
  io.run();
  if (failure) return fail(transport_error(failure));

  LoopbackReply reply;
  reply.status = parser.get().result_int();
  reply.reason = std::string(http::obsolete_reason(parser.get().result()));
  reply.body = std::move(parser.get().body());
  return reply;
}

}  // namespace tavrin::utils
