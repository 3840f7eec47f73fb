#include "services/model_tags.h"

#include <string>

namespace tavrin::services {

bool is_ollama_cloud_model_tag(std::string_view model) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!model.empty() && is_space(model.front())) model.remove_prefix(1);
  while (!model.empty() && is_space(model.back())) model.remove_suffix(1);
  std::string lower(model);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto colon = lower.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view tag = std::string_view(lower).substr(colon + 1);
  while (true) {
    auto dash = tag.find('-');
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
