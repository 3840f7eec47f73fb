// The AI engine of a vault as its config.json records it: `agent_harness` says which agent
// program runs ("claude" or "codex"), `claude_backend` which model service Claude Code uses.
// Read afresh on each call, since the service changes the file too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop {

// In the order the screens list them.
enum class AgentEngine { anthropic, ollama_local, ollama_cloud, codex };
enum class AgentHarness { claude, codex };

// "anthropic", "ollama_local", "ollama_cloud", "codex".
std::string_view agent_engine_word(AgentEngine engine);
// The Claude Code back end a word names exactly ("anthropic", "ollama_local", "ollama_cloud");
// none for any other word, "codex" included (case counts, nothing is trimmed).
std::optional<AgentEngine> engine_backend_from_str(std::string_view word);
// The engine a word names exactly: a back end, or "codex"; none for any other word.
std::optional<AgentEngine> agent_engine_from_str(std::string_view word);
// The engines a person can switch between from the screens, in their order.
inline constexpr AgentEngine kSwitchableEngines[] = {AgentEngine::anthropic, AgentEngine::codex};
// Whether some switchable engine is not `engine`: the engine sheet offers a change then.
bool has_other_engine_choice(AgentEngine engine);
// claude for exactly "claude", codex for exactly "codex", else none.
std::optional<AgentHarness> parse_agent_harness(std::string_view word);

// codex when the current vault's `agent_harness` is exactly "codex"; else the Claude back end
// that `claude_backend` names exactly; anthropic for anything else and for a file that cannot
// be read.
AgentEngine configured_agent_engine();

// The back end the set-up screen judges by: "anthropic" with Codex; else the configuration's
// `claude_backend` exactly as stored (untrimmed) when it is text that is not blank; "anthropic"
// for anything else, a file that cannot be read included.
std::string setup_backend_text(bool codex, const std::optional<nlohmann::json>& config);
// The same for the current vault, whose config.json is read afresh.
std::string setup_backend_text(bool codex);

}  // namespace tavrin::desktop
