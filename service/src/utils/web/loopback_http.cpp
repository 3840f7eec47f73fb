/*
 * Runs a coroutine request to its end on the calling thread and returns the outcome as a Result.
 * blocking_post_text checks the address and calls loopback_request, which fills a LoopbackRequest
 * for loopback_send, where loopback_fetch does the exchange. Failures come back as Error values;
 * blocking_post_text rewords them but keeps their kind.
 */
#include "utils/web/loopback_http.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include <exception>

#include "utils/web/loopback_client.h"

namespace tavrin::utils {

Result<LoopbackReply> loopback_send(std::uint16_t port, const LoopbackRequest& request) {
  return loopback_send(port, request, std::stop_token());
}

Result<LoopbackReply> loopback_send(std::uint16_t port, const LoopbackRequest& request,
                                    std::stop_token stop) {
  // A private io_context, so the call blocks only this thread whatever runtime it is on.
  boost::asio::io_context io;
  std::optional<Result<LoopbackReply>> out;
  // loopback_fetch holds `request` by reference, which works because io, and the coroutine with
  // it, is gone before this call returns.
  boost::asio::co_spawn(io, loopback_fetch(port, request),
                        [&out](std::exception_ptr failure, Result<LoopbackReply> reply) {
                          if (failure) {
                            // Rethrown only to read its text; an exception leaving this handler
                            // would come out of io.run() instead.
                            try {
                              std::rethrow_exception(failure);
                            } catch (const std::exception& e) {
                              out = fail(e.what());
                            } catch (...) {
                              out = fail("request failed");
                            }
                            return;
                          }
                          out = std::move(reply);
                        });
  {
    // A stopped context returns from run() at once; its unfinished request is destroyed with it.
    std::stop_callback give_up(stop, [&io] { io.stop(); });
    // Returns once the request has ended or give_up stopped the context. The scope then
    // unregisters the callback while io still exists.
    io.run();
  }
  // `out` is tested first, so a reply completed just before the stop is still returned.
  if (!out && stop.stop_requested()) return fail(ErrorKind::cancelled, "request given up");
  if (!out) return fail("request dropped before it ended");
  return std::move(*out);
}

Result<LoopbackReply> loopback_request(std::uint16_t port, std::string_view method, std::string_view target,
                                       const std::optional<std::string>& json_body,
                                       std::chrono::milliseconds limit) {
  LoopbackRequest request{std::string(method), std::string(target), json_body, {}, limit};
  if (json_body) request.headers.emplace_back("Content-Type", "application/json");
  return loopback_send(port, request);
}

Result<PostTextReply> blocking_post_text(std::string address) {
  auto not_answering = [&address](std::string_view cause, ErrorKind kind = ErrorKind::invalid_input) {
    return fail(kind, fmt::format("The app is not answering at {}: {}. Is it running?", address, cause));
  };
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || parsed->scheme() != "http") return not_answering("not an http address");
  const auto host = parsed->host();
  if (host != "127.0.0.1" && host != "localhost") return not_answering("not an address on this machine");
  const std::uint16_t port = parsed->port_number();
  if (port == 0) return not_answering("no port");
  std::string target(parsed->encoded_target());
  if (target.empty()) target = "/";
  auto reply = loopback_request(port, "POST", target, std::nullopt, std::chrono::seconds(300));
  if (!reply) return not_answering(reply.error().to_string(), reply.error().kind());
  return PostTextReply{static_cast<std::uint16_t>(reply->status), std::move(reply->body)};
}

}  // namespace tavrin::utils
