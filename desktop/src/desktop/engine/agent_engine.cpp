/*
 * Turns engine words into enum values and back, and picks the engine from the current vault's
 * configuration. agent_engine_word holds the spelling of each engine, and the parsers compare
 * against it, so a word is changed in one place. Unknown words give none in the parsers, while the
 * functions that read the configuration fall back to anthropic.
 */
#include "desktop/engine/agent_engine.h"

#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "text/trim.h"

namespace tavrin::desktop {

std::string_view agent_engine_word(AgentEngine engine) {
  switch (engine) {
    case AgentEngine::anthropic:
      return "anthropic";
    case AgentEngine::ollama_local:
      return "ollama_local";
    case AgentEngine::ollama_cloud:
      return "ollama_cloud";
    case AgentEngine::codex:
      return "codex";
  }
  // Reached only by a value outside the enumerators; each named engine returns inside the switch.
  return "anthropic";
}

std::optional<AgentEngine> engine_backend_from_str(std::string_view word) {
  for (AgentEngine e : {AgentEngine::anthropic, AgentEngine::ollama_local, AgentEngine::ollama_cloud})
    if (agent_engine_word(e) == word) return e;
  return std::nullopt;
}

std::optional<AgentEngine> agent_engine_from_str(std::string_view word) {
  if (word == agent_engine_word(AgentEngine::codex)) return AgentEngine::codex;
  return engine_backend_from_str(word);
}

bool has_other_engine_choice(AgentEngine engine) {
  for (AgentEngine e : kSwitchableEngines)
    if (e != engine) return true;
  return false;
}

std::optional<AgentHarness> parse_agent_harness(std::string_view word) {
  if (word == "claude") return AgentHarness::claude;
  if (word == "codex") return AgentHarness::codex;
  return std::nullopt;
}

AgentEngine configured_agent_engine() {
  const auto config = vault_config_object();
  if (!config) return AgentEngine::anthropic;
  // The view points into `config`, so it must not outlive it. An absent key or a value that is not
  // a string is treated as no choice.
  auto text = [&](const char* key) -> std::string_view {
    auto it = config->find(key);
    return it != config->end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : "";
  };
  // The harness is judged first: with "codex" there, a claude_backend of "ollama_cloud" has no
  // effect.
  if (text("agent_harness") == "codex") return AgentEngine::codex;
  return engine_backend_from_str(text("claude_backend")).value_or(AgentEngine::anthropic);
}

// Trimming only tests for blank text. The stored value is returned without checking that it names
// an engine, so " ollama_local " keeps its blanks.
std::string setup_backend_text(bool codex, const std::optional<nlohmann::json>& config) {
  if (!codex && config) {
    auto it = config->find("claude_backend");
    if (it != config->end() && it->is_string() && !text::trim(it->get_ref<const std::string&>()).empty())
      return it->get<std::string>();
  }
  return "anthropic";
}

std::string setup_backend_text(bool codex) {
  // With Codex the back end is not asked for, so the file is not read again.
  return codex ? "anthropic" : setup_backend_text(false, vault_config_object());
}

}  // namespace tavrin::desktop
