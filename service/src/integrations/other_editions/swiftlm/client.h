// The SwiftLM vision server's chat-completions call: one user message with the prompt and one
// JPEG image, answered with the first choice's text.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavrin::integrations::swiftlm {

inline constexpr std::uint16_t kSwiftlmPort = 5413;

class SwiftLmClient {
 public:
  // `base_url` is "http://127.0.0.1:<port>"; request paths are appended to it as they are.
  explicit SwiftLmClient(std::string base_url);
  const std::string& base_url() const { return base_url_; }
  std::uint16_t port() const { return port_; }

 private:
  std::string base_url_;
  std::uint16_t port_ = 0;
};

// POST /v1/chat/completions (120 s for the whole request). The first choice's content, or empty
// text when there are no choices. Errors: "Failed to POST to SwiftLM /v1/chat/completions"
// (transport), "SwiftLM API error (HTTP 500 Internal Server Error): <body or <unreadable>>",
// "Failed to parse SwiftLM chat-completions JSON". Arguments must outlive the await.
boost::asio::awaitable<Result<std::string>> swiftlm_chat_completion(const SwiftLmClient& client,
                                                                    const std::string& model,
                                                                    const std::string& image_base64,
                                                                    const std::string& prompt);

}  // namespace tavrin::integrations::swiftlm
