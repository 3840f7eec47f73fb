// Blocking calls from the application to the service of its vault on 127.0.0.1, one fresh
// connection each: GET within 5 s, POST within 30 s, replies up to 10 MiB. A failure reaches the
// caller in the person's words, never with an address, a status code or a key word: the service's
// own reason (its JSON body's `error`) for an error status and for a GET it refuses (`ok` false,
// whatever the status), else the caller's words for an answer without a reason (or the status's
// own), else the connection's fate ("the service is not answering"). Its kind is the loopback
// client's (refused, timed out, dropped) or the status's (not_found, server_error, invalid_input
// for a refusal, ...), so callers decide on the kind, never on the words. The address, the status
// and the client's own text go to the app log ("service"), a repeated line once in a while.
// Nothing is retried.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::utils {
struct LoopbackRequest;
}

namespace tavrin::desktop {

// Readies a request of the app's to 127.0.0.1:`port`: the person's token (read from the private
// folder) goes in its headers, so the service tells the app from an agent's round, but only
// once the program listening there is checked to be the person's (client/service_listener.h),
// and the check is repeated when the connection stands, before anything is sent. After an
// unclean stop of the service, a stale daemon.port may name a port a round has taken: that
// program gets nothing. Fails (refused) with the reason when the listener is not the person's.
// The token stays on this side: no page sees it. Without a token the call goes without, and the
// service's person-only routes refuse it.
Result<void> checked_person_request(std::uint16_t port, utils::LoopbackRequest& request);

// The service's words for a refusal that gives no reason of its own.
inline constexpr std::string_view kRefusedUnsaid = "the service refused it without saying why";

// GET `path` on 127.0.0.1:`port`: the body of a success reply, else the failure (no connection,
// an error status, a reply whose `ok` is false, the time-out).
Result<std::string> daemon_http_get(std::uint16_t port, std::string_view path,
                                    std::chrono::milliseconds limit);
// The same within the GET limit of 5 s.
Result<std::string> daemon_http_get(std::uint16_t port, std::string_view path);
// POST `json_body` (compact JSON text) within 30 s.
Result<std::string> daemon_http_post(std::uint16_t port, std::string_view path, std::string_view json_body);

// POST `bytes` with the content type `content_type` within `limit`. With `error_body`, a reply of
// an error status that has a body gives that body, for routes that say why in it. Once `stop` is
// asked for, the request is given up (cancelled).
Result<std::string> daemon_http_post_bytes(std::uint16_t port, std::string_view path, std::string bytes,
                                           std::string_view content_type, std::chrono::milliseconds limit,
                                           bool error_body = false, std::stop_token stop = {});

// The same on the current vault's port, read afresh from its port file: "no daemon port file"
// without one; a path without a leading "/" is refused before the file is read. `unsaid` is the
// command's own words for an answer that refuses without a reason (kRefusedUnsaid, or the
// status's words, when empty).
Result<std::string> daemon_get_json(std::string_view path, std::string_view unsaid = {});
// A POST whose delivered reply is an object with `ok` false fails too (daemon_refusal), so no
// refusal reads as done.
Result<std::string> daemon_post_json(std::string_view path, std::string_view json_body,
                                     std::string_view unsaid = {});
// The same POST with the reply as delivered, whatever its `ok`: for callers that read a
// refusal's other members themselves.
Result<std::string> daemon_post_json_reply(std::string_view path, std::string_view json_body,
                                           std::string_view unsaid = {});

// The service's refusal in a delivered reply: an object with `ok` false is one, of kind
// invalid_input, in the words of its `error` (`unsaid` when it gives none, kRefusedUnsaid when
// that is empty too); none otherwise.
std::optional<Error> daemon_refusal(std::string_view reply, std::string_view unsaid = {});

// A delivered reply read as the service's verdict on a change: done when it is an object with
// `ok` true; otherwise (invalid_input) its `error` text, or `otherwise` when it gives none. A
// failure to deliver stays as it was.
Result<void> daemon_reply_done(const Result<std::string>& posted, std::string_view otherwise);

// The service's `error` of a reply object as the person reads it: trimmed to a short text, a
// reason that begins with the reply's refusal kind ("consent-pending: …") without that key word;
// none when it gives no text. For callers that read a reply's verdict themselves.
std::optional<std::string> daemon_reply_error(const nlohmann::json& reply);

// A delivered reply as a JSON object; none when it was not delivered or is no object.
std::optional<nlohmann::json> daemon_reply_object(const Result<std::string>& reply);

}  // namespace tavrin::desktop
