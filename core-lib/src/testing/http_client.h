// Test helper: blocking HTTP/1.1 requests against a loopback port.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

// A header name that occurs more than once keeps only its last value.
struct HttpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// One request on a connection of its own. Host defaults to 127.0.0.1:<port>.
inline HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                              std::string body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  // Connecting and writing throw on failure, unlike the read below.
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  bool has_host = false;
  for (const auto& [name, value] : headers) {
    // Replaces a field of the same name, so the last of repeated headers is sent.
    req.set(name, value);
    if (name == "Host" || name == "host") has_host = true;
  }
  if (!has_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Set after the caller's headers, so it overrides a Connection value given there. It also lets a
  // reply without a length end when the server closes.
  req.set(http::field::connection, "close");
  req.body() = std::move(body);
  // Adds the Content-Length. POST and PUT get one even with an empty body, as "Content-Length: 0".
  if (!req.body().empty() || method == "POST" || method == "PUT") req.prepare_payload();
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Lifts the parser's default size cap, which would stop the read on a large body.
  parser.body_limit(boost::none);
  // A HEAD reply may state a length but carries no body; without this the read would wait for one.
  parser.skip(method == "HEAD");
  boost::system::error_code ec;
  // With ec a read error does not throw, so a reply cut short is returned as far as it was parsed.
  http::read(socket, buffer, parser, ec);
  HttpReply reply;
  reply.status = parser.get().result_int();
  for (const auto& f : parser.get()) {
    std::string name(f.name_string());
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(f.value());
  }
  reply.body = parser.get().body();
  return reply;
}

}  // namespace tavrin::testing
