#include "services/recommend_defaults.h"

#include "models/recommended_defaults.h"

namespace tavrin::services {

// The route's words over the model table the configuration seeding uses too, so the two
// cannot drift apart.
RecommendedDefaults recommend_defaults(std::uint32_t ram_gb, MachineArch arch) {
  auto row = models::recommended_defaults(
      ram_gb, arch == MachineArch::apple_silicon ? models::ChipArch::AppleSilicon : models::ChipArch::Intel);
  RecommendedDefaults r;
  r.vlm_model = std::move(row.vlm_model);
  r.vlm_uses_swiftlm = row.vlm_backend == models::VlmBackend::swiftlm;
  r.whisper_model = std::move(row.whisper_model);
  r.triage_model = std::move(row.triage_model);
  r.claude_backend = std::string(codec::enum_word(row.claude_backend));
  r.claude_ollama_model = std::move(row.claude_ollama_model);
  r.claude_swiftlm_model = std::move(row.claude_swiftlm_model);
  return r;
}

}  // namespace tavrin::services
