// The default model table: which local models a machine can carry, from its memory and its
// processor family. Seeds the vision settings of a configuration that never had them and
// answers the defaults-recommendation route. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/app_features.h"
#include "models/chip_arch.h"

namespace tavrin::models {

struct RecommendedDefaults {
  std::string vlm_model;
  std::string whisper_model;
  std::string triage_model;          // empty: no triage model recommended
  std::string claude_ollama_model;   // may be empty
  std::string claude_swiftlm_model;  // may be empty
  VlmBackend vlm_backend = VlmBackend::ollama;
  ClaudeBackend claude_backend = ClaudeBackend::anthropic;
  friend bool operator==(const RecommendedDefaults&, const RecommendedDefaults&) = default;
};

// 0 for at most 8 GiB, 1 for 9-16, 2 for 17-32, 3 for 33-48, 4 for 49 and more.
int memory_tier(std::uint32_t ram_gb);

// The table row for the machine; `ram_gb` is whole GiB, rounded down.
RecommendedDefaults recommended_defaults(std::uint32_t ram_gb, ChipArch arch);

// False only for the older default family ("openbmb/minicpm-v4.5", "openbmb/minicpm-o4.5"),
// compared without ASCII case and without any trailing ":latest".
bool is_current_vlm_model(std::string_view model);

}  // namespace tavrin::models
