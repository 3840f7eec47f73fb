// Test helper: blocking HTTP/1.1 requests against a loopback port.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

struct HttpReply {
  unsigned status = 0;                         // 0 when no reply could be read
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// One request on a connection of its own. Host defaults to 127.0.0.1:<port>. It carries the
// person's token, as the app's calls do.
HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {});

// The same without the person's token, as an agent's round calls.
HttpReply http_request_as_round(std::uint16_t port, const std::string& method, const std::string& target,
                                std::string body = {},
                                std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace tavrin::testing
