// The account the agent engine signs in with, as the engine's own files tell the service: the
// sign-in line typed into the sign-in step, the account section of the sessions screen, and
// first run's question which engine to use. The application never sees the credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"

namespace tavrin::desktop {

// What every engine line of a step session begins with: the user's own bin folder, where the
// installers put the engine, first on PATH.
inline constexpr std::string_view kAgentPathPart = "PATH=\"$HOME/.local/bin:$PATH\"; export PATH; ";
// The line the sign-in step's POSIX shell runs: the PATH part, then "codex login" under the Codex
// harness, else "claude auth login".
std::string agent_signin_line(bool codex);
// The line of the engine's first-run step: the PATH part, then "codex" or "claude".
std::string agent_firstrun_line(bool codex);
// The same for the current vault's harness.
std::string agent_signin_line();

// The account section from GET /agent/account (`reply`, or the request's failure): `signed_in`
// (null when the service could not tell), `heading`, `line`, `hint`, `action`, `link_note`,
// `started`, `failed` ("{why}" left for the page), `step`, `run_line` and the reply's `engine`
// as it came. Worded for the harness with the account's address left as it came. Never fails.
nlohmann::json claude_account_section(const Result<std::string>& reply, bool codex,
                                      const decisions::UiLocale& locale);

// GET /agent/engines as first run reads it: the reply's members with `choice` ("ask", "claude",
// "codex", or "waiting" unless both sign-in flags are booleans) and `engine` ("codex" or
// "claude", from `codex`) set. A reply that is null or no object gives only those two. Fails
// with the request's text or the JSON reader's message.
Result<nlohmann::ordered_json> agent_engine_choice(const Result<std::string>& reply, bool codex);

}  // namespace tavrin::desktop
