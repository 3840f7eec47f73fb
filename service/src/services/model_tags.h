// Reading agent-engine choices out of model names.
#pragma once

#include <string_view>

#include "models/app_features.h"

namespace tavrin::services {

// True when the trimmed, ASCII-lower-cased name has a ":" and the text after its last ":" has a
// "-"-separated piece equal to "cloud" ("gpt-oss:120b-cloud" yes; "qwen3:4b" no).
bool is_ollama_cloud_model_tag(std::string_view model);

// The backend the legacy local-model flag stood for: anthropic when the flag is off, else
// ollama_cloud for a cloud model tag and ollama_local otherwise.
models::ClaudeBackend claude_backend_from_legacy(bool use_local_claude, std::string_view model);

}  // namespace tavrin::services
