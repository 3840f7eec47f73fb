// HTTP/1.1 requests to a service on this machine (127.0.0.1) for tasks on the runtime: each on a
// connection of its own, bounded by the request's total time limit (or none), with the reply read
// whole or handed over piece by piece as its body arrives (a model server's streamed progress).
//
// Coroutine arguments are taken by reference: callers pass named objects that outlive the await.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "utils/web/loopback_http.h"

namespace tavrin::utils {

struct LoopbackHead {
  unsigned status = 0;
  std::string reason;                                        // the standard reason phrase
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
};

// How a streamed request ended. No head: the request failed before a reply head arrived, and
// `error` says why. A head and an error: the body broke off (or the time limit passed) while it
// was read. A head alone: the body was read to its end, or a callback asked to stop.
struct LoopbackStreamEnd {
  std::optional<LoopbackHead> head;
  std::optional<Error> error;
};

// Told the reply head; false skips the body.
using LoopbackHeadCheck = std::function<bool(const LoopbackHead& head)>;
// Told each piece of the body as it arrives, in order; false stops reading.
using LoopbackBodySink = std::function<bool(std::string_view piece)>;

// Sends `request` to 127.0.0.1:`port` and hands over the reply as it arrives. Transport errors
// read as loopback_send's; their kind is timed_out when the limit passed, refused when the
// connection never stood, and dropped when it broke afterwards.
boost::asio::awaitable<LoopbackStreamEnd> loopback_stream(std::uint16_t port, const LoopbackRequest& request,
                                                          const LoopbackHeadCheck& on_head,
                                                          const LoopbackBodySink& on_piece);

// A reply whose head arrived; `body_error` is set when reading its body then failed (what was
// read by then is in `body`).
struct LoopbackAnswer {
  LoopbackHead head;
  std::string body;
  std::optional<Error> body_error;
};

// Sends `request` and reads the reply; fails only when no reply head arrived (with the transport
// error's text). A body beyond request.body_limit is a body error "body limit exceeded".
boost::asio::awaitable<Result<LoopbackAnswer>> loopback_exchange(std::uint16_t port,
                                                                 const LoopbackRequest& request);

// Sends `request` and reads the whole reply (up to request.body_limit bytes of body; more fails
// with "body limit exceeded"). Fails with the transport error's text.
boost::asio::awaitable<Result<LoopbackReply>> loopback_fetch(std::uint16_t port,
                                                             const LoopbackRequest& request);

// The port at the end of a base URL ("http://localhost:21434"); 0 when it ends in none.
std::uint16_t port_of_base_url(std::string_view base_url);

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string http_status_text(unsigned status);

}  // namespace tavrin::utils
