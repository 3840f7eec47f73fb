/*
 * Maps memory size to a tier and fills a recommendation from the tier and processor family. The
 * lowest tier returns early with the same row for both families, and other non-Apple machines
 * return before the backend is switched, so only Apple Silicon above 8 GiB gets the swiftlm
 * backend. A separate check recognises an older model family by name.
 */
#include "models/recommended_defaults.h"

#include "text/case.h"

namespace tavrin::models {

int memory_tier(std::uint32_t ram_gb) {
  if (ram_gb <= 8) return 0;
  if (ram_gb <= 16) return 1;
  if (ram_gb <= 32) return 2;
  if (ram_gb <= 48) return 3;
  return 4;
}

RecommendedDefaults recommended_defaults(std::uint32_t ram_gb, ChipArch arch) {
  const int tier = memory_tier(ram_gb);
  const bool apple = arch == ChipArch::AppleSilicon;
  RecommendedDefaults d;
  d.whisper_model = tier == 0 ? "medium" : "large-v3-turbo";
  if (tier == 0) {
    d.vlm_model = "moondream:1.8b";
    return d;
  }
  d.claude_ollama_model = "gemma4:e2b";
  if (!apple) {
    d.vlm_model = tier == 1 ? "moondream:1.8b" : "qwen3-vl:2b";
    if (tier >= 2) d.triage_model = "qwen3:4b";
    return d;
  }
  d.vlm_backend = VlmBackend::swiftlm;
  d.triage_model = "qwen3:4b";
  switch (tier) {
    case 1:
      d.vlm_model = "mlx-community/gemma-4-e2b-it-4bit";
      // Replaces the larger triage model set before the switch.
      d.triage_model = "qwen3:0.6b";
      d.claude_swiftlm_model = "mlx-community/gemma-4-e2b-it-4bit";
      break;
    case 2:
      d.vlm_model = "mlx-community/Qwen3-VL-4B-Instruct-4bit";
      d.claude_ollama_model = "gpt-oss:20b";
      d.claude_swiftlm_model = "mlx-community/Qwen3-8B-4bit";
      break;
    // Tiers 3 and 4 share this row apart from the Ollama model.
    default:
      d.vlm_model = "lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit";
      d.claude_ollama_model = tier == 3 ? "gemma4:26b" : "qwen3.6:35b";
      d.claude_swiftlm_model = "mlx-community/Qwen3.6-35B-A3B-4bit";
      break;
  }
  return d;
}

bool is_current_vlm_model(std::string_view model) {
  // Repeated suffixes are all stripped, so "x:latest:latest" is compared as "x".
  constexpr std::string_view kLatest = ":latest";
  while (model.ends_with(kLatest)) model.remove_suffix(kLatest.size());
  const std::string lower = text::ascii_lower(model);
  return lower != "openbmb/minicpm-v4.5" && lower != "openbmb/minicpm-o4.5";
}

}  // namespace tavrin::models
