/*
 * Tells cloud models from local ones by the name's tag, and maps the old local-model flag to a
 * backend with that answer.
 */
#include "services/model_tags.h"

#include <string>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::services {

bool is_ollama_cloud_model_tag(std::string_view model) {
  const std::string lower = text::ascii_lower(text::trim_ascii(model));
  auto colon = lower.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view tag = std::string_view(lower).substr(colon + 1);
  while (true) {
    auto dash = tag.find('-');
    // Without a further dash the piece is the whole rest. "120b-cloud" is tried as "120b", then
    // "cloud"; "cloudy" never matches.
    if (tag.substr(0, dash) == "cloud") return true;
    if (dash == std::string_view::npos) return false;
    tag.remove_prefix(dash + 1);
  }
}

models::ClaudeBackend claude_backend_from_legacy(bool use_local_claude, std::string_view model) {
  if (!use_local_claude) return models::ClaudeBackend::anthropic;
  return is_ollama_cloud_model_tag(model) ? models::ClaudeBackend::ollama_cloud
                                          : models::ClaudeBackend::ollama_local;
}

}  // namespace tavrin::services
