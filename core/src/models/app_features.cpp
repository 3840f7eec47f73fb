/*
 * Maps the backend enums to fixed log words; the views returned point at string literals, so they
 * stay valid for the whole run.
 */
#include "models/app_features.h"

namespace tavrin::models {

std::string_view log_name(ClaudeBackend value) {
  switch (value) {
    case ClaudeBackend::anthropic:
      return "Anthropic";
    case ClaudeBackend::ollama_local:
      return "OllamaLocal";
    case ClaudeBackend::ollama_cloud:
      return "OllamaCloud";
    case ClaudeBackend::swiftlm_local:
      return "SwiftlmLocal";
  }
  // Reached only by a value outside the four enumerators.
  return "Anthropic";
}

std::string_view log_name(VlmBackend value) {
  return value == VlmBackend::swiftlm ? "Swiftlm" : "Ollama";
}

}  // namespace tavrin::models
