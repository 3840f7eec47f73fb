/*
 * Classifies engine error messages by searching them for fixed phrases, one test ignoring ASCII
 * case on a lowered copy and the other matching exactly.
 */
#include "workers/vlm_engine_errors.h"

#include <array>
#include <string>

namespace tavrin::workers {

bool is_engine_unavailable_error(std::string_view message) {
  std::string lower(message);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("ollama not available") != std::string::npos ||
         lower.find("swiftlm not available") != std::string::npos;
}

bool is_vlm_runner_failure(std::string_view message) {
  // The HTTP phrases stop before the closing bracket, so "Ollama API error (HTTP 500): out of
  // memory" matches while a 404 does not.
  constexpr std::array<std::string_view, 5> kPhrases{
      "llama runner process has terminated", "Ollama API error (HTTP 500", "Ollama API error (HTTP 503",
      "connection refused", "dispatch_call timed out"};
  for (auto phrase : kPhrases)
    if (message.find(phrase) != std::string_view::npos) return true;
  return false;
}

}  // namespace tavrin::workers
