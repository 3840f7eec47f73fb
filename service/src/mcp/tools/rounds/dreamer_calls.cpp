/*
 * Turns two tool calls into JSON posts to the service and the replies into tool results. Each
 * builds its body, awaits post_to_service and passes an error from it straight on, so a reply body
 * is read only after a completed request. They read it in opposite ways: a trigger has failed
 * unless the reply says `ok` true, while a note counts as sent unless service_refusal finds a
 * refusal.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/service_request.h"
#include "mcp/tools/rounds/round_tools.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace {

// Adds `key` with the trimmed text, unless that is empty.
void add_trimmed(nlohmann::json& body, const char* key, const std::optional<std::string>& text) {
  if (!text) return;
  const std::string_view trimmed = text::trim(*text);
  if (!trimmed.empty()) body[key] = std::string(trimmed);
}

// A missing key, a value that is not a string and a reply that is not an object all give nullopt,
// so the caller's fallback text applies.
std::optional<std::string> string_member(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

CallToolResult trigger_answer(const std::string& cadence, const std::string& body) {
  // A body that does not parse becomes null, which is no object. `ok` then stays false and the raw
  // body is the error text.
  const nlohmann::json reply = codec::parse_json(body).value_or(nlohmann::json());
  // Only a JSON boolean can change this: a reply with "ok":"true" or "ok":1 counts as a failure.
  bool ok = false;
  if (reply.is_object())
    if (auto it = reply.find("ok"); it != reply.end() && it->is_boolean()) ok = it->get<bool>();
  if (ok)
    return text_result(
        string_member(reply, "message")
            .value_or(fmt::format("Triggered dreamer cadence '{}'. Daemon: {}", cadence, body)));
  return error_result(string_member(reply, "error").value_or(body));
}

}  // namespace

boost::asio::awaitable<ToolOutcome> trigger_dreamer(const McpToolServer& server,
                                                    TriggerDreamerParams params) {
  // Only an absent cadence gets the default; an empty one is sent as it is. The copy is used again
  // after the await, in the fallback text.
  const std::string cadence = params.cadence.value_or("narrative");
  nlohmann::json body = nlohmann::json::object();
  body["cadence"] = cadence;
  if (params.period && !params.period->empty()) body["period"] = *params.period;
  add_trimmed(body, "note", params.note);
  add_trimmed(body, "map", params.map);
  auto posting = post_to_service(server, "/dreamer/trigger", codec::dump_json(body));
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply.error());
  co_return trigger_answer(cadence, *reply);
}

boost::asio::awaitable<ToolOutcome> send_dreamer_message(const McpToolServer& server,
                                                         SendDreamerMessageParams params) {
  nlohmann::json body = nlohmann::json::object();
  body["text"] = params.text;
  if (params.cadence) body["cadence"] = *params.cadence;
  add_trimmed(body, "map", params.map);
  auto posting = post_to_service(server, "/dreamer/message", codec::dump_json(body));
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply.error());
  // A refusal (no consent, no session to take the note) is the service's reason, as a failure.
  if (auto refusal = service_refusal(*reply)) co_return error_result(std::move(*refusal));
  co_return text_result("Sent note to the running session. Daemon: " + *reply);
}

}  // namespace tavrin::mcp
