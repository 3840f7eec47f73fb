/*
 * Turns a test's arguments into one loopback request and its result into an HttpReply; the variant
 * with the person's token adds that header and then takes the same path as the one without.
 */
#include "testing/http_client.h"

#include <chrono>
#include <limits>

#include "client/person_token.h"
#include "utils/web/loopback_http.h"

namespace tavrin::testing {

HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  // With no token to be had, the request goes out without the header.
  if (auto token = client::person_token())
    headers.emplace_back(std::string(client::kPersonTokenHeader), std::move(*token));
  return http_request_as_round(port, method, target, std::move(body), std::move(headers));
}

HttpReply http_request_as_round(std::uint16_t port, const std::string& method, const std::string& target,
                                std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  utils::LoopbackRequest request;
  request.method = method;
  request.target = target;
  // POST and PUT get a body even when it is empty; other methods only when there is one.
  if (!body.empty() || method == "POST" || method == "PUT") request.body = std::move(body);
  request.headers = std::move(headers);
  request.limit = std::chrono::minutes(2);
  request.body_limit = std::numeric_limits<std::size_t>::max();
  HttpReply reply;
  auto got = utils::loopback_send(port, request);
  // The untouched reply has status 0, which tells a failed exchange from an HTTP error.
  if (!got) return reply;
  reply.status = got->status;
  for (auto& [name, value] : got->headers) reply.headers[name] = std::move(value);
  reply.body = std::move(got->body);
  return reply;
}

}  // namespace tavrin::testing
