// The decision behind the one-time vision back-end reseed: make vlm_backend and vlm_model agree
// with each other and with the machine. Pure; the start-up migrations apply and log it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/app_config.h"
#include "models/chip_arch.h"

namespace tavrin::daemon {

enum class ReseedKind {
  SeedFromDefaults,
  RepairOllamaBackend,
  RepairSwiftlmBackend,
  FlipToOllama,
  Consistent
};

struct ReseedOutcome {
  ReseedKind kind = ReseedKind::Consistent;
  models::VlmBackend backend = models::VlmBackend::ollama;  // the back end to set
  std::string model;       // the model to set (FlipToOllama: the current model, kept)
  std::string chat_model;  // SeedFromDefaults only: the table's claude_swiftlm_model
  friend bool operator==(const ReseedOutcome&, const ReseedOutcome&) = default;
};

// True when `raw` holds the key "vlm_backend" in quotes followed by a colon, directly or after
// one blank: the key was written to the file at least once.
bool config_text_mentions_vlm_backend(std::string_view raw);

// `raw_config` is config.json's text, empty when it could not be read.
ReseedOutcome decide_vlm_backend_reseed(std::string_view raw_config, const models::AppConfig& config,
                                        std::uint32_t ram_gb, models::ChipArch arch);

}  // namespace tavrin::daemon
