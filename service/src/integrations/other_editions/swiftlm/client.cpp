/*
 * Sends one text prompt with one image to a SwiftLM server on loopback and returns the text of the
 * first choice. The request is built as a chat-completions JSON body, and the reply is decoded
 * through the small structs below, whose `describe` functions tie JSON names to members.
 * Transport, HTTP status, body and parse failures are checked in that order, each returned as an
 * error with its own context.
 */
#include "integrations/other_editions/swiftlm/client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "utils/web/loopback_client.h"

namespace tavrin::integrations::swiftlm {

namespace {

struct ChatMessage {
  std::string content;
};
// Names the JSON field and the member it fills; the codec finds this overload by the type of `r`.
// A further reply field needs a member and an entry here.
template <class V>
void describe(V& v, ChatMessage& r) {
  v.record("ChatMessage");
  v(codec::field("content", r.content));
}

struct ChatChoice {
  ChatMessage message;
};
template <class V>
void describe(V& v, ChatChoice& r) {
  v.record("ChatChoice");
  v(codec::field("message", r.message));
}

struct ChatCompletionResponse {
  std::vector<ChatChoice> choices;
};
template <class V>
void describe(V& v, ChatCompletionResponse& r) {
  v.record("ChatCompletionResponse");
  v(codec::field("choices", r.choices));
}

}  // namespace

// The port is taken from the member because the parameter has been moved from by then. This needs
// `base_url_` declared before `port_`, as members initialise in declaration order.
SwiftLmClient::SwiftLmClient(std::string base_url)
    : base_url_(std::move(base_url)), port_(utils::port_of_base_url(base_url_)) {}

// The arguments are held by reference in a coroutine, so the caller must keep them alive until it
// has finished.
boost::asio::awaitable<Result<std::string>> swiftlm_chat_completion(const SwiftLmClient& client,
                                                                    const std::string& model,
                                                                    const std::string& image_base64,
                                                                    const std::string& prompt) {
  using Json = nlohmann::ordered_json;
  // `image_base64` is the bare base64 text; the data URL prefix is added here and declares it a
  // JPEG.
  const Json image{{"type", "image_url"},
                   {"image_url", Json{{"url", "data:image/jpeg;base64," + image_base64}}}};
  const Json message{{"role", "user"},
                     {"content", Json::array({Json{{"type", "text"}, {"text", prompt}}, image})}};
  // With "stream" false the reply is a single JSON document, which the parse below relies on.
  const Json body{
      {"model", model}, {"messages", Json::array({message})}, {"max_tokens", 512}, {"stream", false}};
  utils::LoopbackRequest request{
      "POST", "/v1/chat/completions", codec::dump_json(body), {}, std::chrono::seconds(120)};
  request.headers = {{"Content-Type", "application/json"}};

  auto reply = co_await utils::loopback_exchange(client.port(), request);
  if (!reply)
    co_return fail(std::move(reply.error()).context("Failed to POST to SwiftLM /v1/chat/completions"));
  // The status is checked before the body error, so a refusal whose body could not be read still
  // reports its HTTP code, with "<unreadable>" as the text.
  if (reply->head.status < 200 || reply->head.status > 299)
    // SwiftLM is started on demand; any refusal of its API is taken as not being ready yet.
    co_return fail(ErrorKind::unavailable,
                   fmt::format("SwiftLM API error (HTTP {}): {}", utils::http_status_text(reply->head.status),
                               reply->body_error ? std::string("<unreadable>") : reply->body));
  if (reply->body_error)
    co_return fail(std::move(*reply->body_error).context("Failed to parse SwiftLM chat-completions JSON"));
  auto parsed = codec::from_json_text<ChatCompletionResponse>(reply->body);
  if (!parsed)
    co_return fail(std::move(parsed.error()).context("Failed to parse SwiftLM chat-completions JSON"));
  // No choices counts as success with empty text; calling front() on the empty vector would be
  // undefined.
  if (parsed->choices.empty()) co_return std::string();
  co_return std::move(parsed->choices.front().message.content);
}

}  // namespace tavrin::integrations::swiftlm
