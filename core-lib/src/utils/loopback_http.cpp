#include "utils/loopback_http.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <cctype>

namespace tavrin::utils {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

Error transport_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return Error("Operation timed out");
  // Worded so that callers can tell a dropped connection from other failures.
  if (ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message)
    return Error("connection closed before message completed (" + ec.message() + ")");
  return Error(ec.message());
}
}  // namespace

Result<LoopbackReply> loopback_send(std::uint16_t port, const LoopbackRequest& request) {
  asio::io_context io;
  // Beast applies a tcp_stream's time limit to asynchronous operations only, so this blocking call
  // is built from async steps.
  beast::tcp_stream stream(io);
  // One deadline for every step: the limit is for the whole exchange.
  if (request.limit != LoopbackRequest::kNoLimit) stream.expires_at(std::chrono::steady_clock::now() + request.limit);

  http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
  bool has_host = false;
  for (const auto& [name, value] : request.headers) {
    // set replaces a field of the same name: a repeated request header keeps its last value, and
    // the Connection field set below wins over one given here.
    req.set(name, value);
    if (beast::iequals(name, "host")) has_host = true;
  }
  if (!has_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "close");
  if (request.body) req.body() = *request.body;
  // Derives Content-Length from the body, so it must come after the body is assigned.
  req.prepare_payload();

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(request.body_limit);
  // A HEAD reply may announce a length but carries no body; without the skip the read would wait
  // for bytes that never come.
  parser.skip(request.method == "HEAD");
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
  // Returns once no step is left to run, so the locals the handlers capture by reference outlive
  // them.
  io.run();
  if (failure) return fail(transport_error(failure));

  LoopbackReply reply;
  reply.status = parser.get().result_int();
  reply.reason = std::string(http::obsolete_reason(parser.get().result()));
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    // Content-Type is stored as content-type, so a lookup needs just one spelling.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  reply.body = std::move(parser.get().body());
  return reply;
}

Result<LoopbackReply> loopback_request(std::uint16_t port, std::string_view method, std::string_view target,
                                       const std::optional<std::string>& json_body,
                                       std::chrono::milliseconds limit) {
  LoopbackRequest request{std::string(method), std::string(target), json_body, {}, limit};
  if (json_body) request.headers.emplace_back("Content-Type", "application/json");
  return loopback_send(port, request);
}

}  // namespace tavrin::utils
