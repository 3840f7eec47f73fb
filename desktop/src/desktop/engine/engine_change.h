// Changing a vault's AI engine from the sessions screen and first run: the sheet of what it may
// change to, the change itself (the service switches the agent program; the application writes
// only `claude_backend`), and the outcome of the service's try of the engine afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "desktop/engine/agent_engine.h"

namespace tavrin::desktop {

// The sheet for the `current` engine with `picked` (none when nothing, or no engine word, is
// picked): `current`, `current_title`, `can_change`, `alternatives` (anthropic and codex less
// the current one, each `backend`, `title`, `blurb`, `cost`, `picked`), `reassurance`,
// `confirm`, `confirm_enabled`, `floor`, `row_action`. Never fails.
nlohmann::json engine_change_sheet(AgentEngine current, std::optional<AgentEngine> picked,
                                   const decisions::UiLocale& locale);

// The outcome of the service's try (`reply`: its POST /verify/engine answer or the request's
// failure): `outcome` "changed" for `ok` true, "failed" for `ok` false, "checking" otherwise,
// with its `detail`, the `title` of the engine configured `now`, `failure_title`,
// `failure_body`, `put_back` and `previous`. Fails with the request's text or, for a reply that
// is not JSON, the JSON reader's message.
Result<nlohmann::json> engine_outcome(const Result<std::string>& reply, AgentEngine now, AgentEngine previous,
                                      const decisions::UiLocale& locale);

// The answer of POST /agent/engine as `agent_engine_choose` gives it: a reply object whose `ok`
// is true, whole; else its `error` text, else "Could not change the AI engine"; a failed
// request's text or the JSON reader's message as they come.
Result<nlohmann::ordered_json> engine_choose_reply(const Result<std::string>& reply);

// Asks the service to run the agent program `word` names ("claude" or "codex", exactly; any
// other word fails with "Unknown AI engine" and nothing is sent).
Result<nlohmann::ordered_json> agent_engine_choose(std::string_view word);

// Sets `claude_backend` to `word` in the config.json at `path` and keeps every other member as
// it stands: read afresh under the lock the service's writers hold, then written through a
// temporary sibling and a rename (mode kept), as two-space pretty JSON. A null document becomes
// an object. Fails with "config.json could not be read" (missing, unreadable, not JSON, not an
// object) or "config.json: <system message>", writing nothing.
Result<void> set_claude_backend(const std::filesystem::path& path, std::string_view word);

// The service's try of the engine (POST /verify/engine {} within 120 s) as an outcome against
// `previous`; "no daemon port file" without a port.
Result<nlohmann::json> engine_check_outcome(AgentEngine previous, const decisions::UiLocale& locale);

// Changes the current vault's engine to the one `backend` names ("not an engine: <backend>"
// otherwise), logs "changed <previous> -> <new>" under "engine" and answers the try's outcome.
// A harness change the service made stays when a later step fails.
Result<nlohmann::json> engine_change_apply(std::string_view backend,
                                           const std::optional<std::string>& locale);

}  // namespace tavrin::desktop
