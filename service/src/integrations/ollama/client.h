// The conversation with a local Ollama server over loopback HTTP: reachability, the installed
// models, a model pull whose streamed progress becomes "model-download-progress" events, and
// one-shot generation (an image description, or an answer shaped by a JSON schema).
//
// An OllamaClient is shared between tasks by reference counting; any number of tasks may use
// it at once. Its pulls table keeps two pulls of one model through the same client from
// running together. The coroutines take their arguments by reference: callers pass named
// objects that outlive the await.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::integrations::ollama {

// Where every caller looks when no port is resolved.
inline constexpr std::uint16_t kDefaultOllamaPort = 21434;

// One model being pulled through a client.
struct PullProgress {
  std::string model;
  std::string status;  // the server's last status line; "starting" before the first
  std::uint64_t completed = 0;
  std::uint64_t total = 0;  // 0 while the server has not said
  double percent = 0;       // updated only while total is not 0
};

class OllamaClient {
 public:
  explicit OllamaClient(std::string base_url);
  OllamaClient(const OllamaClient&) = delete;
  OllamaClient& operator=(const OllamaClient&) = delete;

  // "http://localhost:<port>", no trailing slash.
  const std::string& base_url() const { return base_url_; }
  // The port of the base URL; 0 when it names none (every request then fails to connect).
  std::uint16_t port() const { return port_; }

  // Held only for one check-and-insert or one line's update, never across a network wait.
  std::mutex pulls_mu;
  std::map<std::string, PullProgress> pulls;

 private:
  std::string base_url_;
  std::uint16_t port_ = 0;
};

// "http://localhost:" + port.
std::string ollama_base_url_for(std::uint16_t port);

// A client for `base_url` with an empty pulls table. Never fails.
std::shared_ptr<OllamaClient> ollama_client_new(std::string base_url);

// GET /api/version answered with a 2xx status; no time limit.
boost::asio::awaitable<bool> ollama_is_available(const OllamaClient& client);

// The installed model names as the server lists them, in its order. Errors: "Failed to list
// models" (transport), "Failed to list models: HTTP 500 Internal Server Error", "Failed to parse
// response" (each with its cause beneath where there is one).
boost::asio::awaitable<Result<std::vector<std::string>>> ollama_list_models(const OllamaClient& client);

// Pulls `model`, publishing one "model-download-progress" event of `kind` per progress line and
// the completion event after the "success" line. A pull of the same model already running
// through this client makes this one succeed at once without a request. Errors: "Failed to start
// model pull" (transport), "Failed to pull model: HTTP ..." (status), "Error reading stream". A
// stream that ends without "success" is a success without the completion event.
boost::asio::awaitable<Result<>> ollama_pull_model_streamed(OllamaClient& client, const std::string& model,
                                                            const std::string& kind);

// POST /api/generate with one image (base64), streaming and thinking off, 600 s limit. Answers
// the "response" text unchanged. Errors: "Failed to send request to Ollama" (refused, dropped or
// timed out), "Ollama API error (HTTP 500 Internal Server Error): <body>" (server_error for a
// 500, a 503 or a dead runner; not_found for a 404 that names the model; other otherwise),
// "Failed to parse Ollama response JSON".
boost::asio::awaitable<Result<std::string>> ollama_generate(const OllamaClient& client,
                                                            const std::string& model,
                                                            const std::string& prompt,
                                                            const std::string& image_base64);

// POST /api/generate constrained by a JSON schema `format`, 60 s limit; errors as ollama_generate.
boost::asio::awaitable<Result<std::string>> ollama_generate_with_format(const OllamaClient& client,
                                                                        const std::string& model,
                                                                        const std::string& prompt,
                                                                        const nlohmann::json& format);

}  // namespace tavrin::integrations::ollama
