/*
 * Gives callers one way to caption an image, list models and start a model pull, whichever of two
 * backends they hold. The choice is made once, when the client is built, and stored as the active
 * alternative of a variant; later calls branch on that alternative. Captioning works on both
 * backends, while listing and pulling send requests for Ollama alone and answer at once for
 * SwiftLM. Failures travel back as Result errors, except in the background pull, which has no
 * caller left to tell and logs them.
 */
#include "integrations/vlm.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "base/log.h"
#include "integrations/ollama/client.h"
#include "integrations/other_editions/swiftlm/client.h"
#include "text/trim.h"

namespace tavrin::integrations {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::vlm";

}  // namespace

std::string_view VlmClient::name() const {
  // Index 0 is the Ollama pointer in the variant's declaration. Swapping the alternatives would
  // break this test and the std::get calls by index below.
  return backend.index() == 0 ? "ollama" : "swiftlm";
}

VlmClient vlm_client_for_backend(bool use_swiftlm, std::string ollama_url, std::string swiftlm_url) {
  if (use_swiftlm) return VlmClient{std::make_shared<swiftlm::SwiftLmClient>(std::move(swiftlm_url))};
  return VlmClient{ollama::ollama_client_new(std::move(ollama_url))};
}

asio::awaitable<Result<std::optional<std::vector<std::string>>>> vlm_list_models(const VlmClient& client) {
  const auto* ollama_client = std::get_if<0>(&client.backend);
  // Success holding an empty optional means "this backend has no list", which a caller can tell
  // apart from an empty list and from a failed request.
  if (!ollama_client) co_return std::optional<std::vector<std::string>>();
  auto names = co_await ollama::ollama_list_models(**ollama_client);
  if (!names) co_return std::unexpected(std::move(names.error()));
  co_return std::optional<std::vector<std::string>>(std::move(*names));
}

bool spawn_vlm_model_pull(const VlmClient& client, const std::string& model, asio::io_context& io) {
  const auto* ollama_client = std::get_if<0>(&client.backend);
  if (!ollama_client) return false;
  // The task takes the shared pointer and the model name by value, so both live in its coroutine
  // frame and the caller may drop its own copies at once. The pull makes progress only while `io`
  // is being run.
  asio::co_spawn(io, vlm_auto_pull_task(*ollama_client, model), asio::detached);
  return true;
}

asio::awaitable<void> vlm_auto_pull_task(std::shared_ptr<ollama::OllamaClient> client, std::string model) {
  const std::string kind = "vlm";
  auto pulled = co_await ollama::ollama_pull_model_streamed(*client, model, kind);
  if (!pulled) TV_WARN(kLog, "VLM auto-pull of '{}' failed: {}", model, pulled.error().to_string());
}

asio::awaitable<Result<std::string>> vlm_describe_image(const VlmClient& client, const std::string& model,
                                                        const std::string& image_base64,
                                                        const std::string& prompt) {
  Result<std::string> answer;
  // The two backends take their text arguments in a different order: prompt then image here, image
  // then prompt for SwiftLM. Both are strings, so a swap would still compile.
  if (const auto* ollama_client = std::get_if<0>(&client.backend))
    answer = co_await ollama::ollama_generate(**ollama_client, model, prompt, image_base64);
  else
    answer =
        co_await swiftlm::swiftlm_chat_completion(*std::get<1>(client.backend), model, image_base64, prompt);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::string(text::trim_ascii(*answer));
}

}  // namespace tavrin::integrations
