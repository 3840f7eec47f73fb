// The vision backend that captions photos: an Ollama or a SwiftLM client, chosen by the
// configuration's `vlm_backend`. A VlmClient never changes once built and is shared by
// reference counting; its clients may be used from several tasks at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::integrations {

namespace ollama {
class OllamaClient;
}
namespace swiftlm {
class SwiftLmClient;
}

struct VlmClient {
  std::variant<std::shared_ptr<ollama::OllamaClient>, std::shared_ptr<swiftlm::SwiftLmClient>> backend;

  // "ollama" or "swiftlm", for log lines and errors.
  std::string_view name() const;
};

// A SwiftLM client for `swiftlm_url` when `use_swiftlm`, else an Ollama client for `ollama_url`.
// Cannot fail.
VlmClient vlm_client_for_backend(bool use_swiftlm, std::string ollama_url, std::string swiftlm_url);

// Ollama: the installed model names (errors passed through). SwiftLM: none, without a request.
boost::asio::awaitable<Result<std::optional<std::vector<std::string>>>> vlm_list_models(
    const VlmClient& client);

// Ollama: starts vlm_auto_pull_task on `io` without waiting and answers true. SwiftLM: false.
bool spawn_vlm_model_pull(const VlmClient& client, const std::string& model, boost::asio::io_context& io);

// Pulls `model` (kind "vlm") through the shared client; a failure is only logged.
boost::asio::awaitable<void> vlm_auto_pull_task(std::shared_ptr<ollama::OllamaClient> client,
                                                std::string model);

// The model's description of the image (base64), trimmed. Ollama: one-image generation with its
// 600 s limit; SwiftLM: chat completions. Arguments must outlive the await.
boost::asio::awaitable<Result<std::string>> vlm_describe_image(const VlmClient& client,
                                                               const std::string& model,
                                                               const std::string& image_base64,
                                                               const std::string& prompt);

}  // namespace tavrin::integrations
