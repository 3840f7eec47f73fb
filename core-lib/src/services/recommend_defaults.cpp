/*
 * Picks model names by memory size and processor kind, testing the memory bands from small to
 * large so that the first match decides. Fields that a branch does not set keep the defaults of
 * RecommendedDefaults.
 */
#include "services/recommend_defaults.h"

namespace tavrin::services {

RecommendedDefaults recommend_defaults(std::uint32_t ram_gb, MachineArch arch) {
  RecommendedDefaults r;
  r.whisper_model = ram_gb < 9 ? "medium" : "large-v3-turbo";
  // Below 9 the processor kind plays no part, so this test must come before the one for Intel.
  if (ram_gb < 9) {
    r.vlm_model = "moondream:1.8b";
    return r;
  }
  if (arch == MachineArch::intel) {
    r.vlm_model = ram_gb <= 16 ? "moondream:1.8b" : "qwen3-vl:2b";
    r.triage_model = ram_gb <= 16 ? "" : "qwen3:4b";
    r.claude_ollama_model = "gemma4:e2b";
    return r;
  }
  r.vlm_uses_swiftlm = true;
  if (ram_gb <= 16) {
    r.vlm_model = "mlx-community/gemma-4-e2b-it-4bit";
    r.triage_model = "qwen3:0.6b";
    r.claude_ollama_model = "gemma4:e2b";
    r.claude_swiftlm_model = "mlx-community/gemma-4-e2b-it-4bit";
  } else if (ram_gb <= 32) {
    r.vlm_model = "mlx-community/Qwen3-VL-4B-Instruct-4bit";
    r.triage_model = "qwen3:4b";
    r.claude_ollama_model = "gpt-oss:20b";
    r.claude_swiftlm_model = "mlx-community/Qwen3-8B-4bit";
  } else {
    r.vlm_model = "lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit";
    r.triage_model = "qwen3:4b";
    // Only this model splits the top band: 48 still gets "gemma4:26b", 49 gets "qwen3.6:35b".
    r.claude_ollama_model = ram_gb <= 48 ? "gemma4:26b" : "qwen3.6:35b";
    r.claude_swiftlm_model = "mlx-community/Qwen3.6-35B-A3B-4bit";
  }
  return r;
}

}  // namespace tavrin::services
