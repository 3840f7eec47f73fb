// Model defaults recommended for a machine, by its memory and processor kind. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codec/describe.h"

namespace tavrin::services {

enum class MachineArch { apple_silicon, intel };
constexpr auto describe_enum(MachineArch) {
  using W = codec::EnumWord<MachineArch>;
  return std::array{W{MachineArch::apple_silicon, "apple_silicon"}, W{MachineArch::intel, "intel"}};
}

struct RecommendedDefaults {
  std::string vlm_model;
  bool vlm_uses_swiftlm = false;  // else Ollama
  std::string whisper_model;
  std::string triage_model;
  std::string claude_backend = "anthropic";
  std::string claude_ollama_model;
  std::string claude_swiftlm_model;
};

// Tiers by memory: below 9 GB, 9-16, 17-32, 33-48, 49 and more.
RecommendedDefaults recommend_defaults(std::uint32_t ram_gb, MachineArch arch);

}  // namespace tavrin::services
