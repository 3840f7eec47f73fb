// Signing out of an agent engine through the engine's own logout command. The service never
// edits the credential files itself; it runs the program by argv with an empty standard input
// and its output dropped, and ends it with every process it started when it outlives the limit.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/child_process.h"

namespace tavrin::integrations::agents {

// How long a logout may run before it is ended.
inline constexpr std::chrono::milliseconds kAgentLogoutLimit{20'000};

// "<program> auth logout" (Claude Code). Fails only when the program cannot be started or
// waited for; the result says whether the limit ended it.
Result<platform::ChildResult> run_agent_logout(const std::string& program,
                                               std::chrono::milliseconds limit = kAgentLogoutLimit);

// "<program> logout" (the Codex CLI), likewise.
Result<platform::ChildResult> run_codex_logout(const std::string& program,
                                               std::chrono::milliseconds limit = kAgentLogoutLimit);

}  // namespace tavrin::integrations::agents
