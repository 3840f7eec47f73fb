/*
 * Picks a vision back end and model that fit each other and the chip. The raw text is asked first,
 * because the parsed configuration holds some back end even when the file never named one. A
 * written pair is then judged by the model's slash and its place among the current models.
 */
#include "daemon/startup/vlm_reseed.h"

#include "models/recommended_defaults.h"

namespace tavrin::daemon {

using models::ChipArch;
using models::VlmBackend;

bool config_text_mentions_vlm_backend(std::string_view raw) {
  constexpr std::string_view kKey = "\"vlm_backend\"";
  for (auto at = raw.find(kKey); at != std::string_view::npos; at = raw.find(kKey, at + 1)) {
    std::string_view rest = raw.substr(at + kKey.size());
    if (rest.starts_with(":") || rest.starts_with(" :")) return true;
  }
  return false;
}

ReseedOutcome decide_vlm_backend_reseed(std::string_view raw_config, const models::AppConfig& config,
                                        std::uint32_t ram_gb, ChipArch arch) {
  const auto row = models::recommended_defaults(ram_gb, arch);
  if (!config_text_mentions_vlm_backend(raw_config))
    return {ReseedKind::SeedFromDefaults, row.vlm_backend, row.vlm_model, row.claude_swiftlm_model};

  const std::string& model = config.vlm_model;
  const bool hf_shaped = model.find('/') != std::string::npos;
  const bool current = models::is_current_vlm_model(model);
  const bool apple = arch == ChipArch::AppleSilicon;

  if (config.vlm_backend == VlmBackend::swiftlm) {
    // Tested before the slash: "openbmb/MiniCPM-V4.5:latest" has one, yet must move to ollama
    // under its own name, not pass as consistent.
    if (!current) return {ReseedKind::FlipToOllama, VlmBackend::ollama, model, {}};
    if (hf_shaped) return {};
    if (apple) return {ReseedKind::RepairSwiftlmBackend, VlmBackend::swiftlm, row.vlm_model, {}};
    return {ReseedKind::RepairSwiftlmBackend, VlmBackend::ollama, model, {}};
  }
  // A slashed model that is not current stays untouched on ollama.
  if (!hf_shaped || !current) return {};
  if (apple) return {ReseedKind::RepairOllamaBackend, VlmBackend::swiftlm, model, {}};
  return {ReseedKind::RepairOllamaBackend, VlmBackend::ollama, row.vlm_model, {}};
}

}  // namespace tavrin::daemon
